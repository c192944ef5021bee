#pragma once
// The state-thread tasks of the notifications: document events, workspace folders, watched
// files, configuration, closed files, and the diagnostics of finished file checks.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/lang_server/common.hpp"
#include "core/lsp/lsp.hpp"

namespace qelvish::lang_server {

// The tasks behind the core notification shims.
lsp::CoreTasks<ServerState> core_tasks();

// The second handlers of textDocument/didOpen (the core's open-file task) and
// textDocument/didClose (re-read from disk, clear the diagnostics), registered after the core
// ones so that the document store has applied the event when they run.
void register_second_doc_handlers(lsp::Service& svc, const MtHandle& mt);

// The task a finished file check queues: publishes the diagnostics unless the project moved on
// since the snapshot the check ran on.
MtTask diagnostics_task(lsp::Client client, std::vector<lsp::Diagnostic> diagnostics,
                        std::optional<std::int32_t> doc_version, ProjSnapshotPtr snapshot, Url url);

// The log text of a batch of watched-file events ("changes: {", one "  kind=... url=..." line
// per event, "}").
std::string describe_file_events(const std::vector<lsp::FileEvent>& events);

}  // namespace qelvish::lang_server
