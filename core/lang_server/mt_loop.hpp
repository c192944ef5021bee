#pragma once
// The state thread ("mt"): the one thread that owns the server state. Every piece of work on the
// state arrives as an MtTask over one ordered channel and runs alone, in arrival order. Before
// `Start` tasks are held back; after it, the start tasks run once, and the idle tasks run before
// the first wait and after every 200 ms without a message. While the state is unsettled
// (ServerState::unsettled: document events left project work pending) the loop settles it once
// no message has come for kSettleWait, or at the latest kSettleLimit after it became unsettled,
// so that events queued behind each other share one synchronisation. Requests that wait for the
// project (ServerState::wait_for_proj) come back through ServerState::take_resumed: the loop runs
// them after every unit of work, before it takes the next message. Each unit that takes a while
// goes into the thread's journal (activity.hpp) under the label it gave itself, so that a request
// that waited behind it can name it in its log line.
//
// Also here: the request tasks (cancellation check, project sync, snapshots, hand-off of the
// handler to the request pool) and `build_mt_handlers`, which assembles the service.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/lang_server/common.hpp"
#include "core/lsp/lsp.hpp"

namespace qelvish::lang_server {

// Run once after Start, and repeatedly when idle; each gets its own copies of the client and of
// the handle.
using StartTask = std::move_only_function<void(lsp::Client, ServerState&, MtHandle)>;
using IdleTask = std::move_only_function<void(lsp::Client, ServerState&, MtHandle)>;

struct MtLoopTasks {
  std::vector<StartTask> start_tasks;
  std::vector<IdleTask> idle_tasks;
  void add_start_task(StartTask t) { start_tasks.push_back(std::move(t)); }
  void add_idle_task(IdleTask t) { idle_tasks.push_back(std::move(t)); }
};

// The state thread's idle wait.
inline constexpr std::chrono::milliseconds kIdleWait{200};
// How long the loop waits for another message before it settles the state, and how long the
// state may stay unsettled while messages keep coming.
inline constexpr std::chrono::milliseconds kSettleWait{20};
inline constexpr std::chrono::milliseconds kSettleLimit{250};
// A request answered later than this after its arrival is logged (WARN) with where it waited and
// what it waited for.
inline constexpr std::chrono::seconds kSlowRequest{5};
// A layout request (formatting) of an open document this large gives the memory it freed back to
// the system once it answered (memory::release_free_memory).
inline constexpr std::size_t kTrimAfterLayoutBytes = std::size_t(4) << 20;

// Everything the state thread starts with.
struct MtStartRecord {
  MtHandle mt;
  lsp::Client client;
  MtReceiver rx;
  MtLoopTasks tasks;
  StateFactory make_state;
  // The document notifications on their way to the state (given to its document store).
  std::shared_ptr<DocEventsInFlight> in_flight = nullptr;
};

// The body of the state thread: builds the state, runs the loop, and marks the thread stopped
// when it ends. A state that cannot be built ends the process with status 1 (through
// `exit_fn`), so that the editor starts a new server.
void mt_thread_main(MtStartRecord rec, std::function<void(int)> exit_fn = lsp::exit_process);

// The loop; returns after Stop, having released everything it was given. A task, start task or
// idle task that fails (a fatal error or any exception) is reported, abandoned and the loop goes
// on with the next message.
void mt_loop(lsp::Client client, std::unique_ptr<ServerState> state, MtHandle mt, MtLoopTasks tasks,
             MtReceiver rx);

void run_start_tasks(MtLoopTasks& tasks, lsp::Client client, ServerState& state, MtHandle mt);
void run_idle_tasks(MtLoopTasks& tasks, lsp::Client client, ServerState& state, MtHandle mt);

// The idle task of the server: keeps the project current, refreshes the editor when the project
// data version or the settings generation moved, and collects versions no reader uses.
IdleTask idle_refresh();

// The start task: telemetry "system.ls.ready" with the milliseconds since `since`, the full-mode
// flag and the resident memory in MiB (null when unknown).
StartTask report_ready(std::chrono::steady_clock::time_point since, bool full_lsp);
// Resident memory of the process in MiB: the "Rss:" lines of /proc/self/smaps, else statm.
std::optional<std::uint64_t> resident_mib();

// ---- Request tasks ----
// A pool-backed request synchronises the project before it takes its snapshots, except the
// requests that read only syntax (formatting, range formatting, selection ranges) on an open
// document: they take the document's text from the store and wait for no synchronisation.
// The tasks of the fifteen state-backed requests, for their request shims.
MtTask execute_command_task(MtHandle mt, lsp::Client client, lsp::Responder responder,
                            lsp::ExecuteCommandParams params);
MtTask will_rename_files_task(lsp::Client client, lsp::Responder responder,
                              lsp::RenameFilesParams params);
// Registers the request shims of the fifteen methods, in their fixed order.
void register_request_shims(lsp::Service& svc, const MtHandle& mt);

// ---- Set-up ----
struct ServerCore {
  // Builds the state on the state thread.
  StateFactory make_state;
  // The program's own fatal-error messages that the fatal-error hook may report verbatim.
  std::vector<std::string> known_messages;
  // Whether the init hook installs the process-wide fatal-error hook (off in unit tests).
  bool install_panic_hook = true;
  // What `exit`, and a state thread that cannot start, call to end the process.
  std::function<void(int)> exit_fn = lsp::exit_process;
  // The command identifiers announced in `executeCommandProvider`, in order.
  std::vector<std::string> commands;
};

// Builds the service: the state thread's channel and loop tasks, the init hook that starts the
// thread, the life-cycle handlers, the core handlers (one per method) and the request shims.
lsp::Service build_mt_handlers(bool full_lsp, ServerCore core);

}  // namespace qelvish::lang_server
