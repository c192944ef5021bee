#include "go/lang_server/server/pool_handlers.hpp"

#include "go/lang_server/state/state.hpp"

namespace qelvish::go_ls {
namespace {

using lang_server::DocsSnapshot;
using lang_server::HandlerResult;

// The handler functions, one per request. Each answers with its empty result until its
// implementation is linked in here.
HandlerResult<lsp::DefinitionResult> goto_def(const lsp::GotoDefinitionParams&,
                                              const go_proj::GoProjSnapshot&, const DocsSnapshot&) {
  return std::nullopt;
}
HandlerResult<lsp::ReferencesResult> provide_refs(const lsp::ReferenceParams&,
                                                  const go_proj::GoProjSnapshot&,
                                                  const DocsSnapshot&) {
  return std::nullopt;
}
HandlerResult<lsp::WorkspaceSymbolResult> provide_ws_symbols(const lsp::WorkspaceSymbolParams&,
                                                             const go_proj::GoProjSnapshot&) {
  return std::nullopt;
}
HandlerResult<lsp::WorkspaceSymbolResolveResult> resolve_ws_symbol(lsp::WorkspaceSymbol s,
                                                                   const go_proj::GoProjSnapshot&) {
  return s;
}
HandlerResult<lsp::CompletionResult> provide_completion(const lsp::CompletionParams&,
                                                        const go_proj::GoProjSnapshot&,
                                                        const DocsSnapshot&, const GoLsConfig&) {
  return std::nullopt;
}
HandlerResult<lsp::SignatureHelpResult> provide_sign_help(const lsp::SignatureHelpParams&,
                                                          const go_proj::GoProjSnapshot&,
                                                          const DocsSnapshot&) {
  return std::nullopt;
}
HandlerResult<lsp::InlineValueResult> provide_inline_vals(const lsp::InlineValueParams&,
                                                          const go_proj::GoProjSnapshot&,
                                                          const DocsSnapshot&, const GoLsConfig&) {
  return std::nullopt;
}
HandlerResult<lsp::SelectionRangeResult> provide_selection_range(const lsp::SelectionRangeParams&,
                                                                 const go_proj::GoProjSnapshot&,
                                                                 const DocsSnapshot&) {
  return std::nullopt;
}

}  // namespace

HandlerResult<lsp::DefinitionResult> GoPoolHandlers::goto_def(C, lsp::GotoDefinitionParams p, PS ps,
                                                              DS ds) const {
  return go_ls::goto_def(p, proj_of(ps), ds);
}
HandlerResult<lsp::ReferencesResult> GoPoolHandlers::provide_refs(C, lsp::ReferenceParams p, PS ps,
                                                                  DS ds) const {
  return go_ls::provide_refs(p, proj_of(ps), ds);
}
HandlerResult<lsp::WorkspaceSymbolResult> GoPoolHandlers::provide_ws_symbols(
    C, lsp::WorkspaceSymbolParams p, PS ps) const {
  return go_ls::provide_ws_symbols(p, proj_of(ps));
}
HandlerResult<lsp::WorkspaceSymbolResolveResult> GoPoolHandlers::resolve_ws_symbol(
    lsp::WorkspaceSymbol s, PS ps) const {
  return go_ls::resolve_ws_symbol(std::move(s), proj_of(ps));
}
HandlerResult<lsp::CompletionResult> GoPoolHandlers::provide_completion(C, lsp::CompletionParams p,
                                                                        PS ps, DS ds, SP sp) const {
  return go_ls::provide_completion(p, proj_of(ps), ds, config_of(sp));
}
HandlerResult<lsp::SignatureHelpResult> GoPoolHandlers::provide_sign_help(
    C, lsp::SignatureHelpParams p, PS ps, DS ds) const {
  return go_ls::provide_sign_help(p, proj_of(ps), ds);
}
HandlerResult<lsp::InlineValueResult> GoPoolHandlers::provide_inline_vals(lsp::InlineValueParams p,
                                                                          PS ps, DS ds,
                                                                          SP sp) const {
  return go_ls::provide_inline_vals(p, proj_of(ps), ds, config_of(sp));
}
HandlerResult<lsp::SelectionRangeResult> GoPoolHandlers::provide_selection_range(
    C, lsp::SelectionRangeParams p, PS ps, DS ds) const {
  return go_ls::provide_selection_range(p, proj_of(ps), ds);
}

}  // namespace qelvish::go_ls
