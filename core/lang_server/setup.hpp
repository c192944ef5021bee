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

// The tasks behind the core notification shims. One task per document notification does all
// of its work, the store first: an opening is applied to the document store and then handed to
// the core's open-file task (which gets a copy of `mt` for the work it queues); a closing is
// applied to the store, then the file is read again from disk and its diagnostics are cleared.
lsp::CoreTasks<ServerState> core_tasks(const MtHandle& mt);

// The task a finished file check queues: publishes the diagnostics unless the project moved on
// since the snapshot the check ran on, or the document is no longer open at `doc_version`.
MtTask diagnostics_task(lsp::Client client, std::vector<lsp::Diagnostic> diagnostics,
                        std::optional<std::int32_t> doc_version, ProjSnapshotPtr snapshot, Url url);

// The log text of a batch of watched-file events ("changes: {", one "  kind=... url=..." line
// per event, "}").
std::string describe_file_events(const std::vector<lsp::FileEvent>& events);

}  // namespace qelvish::lang_server
