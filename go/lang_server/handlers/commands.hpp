#pragma once
// `workspace/executeCommand` for the commands of lenses, shortcuts and navigation: every command
// the server announces except "zorvantic.execute-code-cmd" (the state runs that one with its
// code-command registry): "zorvantic.show.refs", "zorvantic.show.impls",
// "zorvantic.show.method.intfcs", "zorvantic.show.ty.intfcs", "zorvantic.show.ty.methods",
// "zorvantic.show.pack.imports", "zorvantic.nav.to.ext.tgt", "zorvantic.show.nav.chooser",
// "zorvantic.impl.intfc", "zorvantic.change.sign", "zorvantic.move.decl" and the three
// "zorvantic.analyze.unused.in.*" commands.
//
// On the state thread the arguments are read (by position; extra ones are ignored), the project
// is brought up to date and the document found; the command then runs as one request-pool job
// and its end answers the request: null, or the command's error. An argument that is missing or
// of the wrong form answers -32602 with the reason ("cmds: can't get a command argument"), and
// nothing runs; a document the project does not know answers null. A failure inside a command is
// contained: the request is answered -32603 with its message, the failure is logged and sent as
// "error.command.<id>", and it counts as no fatal error of the process.

#include <functional>
#include <memory>
#include <string_view>

#include "core/lang_server/common.hpp"
#include "core/lang_server/docs.hpp"
#include "core/lsp/raw.hpp"
#include "core/lsp/types.hpp"
#include "go/lang_server/config/config.hpp"
#include "go/proj/proj.hpp"

namespace qelvish::go_ls::handlers {

// What the command handler needs of the server state.
struct CmdEnv {
  // Brings the project up to date.
  std::function<void()> sync;
  std::function<go_proj::GoProjSnapshot()> snapshot;
  std::function<lang_server::DocsSnapshot()> docs;
  GoLsConfig config;
  // Queues a job on the request pool; false when the pool takes no more jobs.
  std::function<bool(std::move_only_function<void()>)> submit;
  // The open documents' versions now, which commands check before they send edits.
  std::shared_ptr<const lang_server::LiveDocVersions> live_versions;
};

// Whether the command is one of those handled here.
bool is_lens_command(std::string_view id);

void execute_lens_command(const CmdEnv& env, lsp::Client client, lsp::ExecuteCommandParams params,
                          lsp::Responder responder);

}  // namespace qelvish::go_ls::handlers
