#pragma once
// `workspace/executeCommand`: the server's commands in one table. A row binds a command id
// (command_api.hpp) to the record its arguments decode into and to its handler; the list the
// server announces in `executeCommandProvider` and the dispatch both come from the table.
//
// On the state thread the arguments are decoded once into the row's record (by position; extra
// ones are ignored), the project is brought up to date when the command needs it and the
// document found; the command then runs as one request-pool job and its end answers the
// request: its answer (null for every command today), or its error. An argument that is missing
// or of the wrong form answers -32602 with the reason ("cmds: can't get a command argument"),
// and nothing runs; a document the project does not know answers null, and the user is told so
// (window/showMessage). A failure inside a command is contained: the request is answered -32603
// with its message, the failure is logged and sent as "error.command.<id>", and it counts as no
// fatal error of the process. An id without a row answers -32603 "commands: unexpected
// command". A dialogue that ends in an edit (is_edit_dialogue) for an editor that takes no edits
// or cannot be shown its lists (why_not_run) is refused at once (-32803 with the reason, shown
// with window/showMessage), before it asks the user anything.
//
// "zorvantic.execute-code-cmd" runs an offered code action (code_actions.hpp) over the project
// as it stands, without synchronisation: the action's node ids refer to the text it was offered
// on. A failure inside it answers -32603 with the failure's own text.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/lang_server/common.hpp"
#include "core/lang_server/docs.hpp"
#include "core/lsp/raw.hpp"
#include "core/lsp/types.hpp"
#include "go/code_cmd/registry.hpp"
#include "go/config/config.hpp"
#include "go/proj/proj.hpp"

namespace qelvish::go_ls {

// What the commands need of the server state.
struct CmdEnv {
  // Brings the project up to date.
  std::function<void()> sync;
  std::function<go_proj::GoProjSnapshot()> snapshot;
  std::function<lang_server::DocsSnapshot()> docs;
  go_config::GoLsConfig config;
  // Queues a job on the request pool; false when the pool takes no more jobs.
  std::function<bool(std::move_only_function<void()>)> submit;
  // The open documents' versions now, which commands check before they send edits.
  std::shared_ptr<const lang_server::LiveDocVersions> live_versions;
  // The way into the state thread, for commands that continue there.
  lang_server::MtHandle mt;
  // The code commands of the current settings, for the code actions.
  std::shared_ptr<const go_code_cmd::CodeCmdRegistry> code_cmds;
};

// The ids of the table's rows, in table order: the `executeCommandProvider` list.
std::vector<std::string> server_command_ids();

// Whether the table has a row for `id`.
bool is_server_command(std::string_view id);

// Decodes the command's arguments and runs it; its end answers `responder`.
void execute_command(const CmdEnv& env, lsp::Client client, lsp::ExecuteCommandParams params,
                     lsp::Responder responder);

}  // namespace qelvish::go_ls
