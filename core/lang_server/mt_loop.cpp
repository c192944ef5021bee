#include "core/lang_server/mt_loop.hpp"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "core/core/base/fatal.hpp"
#include "core/core/base/guard.hpp"
#include "core/core/base/log.hpp"
#include "core/core/base/memory.hpp"
#include "core/lang_server/activity.hpp"
#include "core/lang_server/docs.hpp"
#include "core/lang_server/pool.hpp"
#include "core/lang_server/setup.hpp"
#include "core/lsp/panic.hpp"
#include "core/url/file_path.hpp"

namespace qelvish::lang_server {
namespace {

const log::Logger& mt_loop_log() {
  static const log::Logger lg = log::get("qelvish_lang_server::mt_loop");
  return lg;
}

// Runs one unit of state-thread work under the guard: a failure is reported once, the work is
// abandoned (a request task's Responder, released with it, answers -32603) and the loop goes on.
template <typename F>
void run_task(const char* what, F&& f) {
  core::run_guarded(what, std::forward<F>(f), [what](const core::Failure& e) {
    mt_loop_log()->error("{} abandoned: {}", what, e.message);
  });
}

// A unit of state-thread work that took at least this long goes into the thread's journal, for
// the log lines of the requests that waited behind it.
constexpr auto kJournalMin = std::chrono::milliseconds(10);

// Runs one unit as run_task does and notes it in the state thread's journal under the label the
// work gave itself (name_state_work), else `label`.
template <typename F>
void run_unit(const char* what, const char* label, F&& f) {
  using Clock = std::chrono::steady_clock;
  (void)take_state_work_label();
  const Clock::time_point t0 = Clock::now();
  run_task(what, std::forward<F>(f));
  const Clock::time_point t1 = Clock::now();
  std::string named = take_state_work_label();
  if (t1 - t0 >= kJournalMin) state_activity().add(named.empty() ? label : named, t0, t1);
}

// Runs the tasks of requests that may go on after waiting for the project, in their order,
// until none is left.
void run_resumed(ServerState& state) {
  for (std::vector<MtTask> ready = state.take_resumed(); !ready.empty();
       ready = state.take_resumed())
    for (auto& t : ready) {
      MtTask task = std::move(t);
      run_unit("task", "a request that waited for the project", [&] { task(state); });
    }
}

// Releases tasks one by one, in order (a request task answers through its Responder).
void release_in_order(std::vector<MtTask>& tasks) {
  for (auto& t : tasks) MtTask dropped = std::move(t);
  tasks.clear();
}

}  // namespace

// ---- The state thread ----

void mt_thread_main(MtStartRecord rec, std::function<void(int)> exit_fn) {
  struct EndGuard {
    MtHandle mt;
    ~EndGuard() {
      mt_loop_log()->info("the main thread was shut down");
      mt.set_stopped();
    }
  } guard{rec.mt};

  std::unique_ptr<ServerState> state;
  const bool built = core::run_guarded(
      "building the server state",
      [&] {
        state = rec.make_state();
        if (!state) core::fatal("the server state could not be built");
        state->docs().watch_in_flight(rec.in_flight);
        state->attach_mt(rec.mt);
      },
      [](const core::Failure& f) {
        mt_loop_log()->error("the server state could not be built: {}; exiting", f.message);
      });
  if (!built) {
    exit_fn(1);
    return;
  }
  // Only the loop's own machinery fails here (tasks are guarded one by one): the thread cannot
  // go on, so the process ends and the editor starts a new server.
  const bool ran = core::run_guarded(
      "the state thread",
      [&] {
        mt_loop(std::move(rec.client), std::move(state), std::move(rec.mt), std::move(rec.tasks),
                std::move(rec.rx));
      },
      [](const core::Failure& f) {
        mt_loop_log()->error("the state thread failed: {}; exiting", f.message);
      });
  if (!ran) exit_fn(1);
}

void run_start_tasks(MtLoopTasks& tasks, lsp::Client client, ServerState& state, MtHandle mt) {
  std::vector<StartTask> list = std::move(tasks.start_tasks);
  tasks.start_tasks.clear();
  for (auto& t : list) run_unit("start task", "a start task", [&] { t(client, state, mt); });
}

void run_idle_tasks(MtLoopTasks& tasks, lsp::Client client, ServerState& state, MtHandle mt) {
  for (auto& t : tasks.idle_tasks)
    run_unit("idle task", "the idle refresh", [&] { t(client, state, mt); });
}

void mt_loop(lsp::Client client, std::unique_ptr<ServerState> state, MtHandle mt, MtLoopTasks tasks,
             MtReceiver rx) {
  auto release_all = [&] {
    // Refuse new tasks first, so that once the state is gone every shim answers "mt is shut
    // down"; messages still queued are released unrun.
    mt.set_stopped();
    rx.close();
    state.reset();
    tasks = MtLoopTasks{};
    mt = MtHandle{};
  };

  // Waiting phase: hold tasks back until Start.
  std::vector<MtTask> pending;
  for (bool waiting = true; waiting;) {
    std::optional<MtMsg> msg = rx.recv();
    if (!msg) core::fatal("called `Result::unwrap()` on an `Err` value");  // we hold a sender
    if (auto* task = std::get_if<MtTask>(&*msg)) {
      pending.push_back(std::move(*task));
    } else if (std::holds_alternative<lsp::MtStart>(*msg)) {
      waiting = false;
    } else {
      release_in_order(pending);
      release_all();
      return;
    }
  }
  for (auto& t : pending) {
    MtTask task = std::move(t);
    run_unit("task", "a task", [&] { task(*state); });
  }
  pending.clear();
  pending.shrink_to_fit();
  run_start_tasks(tasks, client, *state, mt);
  run_idle_tasks(tasks, client, *state, mt);
  run_resumed(*state);

  // Main phase.
  using Clock = std::chrono::steady_clock;
  // Whether the state is unsettled, and since when.
  bool unsettled = false;
  Clock::time_point unsettled_since{};
  for (;;) {
    const Clock::time_point now = Clock::now();
    Clock::time_point deadline = now + kIdleWait;
    if (state->unsettled()) {
      if (!unsettled) unsettled_since = now;
      unsettled = true;
      deadline = std::min(now + kSettleWait, unsettled_since + kSettleLimit);
    } else {
      unsettled = false;
    }
    std::optional<MtMsg> msg;
    // A message already queued is taken even past the deadline: settle first once it passed.
    auto status =
        unsettled && deadline <= now ? lsp::RecvStatus::Timeout : rx.recv_until(deadline, msg);
    if (status != lsp::RecvStatus::Value) {
      if (unsettled) {
        unsettled = false;
        run_unit("settle", "settling after document events", [&] { state->settle(mt, client); });
      } else {
        run_idle_tasks(tasks, client, *state, mt);
      }
      run_resumed(*state);
      continue;
    }
    if (auto* task = std::get_if<MtTask>(&*msg)) {
      MtTask t = std::move(*task);
      msg.reset();
      run_unit("task", "a task", [&] { t(*state); });
      run_resumed(*state);
    } else if (std::holds_alternative<lsp::MtStart>(*msg)) {
      mt_loop_log()->debug("repeated start of the state thread ignored");
    } else {
      release_all();
      return;
    }
  }
}

// ---- Loop tasks of the server ----

IdleTask idle_refresh() {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> seen;
  return [seen](lsp::Client client, ServerState& st, MtHandle mt) mutable {
    const bool synced = st.try_sync_proj();
    // Document versions move without the project: collected on every idle run.
    st.docs().gc();
    // A slow part of an update still runs: the refresh comes once it is done.
    if (!synced) return;
    std::pair<std::uint64_t, std::uint64_t> now{st.proj_data_version(), st.settings_gen()};
    if (seen && *seen == now) return;
    st.refresh_editors(std::move(mt), client);
    seen = now;
    st.gc_proj_versions();
  };
}

std::optional<std::uint64_t> resident_mib() {
  {
    std::ifstream smaps("/proc/self/smaps");
    if (smaps) {
      std::string line;
      std::uint64_t kb = 0;
      bool any = false;
      while (std::getline(smaps, line)) {
        if (line.rfind("Rss:", 0) != 0) continue;
        kb += std::strtoull(line.c_str() + 4, nullptr, 10);
        any = true;
      }
      if (any) return kb / 1024;
    }
  }
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  if (statm >> size >> resident) {
    long page = ::sysconf(_SC_PAGESIZE);
    return resident * static_cast<std::uint64_t>(page > 0 ? page : 4096) / (1024 * 1024);
  }
  return std::nullopt;
}

StartTask report_ready(std::chrono::steady_clock::time_point since, bool full_lsp) {
  return [since, full_lsp](lsp::Client client, ServerState&, MtHandle) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - since);
    lsp::Json data = lsp::Json::object();
    data["in"] = static_cast<std::uint64_t>(ms.count());
    data["fullLsp"] = full_lsp;
    auto ram = resident_mib();
    data["ram"] = ram ? lsp::Json(*ram) : lsp::Json(nullptr);
    lsp::send_telemetry_event(client, {"system.ls.ready", std::move(data)});
  };
}

