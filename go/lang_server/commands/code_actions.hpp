#pragma once
// `textDocument/codeAction` and the execution of an offered action.
//
// Offering: every registered code command is asked at the request's range (its start and length
// in bytes of the document's current text), with the request's diagnostics of this server that
// still belong to the current text, and, for a request the user invoked explicitly, a type
// checker holding the top-level declaration around the range start. A diagnostic that came back
// without its data (source absent or ours, a code) stands for the server's own diagnostic of
// the current text with the same range and code (and message, when sent). Each offered action
// becomes a protocol code action without an edit: its command "zorvantic.execute-code-cmd"
// carries the action's CodeCmdData. An editor without workspace/applyEdit and without the
// server's extension gets the edit instead of the command: computed by codeAction/resolve from
// the CodeCmdData in the action's `data` when it declares resolve support for `edit`, else
// computed into the list. An editor that declares no codeActionLiteralSupport gets each
// action's command alone (Command[]; an action shown disabled is left out), whose edit goes out
// as the execution delivers it. Titles end in " (zv)" unless the server runs in full mode.
// Commands that fail are reported in one "error.code-actions.provide" event; the others' actions
// are answered. A shortcut to a command whose run is a chooser dialogue (implement interface, move,
// change signature) is not offered to an editor that can show no chooser.
//
// Resolving: an action that carries a CodeCmdData and no edit gets its command's edit, when the
// document is still at the version the action was offered for (else -32801, "ask for the code
// actions again"); an action whose command edits nothing gets the command to execute instead.
// An action without data comes back as it was.
//
// Executing: the record's version is compared with the open document's (a mismatch answers
// -32801 "execute_code_cmd: doc version mismatch" and runs nothing), the command runs by its id
// on the record's range, the run is reported as "feature.code-action.<id>" (or
// "feature.postfix.<id without postfix.>") with `ok` and `ms`, and a result is sent to the editor
// as an editor-based change; the request answers null. A command that refuses answers -32603
// "code_cmd: failed to execute code action"; arguments or node ids that do not fit the document
// answer -32602, a failure inside the command -32603, each with its message. None of these is a
// fatal error of the process.

#include <functional>
#include <optional>
#include <vector>

#include "core/lang_server/common.hpp"
#include "core/lsp/raw.hpp"
#include "core/lsp/types.hpp"
#include "go/code_cmd/registry.hpp"
#include "go/config/config.hpp"
#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/commands/code_cmd_data.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/lang_server/handlers/completion.hpp"

namespace qelvish::go_ls {

// The server's own diagnostics of a document, as a check of its current text publishes them.
using OwnDiags = std::function<std::vector<lsp::Diagnostic>(const handlers::DocCtx&)>;

// `own_diags` (none: diagnostics without data are passed over) is called at most once, and only
// for a request that sent a diagnostic without its data.
lang_server::HandlerResult<lsp::CodeActionResult> provide_available_code_actions(
    const lsp::Client& client, const lsp::CodeActionParams& params,
    const go_proj::GoProjSnapshot& snap, const lang_server::DocsSnapshot& docs,
    const go_config::GoLsConfig& config, const go_code_cmd::CodeCmdRegistry& cmds,
    const OwnDiags& own_diags = {});

// `codeAction/resolve`: the action with its edit (see above).
lang_server::HandlerResult<lsp::CodeAction> resolve_code_action(
    const lsp::Client& client, lsp::CodeAction action, const go_proj::GoProjSnapshot& snap,
    const lang_server::DocsSnapshot& docs, const go_code_cmd::CodeCmdRegistry& cmds);

// The protocol code action of an offered action in the document `url` (open at `doc_ver`),
// offered at `range`.
lsp::CodeAction protocol_code_action(const go_code_cmd::CmdAction& action, const url::Url& url,
                                     std::optional<std::int32_t> doc_ver,
                                     go_code_cmd::CmdRange range, bool full_lsp);

// The completion items of the postfix templates whose name matches what was typed after the
// dot, at the cursor of a completion request after a selector. Each template's command runs at
// once and its edit rides in the item (postfix_completion_edit: a one-line `textEdit` over the
// template's name, the receiver's rewrite and the import it needs in `additionalTextEdits`, a
// snippet only for an editor that declares snippets), so nothing is left for the editor to
// execute. A template whose edit cannot be worked out falls back to inserting the word at the
// cursor ("id" for none, so that `x.` stays a selector) with the CodeCmdData (no version check,
// marked postfix) as the item's command. Labels' descriptions end in " (zv)"
// unless the server runs in full mode; commands that fail to offer are reported in one
// "error.postfix.provide" event.
std::vector<lsp::CompletionItem> postfix_completion_items(const lsp::Client& client,
                                                          const go_proj::GoProjSnapshot& snap,
                                                          const handlers::PostfixCtx& at,
                                                          bool full_lsp,
                                                          const go_code_cmd::CodeCmdRegistry& cmds);

// Runs the record's command on the document (found from the record's url by the caller) and
// sends its change to the editor; answers what the delivery answers (deliver_change).
CmdAnswer execute_code_cmd(const lsp::Client& client, const go_proj::GoProjSnapshot& snap,
                           const handlers::DocCtx& doc, const CodeCmdData& data,
                           const go_code_cmd::CodeCmdRegistry& cmds);

// -32801 "content modified".
inline constexpr std::int64_t kContentModified = -32801;

}  // namespace qelvish::go_ls
