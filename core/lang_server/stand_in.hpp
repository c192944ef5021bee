/*
 * Default request handlers that ignore their parameters and succeed with nothing, or hand back the
 * item they were asked to resolve. The class has no data and its methods are const, so one shared
 * instance can serve many pool jobs at once. A derived class overrides single methods and inherits
 * the empty answer for the others.
 */
#pragma once
// Pool handlers that answer every request with its empty result: the base of the language
// server's own handlers (which override the requests they serve) and of the loop's tests.

#include <memory>

#include "core/lang_server/common.hpp"

namespace qelvish::lang_server {

// Every request answered with its empty result (tests override single handlers).
class EmptyHandlers : public PoolHandlers {
 public:
  using C = lsp::Client;
  using PS = ProjSnapshotPtr;
  using DS = DocsSnapshot;
  using SP = SettingsPtr;
  using OT = std::optional<OpenText>;
  // The nullopt becomes a successful HandlerResult around an empty optional; an error has to be
  // returned as std::unexpected. Snapshots arrive by value, so they belong to the call and are not
  // kept after it.
  HandlerResult<lsp::InlayHintResult> provide_inlay_hints(C, lsp::InlayHintParams, PS, DS,
                                                          SP) const override {
    return std::nullopt;
  }
  // Takes the document's text as an optional, which an override must check before it reads it.
  // There is no client parameter, so an override has no direct way to message the editor.
  HandlerResult<lsp::FormattingResult> format_doc(lsp::DocumentFormattingParams, PS, DS,
                                                  OT) const override {
    return std::nullopt;
  }
  HandlerResult<lsp::CompletionResult> provide_completion(C, lsp::CompletionParams, PS, DS,
                                                          SP) const override {
    return std::nullopt;
  }
  HandlerResult<lsp::CodeActionResult> provide_available_code_actions(C, lsp::CodeActionParams, PS,
                                                                      DS, SP) const override {
    return std::nullopt;
  }
  // A resolve request answers with an item, not an optional list, so the neutral answer is the
  // same action, with nothing filled in.
  HandlerResult<lsp::CodeActionResolveResult> resolve_code_action(C, lsp::CodeAction a, PS, DS,
                                                                  SP) const override {
    return a;
  }
  // The one handler that also receives a proto snapshot.
  HandlerResult<lsp::CodeLensResult> provide_code_lens(C, lsp::CodeLensParams, PS, ProtoSnapshotPtr,
                                                       DS, SP) const override {
    return std::nullopt;
  }
  // Returned unchanged, like an unresolved code action. An override has just the symbol and the
  // project snapshot to work from, without open documents or settings.
  HandlerResult<lsp::WorkspaceSymbolResolveResult> resolve_ws_symbol(lsp::WorkspaceSymbol s,
                                                                     PS) const override {
    return s;
  }
  HandlerResult<lsp::SelectionRangeResult> provide_selection_range(C, lsp::SelectionRangeParams, PS,
                                                                   DS, OT) const override {
    return std::nullopt;
  }
  HandlerResult<lsp::InlineValueResult> provide_inline_vals(lsp::InlineValueParams, PS, DS,
                                                            SP) const override {
    return std::nullopt;
  }
  HandlerResult<lsp::FormattingResult> format_doc_fragment(lsp::DocumentRangeFormattingParams, PS,
                                                           DS, OT) const override {
    return std::nullopt;
  }
  HandlerResult<lsp::SignatureHelpResult> provide_sign_help(C, lsp::SignatureHelpParams, PS,
                                                            DS) const override {
    return std::nullopt;
  }
  HandlerResult<lsp::DefinitionResult> goto_def(C, lsp::GotoDefinitionParams, PS,
                                                DS) const override {
    return std::nullopt;
  }
  HandlerResult<lsp::ReferencesResult> provide_refs(C, lsp::ReferenceParams, PS,
                                                    DS) const override {
    return std::nullopt;
  }
  // Gets no document snapshot, so an override sees the project's data but not the versions of open
  // documents.
  HandlerResult<lsp::WorkspaceSymbolResult> provide_ws_symbols(C, lsp::WorkspaceSymbolParams,
                                                               PS) const override {
    return std::nullopt;
  }
};

}  // namespace qelvish::lang_server