// ---- Request tasks ----

namespace {

// kSyntax: the request reads only the syntax of its document (see open_text_of).
// kNoneIfSyntaxOnly: the request answers nothing (null) for a document that gets syntax features
// only (ServerState::syntax_only).
// kLayout: the answer lays the document out again; its check waits until the answer is sent
// (ServerState::hold_check).
// kLocal: the request reads only its document's package and the packages that one imports
// (ServerState::ProjNeed).
enum Needs : unsigned {
  kNone = 0,
  kDocs = 1,
  kSettings = 2,
  kProto = 4,
  kSyntax = 8,
  kNoneIfSyntaxOnly = 16,
  kLayout = 32,
  kLocal = 64
};

// What the state thread hands to a pool job besides the request itself.
struct JobInputs {
  ProjSnapshotPtr proj;
  std::optional<DocsSnapshot> docs;
  SettingsPtr settings;
  ProtoSnapshotPtr proto;
  std::optional<OpenText> text;
};

// The canonical URL of the document a request names; none when it names none or no URL.
template <typename P>
std::optional<Url> doc_url_of(const P& params) {
  if constexpr (requires { params.textDocument.uri; }) {
    auto url = Url::parse(params.textDocument.uri);
    if (!url) return std::nullopt;
    return url::canonical_file_url(*url);
  } else {
    return std::nullopt;
  }
}

// The text of a syntax request's open document; none when the request names no document or its
// document is not open (the request then synchronises as the others do).
template <typename P>
std::optional<OpenText> open_text_of(const ServerState& st, const P& params) {
  auto url = doc_url_of(params);
  if (!url) return std::nullopt;
  return st.docs().open_text(*url);
}

void reply_cancelled(lsp::Responder& responder) {
  lsp::reply_json(responder, std::unexpected(lsp::cancelled_error()));
}

// Where a request's time went, from its arrival to its answer: waiting for the state thread
// (behind earlier tasks: the log names the longest of them), waiting for the project (work that
// goes on off the state thread: the log names its steps), the project sync, waiting for a pool
// worker, the handler, writing the answer (a list of hundreds of lenses is written as JSON text
// on the worker); or, for an answer given on the state thread itself (a cancelled request, the
// empty answer of a file with syntax features only), waiting for the state thread and answering
// there. A request slower than kSlowRequest is logged with that split as a warning, so that a
// late answer explains itself; every other one at debug level.
struct RequestTimes {
  using Clock = std::chrono::steady_clock;
  const char* method = "";
  Clock::time_point arrived = Clock::now(), on_state, waiting_since, resumed, synced, on_worker,
                    handled;
  bool waited = false;
  // What the state thread did while the request waited for it, and what the request waited for
  // off the state thread.
  std::string state_busy, proj_wait;
  // What the project sync waited for first (ServerState::pending_proj_work), if anything.
  std::string sync_waited_on;

