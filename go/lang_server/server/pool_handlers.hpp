/*
 * Declares the overrides through which the request pool reaches the Go handlers. The server state
 * creates one object and hands out a shared pointer to it as const, so requests on several threads
 * may use it together. Params, snapshots and settings therefore arrive as arguments, and the
 * answer is the return value.
 */
#pragma once
// The Go request handlers behind the request pool: each request is unpacked into its params,
// the pinned project, the pinned document versions and the settings copy, and forwarded to its
// handler function; the syntax requests read the open document's text when they have it.
// Handlers not listed here answer with their empty result.

#include "core/lang_server/stand_in.hpp"

namespace qelvish::go_ls {

// Has no fields of its own and only const methods, so concurrent requests share nothing through
// them; a mutable field added here would need its own locking.
class GoPoolHandlers final : public lang_server::EmptyHandlers {
 public:
  lang_server::HandlerResult<lsp::DefinitionResult> goto_def(C, lsp::GotoDefinitionParams, PS,
                                                             DS) const override;
  lang_server::HandlerResult<lsp::ReferencesResult> provide_refs(C, lsp::ReferenceParams, PS,
                                                                 DS) const override;
  // Takes no document versions: the search is given the project alone.
  lang_server::HandlerResult<lsp::WorkspaceSymbolResult> provide_ws_symbols(
      C, lsp::WorkspaceSymbolParams, PS) const override;
  lang_server::HandlerResult<lsp::WorkspaceSymbolResolveResult> resolve_ws_symbol(
      lsp::WorkspaceSymbol, PS) const override;
  lang_server::HandlerResult<lsp::CompletionResult> provide_completion(C, lsp::CompletionParams, PS,
                                                                       DS, SP) const override;
  lang_server::HandlerResult<lsp::SignatureHelpResult> provide_sign_help(C,
                                                                         lsp::SignatureHelpParams,
                                                                         PS, DS) const override;
  lang_server::HandlerResult<lsp::InlineValueResult> provide_inline_vals(lsp::InlineValueParams, PS,
                                                                         DS, SP) const override;
  // The last argument may be empty; when set, the answer comes from it and the project goes
  // unread.
  lang_server::HandlerResult<lsp::SelectionRangeResult> provide_selection_range(
      C, lsp::SelectionRangeParams, PS, DS, OT) const override;
  lang_server::HandlerResult<lsp::FormattingResult> format_doc(lsp::DocumentFormattingParams, PS,
                                                               DS, OT) const override;
  lang_server::HandlerResult<lsp::FormattingResult> format_doc_fragment(
      lsp::DocumentRangeFormattingParams, PS, DS, OT) const override;
  // Also takes the Protocol Buffers snapshot, since lenses of `.proto` documents are given it
  // beside the Go project.
  lang_server::HandlerResult<lsp::CodeLensResult> provide_code_lens(C, lsp::CodeLensParams, PS,
                                                                    lang_server::ProtoSnapshotPtr,
                                                                    DS, SP) const override;
  lang_server::HandlerResult<lsp::InlayHintResult> provide_inlay_hints(C, lsp::InlayHintParams, PS,
                                                                       DS, SP) const override;
  lang_server::HandlerResult<lsp::CodeActionResult> provide_available_code_actions(
      C, lsp::CodeActionParams, PS, DS, SP) const override;
  // Works on a single action, where the method above answers for a document. Both take the code
  // commands from their own settings argument, so the two requests may see different registries if
  // the settings changed between them.
  lang_server::HandlerResult<lsp::CodeActionResolveResult> resolve_code_action(C, lsp::CodeAction,
                                                                               PS, DS,
                                                                               SP) const override;
};

}  // namespace qelvish::go_ls
