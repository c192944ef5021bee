/*
 * Bridges pooled requests to the Go handler functions. Each method unwraps the holders it was
 * given, passes the protocol params on and returns the handler's answer unchanged. Completion,
 * code lenses and code actions also hand over callbacks, so postfix items, proto lenses or a fresh
 * file check are computed only if the handler asks for them. Selection and formatting take a
 * shorter path when the open text came with the request. Nothing is kept between calls.
 */
#include "go/lang_server/server/pool_handlers.hpp"

#include "go/lang_server/commands/code_actions.hpp"
#include "go/lang_server/handlers/completion.hpp"
#include "go/lang_server/handlers/definition.hpp"
#include "go/lang_server/handlers/formatting.hpp"
#include "go/lang_server/handlers/inline_vals.hpp"
#include "go/lang_server/handlers/references.hpp"
#include "go/lang_server/handlers/selection_range.hpp"
#include "go/lang_server/handlers/sign_help.hpp"
#include "go/lang_server/handlers/ws_symbols.hpp"
#include "go/lang_server/lenses/code_lens.hpp"
#include "go/lang_server/lenses/inlay_hints.hpp"
#include "go/lang_server/lenses/proto/proto_lens.hpp"
#include "go/lang_server/server/state/state.hpp"

namespace qelvish::go_ls {

using lang_server::HandlerResult;

HandlerResult<lsp::DefinitionResult> GoPoolHandlers::goto_def(C c, lsp::GotoDefinitionParams p,
                                                              PS ps, DS ds) const {
  // proj_of dereferences and downcasts without a check, so `ps` must be non-null and hold the Go
  // server's own snapshot type; the reference it returns is good only while `ps` lives.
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
  const go_config::GoLsConfig& cfg = config_of(sp);
  // The shared pointer is kept in a local because the callback below dereferences it later, while
  // the handler runs.
  const auto cmds = code_cmds_of(sp);
  // Captures by reference, so the callback must not outlive this call.
  const handlers::PostfixSource postfix = [&](const handlers::PostfixCtx& at) {
    return postfix_completion_items(c, proj_of(ps), at, cfg.full_lsp, *cmds);
  };
  return handlers::provide_completion(c, p, proj_of(ps), ds, cfg, postfix);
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
    C c, lsp::SelectionRangeParams p, PS ps, DS ds, OT text) const {
  // With the open text at hand neither the project nor the document snapshot is read; without it
  // both go to the handler.
  if (text) return handlers::provide_open_selection_range(c, p, *text);
  return handlers::provide_selection_range(c, p, proj_of(ps), ds);
}

HandlerResult<lsp::FormattingResult> GoPoolHandlers::format_doc(lsp::DocumentFormattingParams p,
                                                                PS ps, DS ds, OT text) const {
  // Same choice as for selection ranges: the open text wins over the project's copy.
  if (text) return handlers::format_open_doc(p, *text);
  return handlers::format_doc(p, proj_of(ps), ds);
}
HandlerResult<lsp::FormattingResult> GoPoolHandlers::format_doc_fragment(
    lsp::DocumentRangeFormattingParams p, PS ps, DS ds, OT text) const {
  if (text) return handlers::format_open_doc_fragment(p, *text);
  return handlers::format_doc_fragment(p, proj_of(ps), ds);
}
HandlerResult<lsp::CodeLensResult> GoPoolHandlers::provide_code_lens(
    C c, lsp::CodeLensParams p, PS ps, lang_server::ProtoSnapshotPtr proto, DS ds, SP sp) const {
  const go_config::GoLsConfig& cfg = config_of(sp);
  // `.proto` documents go to the Protocol Buffers provider.
  auto proto_lens = [&](const url::Url& url) {
    // The flags are matched by position, so their order here must follow the provider's options
    // type.
    return lenses::proto::proto_lens_provider()->provide(
        c, url, proj_of(ps), proto.get(),
        {cfg.code_lens_proto_goto_type, cfg.code_lens_proto_go_refs, cfg.code_lens_proto_go_impls});
  };
  return lenses::provide_code_lens(c, p, proj_of(ps), ds, cfg, proto_lens);
}
HandlerResult<lsp::InlayHintResult> GoPoolHandlers::provide_inlay_hints(C c, lsp::InlayHintParams p,
                                                                        PS ps, DS ds, SP sp) const {
  return lenses::provide_inlay_hints(c, p, proj_of(ps), ds, config_of(sp));
}

HandlerResult<lsp::CodeActionResult> GoPoolHandlers::provide_available_code_actions(
    C c, lsp::CodeActionParams p, PS ps, DS ds, SP sp) const {
  // The diagnostics an open-file check of the document publishes, for the diagnostics an editor
  // sends back without their data.
  const FileChecksPtr& checks = static_cast<const GoSettings&>(*sp).checks();
  // Runs the checker set of the settings copy over this request's pinned project, with an empty
  // stop so that the check is never cut short. A settings copy without a checker set gives an
  // empty list. Each call costs a full check of the file.
  const OwnDiags own = [&](const handlers::DocCtx& doc) {
    return checks ? checks->check(proj_of(ps), doc.pack, doc.file, doc.version, {})
                  : std::vector<lsp::Diagnostic>{};
  };
  // The go_ls:: prefix is needed: inside the member, the bare name would find the member itself
  // and hide the free function.
  return go_ls::provide_available_code_actions(c, p, proj_of(ps), ds, config_of(sp),
                                               *code_cmds_of(sp), own);
}
HandlerResult<lsp::CodeActionResolveResult> GoPoolHandlers::resolve_code_action(C c,
                                                                                lsp::CodeAction a,
                                                                                PS ps, DS ds,
                                                                                SP sp) const {
  // The temporary shared pointer lives until the full expression ends, which keeps the registry
  // alive for the whole call.
  return go_ls::resolve_code_action(c, std::move(a), proj_of(ps), ds, *code_cmds_of(sp));
}

}  // namespace qelvish::go_ls