  // On the state thread, when the request reaches it.
  void reached_state() {
    on_state = Clock::now();
    if (on_state - arrived >= kJournalMin)
      state_busy = state_activity().describe(arrived, on_state);
  }
  void done() const { log_split(false); }
  void answered_on_state() const { log_split(true); }

 private:
  void log_split(bool on_state_only) const {
    const Clock::time_point end = Clock::now();
    const bool slow = end - arrived >= kSlowRequest;
    const log::Level level = slow ? log::Level::warn : log::Level::debug;
    if (!mt_loop_log()->should_log(level)) return;
    auto ms = [](Clock::duration d) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    const std::string busy = state_busy.empty() ? std::string() : " (" + state_busy + ")";
    if (on_state_only) {
      mt_loop_log()->log(level,
                         "{}request {}: {} ms in all: {} ms waiting for the state thread{}, {} ms "
                         "answering on the state thread",
                         slow ? "slow " : "", method, ms(end - arrived), ms(on_state - arrived),
                         busy, ms(end - on_state));
      return;
    }
    const std::string wait =
        waited ? core::format(", {} ms waiting for the project{}", ms(resumed - waiting_since),
                              proj_wait.empty() ? std::string() : " (" + proj_wait + ")")
               : std::string();
    mt_loop_log()->log(
        level,
        "{}request {}: {} ms in all: {} ms waiting for the state thread{}{}, {} ms syncing the "
        "project{}, {} ms waiting for a pool worker, {} ms in the handler, {} ms writing the "
        "answer",
        slow ? "slow " : "", method, ms(end - arrived), ms(on_state - arrived), busy, wait,
        ms(synced - (waited ? resumed : on_state)),
        sync_waited_on.empty() ? std::string() : " (first waiting for " + sync_waited_on + ")",
        ms(on_worker - synced), ms(handled - on_worker), ms(end - handled));
  }
};

// Releases a document's check held by a layout request, on the state thread, once the job that
// answers it is done or dropped.
class CheckHold {
 public:
  CheckHold(MtHandle mt, Url url) : mt_(std::move(mt)), url_(std::move(url)) {}
  CheckHold(CheckHold&& o) noexcept : mt_(std::move(o.mt_)), url_(std::move(o.url_)) {
    o.url_.reset();
  }
  CheckHold& operator=(CheckHold&&) = delete;
  ~CheckHold() {
    if (url_) mt_.send_task([url = std::move(*url_)](ServerState& st) { st.release_check(url); });
  }

