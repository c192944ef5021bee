#include "go/lang_server/server/pool_handlers.hpp"

#include "go/lang_server/handlers/completion.hpp"
#include "go/lang_server/handlers/definition.hpp"
#include "go/lang_server/handlers/inline_vals.hpp"
#include "go/lang_server/handlers/references.hpp"
#include "go/lang_server/handlers/selection_range.hpp"
#include "go/lang_server/handlers/sign_help.hpp"
#include "go/lang_server/handlers/ws_symbols.hpp"
#include "go/lang_server/state/state.hpp"
#include "pb/proj/lens/proto_lens.hpp"

namespace qelvish::go_ls {

using lang_server::HandlerResult;

HandlerResult<lsp::DefinitionResult> GoPoolHandlers::goto_def(C c, lsp::GotoDefinitionParams p,
                                                              PS ps, DS ds) const {
  return handlers::goto_def(c, p, proj_of(ps), ds);
}
HandlerResult<lsp::ReferencesResult> GoPoolHandlers::provide_refs(C c, lsp::ReferenceParams p,
                                                                  PS ps, DS ds) const {
  return handlers::provide_refs(c, p, proj_of(ps), ds);
}
HandlerResult<lsp::WorkspaceSymbolResult> GoPoolHandlers::provide_ws_symbols(
    C c, lsp::WorkspaceSymbolParams p, PS ps) const {
  return handlers::provide_ws_symbols(c, p, proj_of(ps));
}
HandlerResult<lsp::WorkspaceSymbolResolveResult> GoPoolHandlers::resolve_ws_symbol(
    lsp::WorkspaceSymbol s, PS ps) const {
  return handlers::resolve_ws_symbol(std::move(s), proj_of(ps));
}
HandlerResult<lsp::CompletionResult> GoPoolHandlers::provide_completion(C c,
                                                                        lsp::CompletionParams p,
                                                                        PS ps, DS ds, SP sp) const {
  return handlers::provide_completion(c, p, proj_of(ps), ds, config_of(sp));
}
HandlerResult<lsp::SignatureHelpResult> GoPoolHandlers::provide_sign_help(
    C c, lsp::SignatureHelpParams p, PS ps, DS ds) const {
  return handlers::provide_sign_help(c, p, proj_of(ps), ds);
}
HandlerResult<lsp::InlineValueResult> GoPoolHandlers::provide_inline_vals(lsp::InlineValueParams p,
                                                                          PS ps, DS ds,
                                                                          SP sp) const {
  return handlers::provide_inline_vals(p, proj_of(ps), ds, config_of(sp));
}
HandlerResult<lsp::SelectionRangeResult> GoPoolHandlers::provide_selection_range(
    C c, lsp::SelectionRangeParams p, PS ps, DS ds) const {
  return handlers::provide_selection_range(c, p, proj_of(ps), ds);
}

HandlerResult<lsp::CodeLensResult> GoPoolHandlers::provide_code_lens(
    C c, lsp::CodeLensParams p, PS ps, lang_server::ProtoSnapshotPtr proto, DS ds, SP sp) const {
  auto url = lang_server::url_from_editor(p.textDocument.uri, "document");
  if (!url || !pb_proj::is_proto_doc(*url))
    return EmptyHandlers::provide_code_lens(std::move(c), std::move(p), std::move(ps),
                                            std::move(proto), std::move(ds), std::move(sp));
  const GoLsConfig& cfg = config_of(sp);
  return pb_proj::proto_lens_provider()->provide(
      c, *url, proj_of(ps), proto.get(),
      {cfg.code_lens_proto_goto_type, cfg.code_lens_proto_go_refs, cfg.code_lens_proto_go_impls});
}

}  // namespace qelvish::go_ls
