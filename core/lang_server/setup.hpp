#pragma once
// The state-thread tasks of the notifications: document events, workspace folders, watched
// files, configuration, closed files, and the diagnostics of finished file checks.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/lang_server/common.hpp"
#include "core/lang_server/docs.hpp"
#include "core/lsp/lsp.hpp"

namespace qelvish::lang_server {

// The tasks behind the core notification shims. One task per document notification does all
// of its work, the store first: an opening is applied to the document store and then handed to
// the core's open-file task (which gets a copy of `mt` for the work it queues); a closing is
// applied to the store, then the file is read again from disk and its diagnostics are cleared.
// Each document task is counted in `in_flight` from its arrival on the dispatch thread until it
// has run (none: not counted).
lsp::CoreTasks<ServerState> core_tasks(const MtHandle& mt,
                                       std::shared_ptr<DocEventsInFlight> in_flight = nullptr);

// The task a finished file check queues: publishes the diagnostics, with the version of the text
// they were computed on, unless what the check read moved on since it was scheduled
// (ServerState::check_gen differs from `check_gen`), the document is no longer open at that
// text, a newer text of it has arrived, or the same list was already published for that text.
// It holds no snapshot: a task waiting behind the state thread's work must not keep older
// project versions alive. While a synchronisation runs off the state thread, the task waits for
// its end (ServerState::wait_for_proj) before it judges the list.
MtTask diagnostics_task(lsp::Client client, std::vector<lsp::Diagnostic> diagnostics,
                        std::optional<DocStamp> doc, std::uint64_t check_gen, Url url);

// The log text of a batch of watched-file events ("changes: {", one "  kind=... url=..." line
// per event, "}").
std::string describe_file_events(const std::vector<lsp::FileEvent>& events);

}  // namespace qelvish::lang_server