 private:
  MtHandle mt_;
  std::optional<Url> url_;
};

// -32801: the document changed while the request waited for the project, so that its positions
// no longer point where the editor meant them; the editor asks again.
lsp::JsonRpcError content_modified_error() {
  return {-32801, "the document changed while the request waited for the project", std::nullopt};
}

// A request that needs the project, from the moment it reached the state thread until its job is
// queued: it may wait for the project (ServerState::wait_for_proj) and come back any number of
// times.
template <typename P, typename R, typename Call>
struct ProjRequest {
  unsigned needs;
  Call call;
  lsp::Client client;
  lsp::Responder responder;
  P params;
  RequestTimes times;
  std::optional<CheckHold> hold;
  // The request's document and its text when the request arrived.
  std::optional<Url> doc;
  std::optional<DocStamp> stamp;

  // Runs when the request reached the state thread and again after every wait.
  static void go_on(ServerState& st, std::unique_ptr<ProjRequest> r) {
    if (r->client.is_cancelled()) {
      r->times.answered_on_state();
      return reply_cancelled(r->responder);
    }
    if (r->times.waited && r->doc && st.docs().stamp(*r->doc) != r->stamp) {
      r->times.answered_on_state();
      return lsp::reply_json(r->responder, std::unexpected(content_modified_error()));
    }
    r->times.sync_waited_on = r->times.waited ? std::string() : st.pending_proj_work();
    ServerState::ProjNeed need;
    if (r->needs & kLocal) need.doc = r->doc;
    if (!st.proj_ready_for(need)) {
      if (!r->times.waited) {
        r->times.waited = true;
        r->times.waiting_since = RequestTimes::Clock::now();
      }
      st.wait_for_proj([r = std::move(r)](ServerState& st) mutable { go_on(st, std::move(r)); });
      return;
    }
    if (r->times.waited) {
      r->times.resumed = RequestTimes::Clock::now();
      r->times.proj_wait = st.proj_wait_text(r->times.waiting_since);
    }
    submit(st, std::move(r->needs), std::move(r->call), std::move(r->client),
           std::move(r->responder), std::move(r->params), std::move(r->times), std::nullopt,
           std::move(r->hold));
  }

  // Takes the snapshots and queues the job that runs the handler and answers.
  static void submit(ServerState& st, unsigned needs, Call call, lsp::Client client,
                     lsp::Responder responder, P params, RequestTimes times,
                     std::optional<OpenText> text, std::optional<CheckHold> hold) {
    times.synced = RequestTimes::Clock::now();
    if (client.is_cancelled()) {
      times.answered_on_state();
      return reply_cancelled(responder);
    }
    JobInputs in;
    in.text = std::move(text);
    in.proj = st.proj_snapshot();
    if (needs & kDocs) in.docs = st.docs().snapshot();
    if (needs & kSettings) in.settings = st.settings_clone();
    if (needs & kProto) in.proto = st.proto_snapshot();
    const bool large_layout = (needs & kLayout) && in.text && in.text->text &&
                              in.text->text->size() >= kTrimAfterLayoutBytes;
    bool queued =
        st.submit_job([handlers = st.pool_handlers(), call, client = std::move(client),
                       responder = std::move(responder), params = std::move(params),
                       in = std::move(in), times, hold = std::move(hold), large_layout]() mutable {
          times.on_worker = RequestTimes::Clock::now();
          HandlerResult<R> r = call(*handlers, std::move(client), std::move(params), std::move(in));
          times.handled = RequestTimes::Clock::now();
          lsp::reply<R>(responder, std::move(r));
          times.done();
          hold.reset();
          // The layout of a large document freed its tree, tables and edits (hundreds of megabytes)
          // on this thread: the pages go back to the system once the answer is out, else each
          // layout of the document would leave the heaps larger.
          if (large_layout) memory::release_free_memory();
        });
    if (!queued) core::fatal("handlers: the request pool is closed");
  }
};

// The task of a pool-backed request: cancellation check, the empty answer for a document with
// syntax features only, then either the open text (syntax requests) or the project (which the
// request may wait for), snapshots, and one job on the request pool that runs the handler and
// answers.
template <typename P, typename R, typename Call>
lsp::RequestTaskFactory<ServerState, P> pool_task(const char* method, unsigned needs, Call call,
                                                  MtHandle mt) {
  return [method, needs, call, mt](lsp::Client client, lsp::Responder responder,
                                   P params) -> MtTask {
    RequestTimes times{method};
    return [times, needs, call, mt, client = std::move(client), responder = std::move(responder),
            params = std::move(params)](ServerState& st) mutable {
      using Req = ProjRequest<P, R, Call>;
      times.reached_state();
      name_state_work(std::string("request ") + times.method);
      if (client.is_cancelled()) {
        times.answered_on_state();
        return reply_cancelled(responder);
      }
      std::optional<OpenText> open;
      if (needs & (kSyntax | kNoneIfSyntaxOnly)) open = open_text_of(st, params);
      if ((needs & kNoneIfSyntaxOnly) && open && st.syntax_only(*open)) {
        times.answered_on_state();
        return lsp::reply<R>(responder, HandlerResult<R>(R{}));
      }
      std::optional<CheckHold> hold;
      if ((needs & kLayout) && open) {
        st.hold_check(open->url);
        hold.emplace(mt, open->url);
      }
      if ((needs & kSyntax) && open)
        return Req::submit(st, needs, std::move(call), std::move(client), std::move(responder),
                           std::move(params), std::move(times), std::move(open), std::move(hold));
      auto r = std::unique_ptr<Req>(new Req{needs, std::move(call), std::move(client),
                                            std::move(responder), std::move(params),
                                            std::move(times), std::move(hold)});
      r->doc = doc_url_of(r->params);
      if (r->doc) r->stamp = st.docs().stamp(*r->doc);
      Req::go_on(st, std::move(r));
    };
  };
}

template <typename P, typename R, typename Call>
void pool_shim(lsp::Service& svc, const MtHandle& mt, const char* method, unsigned needs,
               Call call) {
  svc.on_request(method, lsp::forward_request<ServerState, P>(
                             method, mt, svc.initialized(),
                             pool_task<P, R>(method, needs, std::move(call), mt)));
}

}  // namespace

MtTask execute_command_task(MtHandle mt, lsp::Client client, lsp::Responder responder,
                            lsp::ExecuteCommandParams params) {
  return [mt = std::move(mt), client = std::move(client), responder = std::move(responder),
          params = std::move(params)](ServerState& st) mutable {
    name_state_work("request workspace/executeCommand");
    if (client.is_cancelled()) return reply_cancelled(responder);
    st.execute_command(mt, std::move(client), std::move(params), std::move(responder));
  };
}

MtTask will_rename_files_task(lsp::Client client, lsp::Responder responder,
                              lsp::RenameFilesParams params) {
  return [client = std::move(client), responder = std::move(responder),
          params = std::move(params)](ServerState& st) mutable {
    name_state_work("request workspace/willRenameFiles");
    if (client.is_cancelled()) return reply_cancelled(responder);
    st.will_rename_files(std::move(client), std::move(params), std::move(responder));
  };
}

void register_request_shims(lsp::Service& svc, const MtHandle& mt) {
  using lsp::Client;
  using H = const PoolHandlers&;
  {
    // The task carries a copy of its own handle, for commands that queue more work.
    MtHandle task_mt = mt;
    svc.on_request("workspace/executeCommand",
                   lsp::forward_request<ServerState, lsp::ExecuteCommandParams>(
                       "workspace/executeCommand", mt, svc.initialized(),
                       [task_mt](Client c, lsp::Responder r, lsp::ExecuteCommandParams p) {
                         return execute_command_task(task_mt, std::move(c), std::move(r),
                                                     std::move(p));
                       }));
  }
  svc.on_request("workspace/willRenameFiles",
                 lsp::forward_request<ServerState, lsp::RenameFilesParams>(
                     "workspace/willRenameFiles", mt, svc.initialized(),
                     [](Client c, lsp::Responder r, lsp::RenameFilesParams p) {
                       return will_rename_files_task(std::move(c), std::move(r), std::move(p));
                     }));
  pool_shim<lsp::WorkspaceSymbolParams, lsp::WorkspaceSymbolResult>(
      svc, mt, "workspace/symbol", kNone,
      [](H h, Client c, lsp::WorkspaceSymbolParams p, JobInputs in) {
        return h.provide_ws_symbols(std::move(c), std::move(p), std::move(in.proj));
      });
  pool_shim<lsp::WorkspaceSymbol, lsp::WorkspaceSymbolResolveResult>(
      svc, mt, "workspaceSymbol/resolve", kNone,
      [](H h, Client, lsp::WorkspaceSymbol p, JobInputs in) {
        return h.resolve_ws_symbol(std::move(p), std::move(in.proj));
      });
  pool_shim<lsp::GotoDefinitionParams, lsp::DefinitionResult>(
      svc, mt, "textDocument/definition", kDocs | kNoneIfSyntaxOnly | kLocal,
      [](H h, Client c, lsp::GotoDefinitionParams p, JobInputs in) {
        return h.goto_def(std::move(c), std::move(p), std::move(in.proj), std::move(*in.docs));
      });
  pool_shim<lsp::ReferenceParams, lsp::ReferencesResult>(
      svc, mt, "textDocument/references", kDocs | kNoneIfSyntaxOnly,
      [](H h, Client c, lsp::ReferenceParams p, JobInputs in) {
        return h.provide_refs(std::move(c), std::move(p), std::move(in.proj), std::move(*in.docs));
      });
  pool_shim<lsp::SignatureHelpParams, lsp::SignatureHelpResult>(
      svc, mt, "textDocument/signatureHelp", kDocs | kNoneIfSyntaxOnly | kLocal,
      [](H h, Client c, lsp::SignatureHelpParams p, JobInputs in) {
        return h.provide_sign_help(std::move(c), std::move(p), std::move(in.proj),
                                   std::move(*in.docs));
      });
  pool_shim<lsp::CompletionParams, lsp::CompletionResult>(
      svc, mt, "textDocument/completion", kDocs | kSettings | kNoneIfSyntaxOnly | kLocal,
      [](H h, Client c, lsp::CompletionParams p, JobInputs in) {
        return h.provide_completion(std::move(c), std::move(p), std::move(in.proj),
                                    std::move(*in.docs), std::move(in.settings));
      });
  pool_shim<lsp::DocumentFormattingParams, lsp::FormattingResult>(
      svc, mt, "textDocument/formatting", kDocs | kSyntax | kLayout,
      [](H h, Client, lsp::DocumentFormattingParams p, JobInputs in) {
        return h.format_doc(std::move(p), std::move(in.proj), std::move(*in.docs),
                            std::move(in.text));
      });
  pool_shim<lsp::DocumentRangeFormattingParams, lsp::FormattingResult>(
      svc, mt, "textDocument/rangeFormatting", kDocs | kSyntax | kLayout,
      [](H h, Client, lsp::DocumentRangeFormattingParams p, JobInputs in) {
        return h.format_doc_fragment(std::move(p), std::move(in.proj), std::move(*in.docs),
                                     std::move(in.text));
      });
  pool_shim<lsp::CodeActionParams, lsp::CodeActionResult>(
      svc, mt, "textDocument/codeAction", kDocs | kSettings | kNoneIfSyntaxOnly,
      [](H h, Client c, lsp::CodeActionParams p, JobInputs in) {
        return h.provide_available_code_actions(std::move(c), std::move(p), std::move(in.proj),
                                                std::move(*in.docs), std::move(in.settings));
      });
  pool_shim<lsp::CodeAction, lsp::CodeActionResolveResult>(
      svc, mt, "codeAction/resolve", kDocs | kSettings,
      [](H h, Client c, lsp::CodeAction a, JobInputs in) {
        return h.resolve_code_action(std::move(c), std::move(a), std::move(in.proj),
                                     std::move(*in.docs), std::move(in.settings));
      });
  pool_shim<lsp::CodeLensParams, lsp::CodeLensResult>(
      svc, mt, "textDocument/codeLens", kDocs | kSettings | kProto | kNoneIfSyntaxOnly,
      [](H h, Client c, lsp::CodeLensParams p, JobInputs in) {
        return h.provide_code_lens(std::move(c), std::move(p), std::move(in.proj),
                                   std::move(in.proto), std::move(*in.docs),
                                   std::move(in.settings));
      });
  pool_shim<lsp::InlayHintParams, lsp::InlayHintResult>(
      svc, mt, "textDocument/inlayHint", kDocs | kSettings | kNoneIfSyntaxOnly,
      [](H h, Client c, lsp::InlayHintParams p, JobInputs in) {
        return h.provide_inlay_hints(std::move(c), std::move(p), std::move(in.proj),
                                     std::move(*in.docs), std::move(in.settings));
      });
  pool_shim<lsp::InlineValueParams, lsp::InlineValueResult>(
      svc, mt, "textDocument/inlineValue", kDocs | kSettings | kNoneIfSyntaxOnly | kLocal,
      [](H h, Client, lsp::InlineValueParams p, JobInputs in) {
        return h.provide_inline_vals(std::move(p), std::move(in.proj), std::move(*in.docs),
                                     std::move(in.settings));
      });
  pool_shim<lsp::SelectionRangeParams, lsp::SelectionRangeResult>(
      svc, mt, "textDocument/selectionRange", kDocs | kSyntax | kLocal,
      [](H h, Client c, lsp::SelectionRangeParams p, JobInputs in) {
        return h.provide_selection_range(std::move(c), std::move(p), std::move(in.proj),
                                         std::move(*in.docs), std::move(in.text));
      });
}

// ---- Set-up ----

lsp::Service build_mt_handlers(bool full_lsp, ServerCore core) {
  const auto since = std::chrono::steady_clock::now();
  MtLoopTasks tasks;
  tasks.add_start_task(report_ready(since, full_lsp));
  tasks.add_idle_task(idle_refresh());

  auto [mt, rx] = lsp::make_mt_channel<ServerState>();
  auto in_flight = std::make_shared<DocEventsInFlight>();
  lsp::Service svc;

  svc.on_request(
      "initialize",
      lsp::initialize_handler<ServerState>(
          mt, full_lsp, svc.initialized(),
          [](lsp::Client client, std::optional<std::vector<lsp::WorkspaceFolder>> folders,
             bool full) -> MtTask {
            return [client = std::move(client), folders = std::move(folders),
                    full](ServerState& st) mutable {
              name_state_work("initialize");
              st.apply_initialize(std::move(client), std::move(folders), full);
            };
          },
          core.commands));

  // The init hook runs once on the dispatch thread before the first message is read: it
  // installs the fatal-error hook and starts the state thread, which builds the state at once.
  svc.add_init_hook([mt, rx = std::move(rx), tasks = std::move(tasks), make_state = core.make_state,
                     known = core.known_messages, install = core.install_panic_hook,
                     exit_fn = core.exit_fn, in_flight](lsp::Client client) mutable {
    if (install) lsp::install_panic_hook(client, std::move(known), {.exit_fn = exit_fn});
    MtStartRecord rec{mt,       client, std::move(rx), std::move(tasks), std::move(make_state),
                      in_flight};
    bool started = spawn_detached(
        [rec = std::move(rec), exit_fn]() mutable { mt_thread_main(std::move(rec), exit_fn); },
        kWorkerStack);
    if (!started) core::fatal("failed to spawn thread");
  });

  svc.on_notification("initialized", lsp::initialized_handler<ServerState>(mt, svc.initialized()));
  lsp::register_core_handlers<ServerState>(svc, mt, core_tasks(mt, in_flight),
                                           {.exit_fn = core.exit_fn});
  register_request_shims(svc, mt);
  return svc;
}

}  // namespace qelvish::lang_server
