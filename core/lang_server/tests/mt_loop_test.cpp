// The state thread, the request and notification tasks, driven through the real service over
// pipes with a recording state.

#include <gtest/gtest.h>
#include <regex.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <sys/resource.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/core/base/fatal_hook.hpp"
#include "core/core/base/memory.hpp"
#include "core/lang_server/pool.hpp"
#include "core/lang_server/setup.hpp"
#include "core/lang_server/tests/fake_state.hpp"

namespace qelvish::lang_server::testing {
namespace {

using test::Json;
using test::LspClient;
using namespace std::chrono_literals;

const Json kDoc = {{"uri", "file:///w/a.go"}};
const Json kPos = {{"line", 0}, {"character", 0}};

Json rename_params(const std::string& old_uri) {
  return {{"files", Json::array({{{"oldUri", old_uri}, {"newUri", "file:///w/b.go"}}})}};
}

// Waits until `pred` holds (the state thread works on its own schedule).
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The recorded events without the periodic ones.
std::vector<std::string> work(const Record& r) {
  auto v = r.all();
  std::erase_if(v, [](const std::string& e) {
    return e == "sync_proj" || e == "refresh_editors" || e == "gc" || e == "settle";
  });
  return v;
}

// Holds the state thread inside the next sync_proj once armed, until released, so that the test
// can queue messages behind it.
struct SyncGate {
  std::mutex mu;
  std::condition_variable cv;
  bool in_sync = false, release = false, armed = false;

  explicit SyncGate(FakeControls& c) {
    c.on_sync = [this] {
      std::unique_lock lk(mu);
      if (!armed) return;
      armed = false;
      in_sync = true;
      cv.notify_all();
      cv.wait(lk, [&] { return release; });
    };
  }
  void arm() {
    std::lock_guard lk(mu);
    armed = true;
  }
  bool wait_held() {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, 5s, [&] { return in_sync; });
  }
  void open() {
    {
      std::lock_guard lk(mu);
      release = true;
    }
    cv.notify_all();
  }
  // Starts the session, waits for its first idle refresh, then sends a request whose sync the
  // gate holds; its id once held (0 when it was not).
  int64_t hold(LspClient& cl, const Record& rec) {
    cl.initialize();
    cl.initialized();
    if (!eventually([&] { return rec.count("refresh_editors") == 1; })) return 0;
    arm();
    const int64_t id = cl.request("textDocument/codeLens", Json({{"textDocument", kDoc}}));
    return wait_held() ? id : 0;
  }
};

// A session whose state thread is held inside the sync of its first request, `held`.
struct HeldSession {
  FakeControls c;
  SyncGate gate{c};
  InProcServer s{c};
  LspClient& cl = *s.client;
  const int64_t held = gate.hold(cl, c.rec);
  // A test that stopped early must not leave the state thread waiting on a gate that is gone.
  ~HeldSession() { gate.open(); }
};

Json did_open(const std::string& uri, const std::string& text) {
  return {{"textDocument", {{"uri", uri}, {"languageId", "go"}, {"version", 1}, {"text", text}}}};
}

Json did_change(const std::string& uri, int version, const std::string& text) {
  return {{"textDocument", {{"uri", uri}, {"version", version}}},
          {"contentChanges", Json::array({{{"text", text}}})}};
}

void expect_error(const std::optional<Json>& r, int code, const std::string& msg) {
  ASSERT_TRUE(r) << "no answer";
  ASSERT_TRUE(r->contains("error")) << r->dump();
  EXPECT_EQ((*r)["error"]["code"], code) << r->dump();
  EXPECT_EQ((*r)["error"]["message"], msg) << r->dump();
}

// An in-process server over fake controls, initialized.
struct Started {
  FakeControls c;
  InProcServer s{c};
  LspClient& cl = *s.client;
  Started() {
    cl.initialize();
    cl.initialized();
  }
};

TEST(MtLoop, HeldTasksRunInArrivalOrderThenStartThenIdle) {
  FakeControls c;
  InProcServer s(c, true);
  auto& cl = *s.client;
  cl.initialize(LspClient::initialize_params({"file:///w"}));
  auto a = cl.request("workspace/willRenameFiles", rename_params("file:///w/x.go"));
  cl.notify(
      "textDocument/didOpen",
      Json({{"textDocument",
             {{"uri", "file:///w/a.go"}, {"languageId", "go"}, {"version", 1}, {"text", "x"}}}}));
  EXPECT_FALSE(cl.response(a, 300ms)) << "ran before Start";
  EXPECT_TRUE(work(c.rec).empty());
  cl.initialized();
  ASSERT_TRUE(cl.response(a));
  ASSERT_TRUE(cl.notification("telemetry/event"));
  ASSERT_TRUE(eventually([&] { return c.rec.count("refresh_editors") == 1; }));
  EXPECT_EQ(work(c.rec), (std::vector<std::string>{"apply_initialize full=1 folders=1",
                                                   "will_rename_files", "add_doc file:///w/a.go x",
                                                   "flush", "on_did_open after store"}));
  // The first idle run refreshes; the ready event came before it.
  auto all = c.rec.all();
  EXPECT_EQ(all.back(), "gc");
}

TEST(MtLoop, IdleRefreshOnlyWhenVersionsMove) {
  Started st;
  FakeControls& c = st.c;
  LspClient& cl = st.cl;
  ASSERT_TRUE(eventually([&] { return c.rec.count("refresh_editors") == 1; }));
  // Quiet: idle runs keep syncing (about five a second) but refresh nothing.
  int syncs = c.rec.count("sync_proj");
  std::this_thread::sleep_for(650ms);
  EXPECT_GE(c.rec.count("sync_proj") - syncs, 2);
  EXPECT_EQ(c.rec.count("refresh_editors"), 1);
  EXPECT_EQ(c.rec.count("gc"), 1);
  // A configuration change raises the settings generation: exactly one more refresh.
  cl.notify("qelvish/ls-config-updated");
  ASSERT_TRUE(eventually([&] { return c.rec.count("refresh_editors") == 2; }));
  c.proj_version = 5;
  ASSERT_TRUE(eventually([&] { return c.rec.count("refresh_editors") == 3; }));
  std::this_thread::sleep_for(450ms);
  EXPECT_EQ(c.rec.count("refresh_editors"), 3);
  EXPECT_EQ(c.rec.count("gc"), 3);
}

TEST(MtLoop, StopBeforeStartAnswersHeldRequests) {
  FakeControls c;
  InProcServer s(c);
  auto& cl = *s.client;
  cl.initialize();
  auto held = cl.request("textDocument/codeLens", Json({{"textDocument", kDoc}}));
  EXPECT_EQ(cl.call("shutdown")["result"], nullptr);
  expect_error(cl.response(held), -32603,
               "raw: request wasn't handled. callback dropped " + std::to_string(held));
  ASSERT_TRUE(eventually([&] { return c.rec.count("state released") == 1; }));
  // Nothing ran; from now on the shims refuse.
  EXPECT_EQ(work(c.rec), std::vector<std::string>{"state released"});
  expect_error(cl.call("textDocument/codeLens", Json({{"textDocument", kDoc}})), -32603,
               "handlers: mt is shut down");
  cl.initialized();  // too late to start anything
  EXPECT_EQ(cl.call("qelvish/ping", Json(1))["result"], 1);
}

// Records what reaches the process's fatal-error hook while it lives.
struct HookReports {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> seen;
  core::FatalHook old = core::set_fatal_hook([this](std::string_view m) {
    {
      std::lock_guard lk(mu);
      seen.emplace_back(m);
    }
    cv.notify_all();
  });
  ~HookReports() { core::set_fatal_hook(std::move(old)); }
  std::vector<std::string> take() {
    std::lock_guard lk(mu);
    return std::exchange(seen, {});
  }
  // Waits until `n` reports came (or 5 s passed), then takes them. A failure's report and its
  // request's answer travel on different threads: the answer may arrive first.
  std::vector<std::string> take(std::size_t n) {
    std::unique_lock lk(mu);
    cv.wait_for(lk, 5s, [&] { return seen.size() >= n; });
    return std::exchange(seen, {});
  }
};

// A failing state-thread task or pool job, whatever it throws, is reported once, its request
// answers -32603, and the loop and the pool go on.
TEST(MtLoop, FailedTasksAndJobsAreReportedOnceAndAnswered) {
  HookReports hook;
  Started st;
  LspClient& cl = st.cl;
  struct Case {
    std::string fail;    // as fake_state's fail_as reads it
    std::string report;  // what the hook saw
  };
  const Case cases[] = {
      {"fatal", "fake: broken invariant"},
      {"throw", "@ failed: fake: thrown"},
      {"throw-other", "@ failed: unknown exception"},
  };
  for (const Case& k : cases) {
    // The state-thread task, then the pool job.
    for (const char* unit : {"task", "request job"}) {
      const bool job = std::string_view(unit) == "request job";
      auto id = job ? cl.request(
                          "textDocument/selectionRange",
                          Json({{"textDocument", {{"uri", k.fail}}}, {"positions", Json::array()}}))
                    : cl.request("workspace/willRenameFiles", rename_params(k.fail));
      expect_error(cl.response(id), -32603,
                   "raw: request wasn't handled. callback dropped " + std::to_string(id));
      std::string want = k.report;
      if (want.starts_with("@")) want = unit + want.substr(1);
      EXPECT_EQ(hook.take(1), std::vector<std::string>{want}) << k.fail << " in a " << unit;
    }
  }
  // Both go on serving.
  EXPECT_EQ(cl.call("workspace/willRenameFiles", rename_params("file:///w/ok.go"))["result"],
            nullptr);
  EXPECT_EQ(cl.call("textDocument/selectionRange",
                    Json({{"textDocument", kDoc}, {"positions", Json::array()}}))["result"],
            nullptr);
  EXPECT_EQ(
      cl.call("workspace/executeCommand", Json({{"command", "zorvantic.show.refs"}}))["result"],
      "zorvantic.show.refs");
  EXPECT_TRUE(hook.take().empty());
  EXPECT_EQ(st.s.exit_status, -1);
}

// A pool job that fails releases what it owns: whoever waits on it learns of the failure.
TEST(RequestPool, FailedJobBreaksItsPromiseAndTheWorkerGoesOn) {
  HookReports hook;
  RequestPool pool(1);
  auto p = std::make_shared<std::promise<int>>();
  std::future<int> failed = p->get_future();
  ASSERT_TRUE(pool.submit([p = std::move(p)]() mutable {
    (void)p;
    throw 3;
  }));
  std::promise<int> ok;
  std::future<int> next = ok.get_future();
  ASSERT_TRUE(pool.submit([&ok] { ok.set_value(1); }));
  ASSERT_EQ(failed.wait_for(5s), std::future_status::ready);
  EXPECT_THROW(failed.get(), std::future_error);
  ASSERT_EQ(next.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(next.get(), 1);
  EXPECT_EQ(hook.take(1), std::vector<std::string>{"request job failed: unknown exception"});
}

// Background jobs wait while a request job waits for a worker, also those queued after it and
// before the next request; each kind keeps its order. (A background job queued while no request
// waits may start at once on its own thread.)
TEST(RequestPool, RequestJobsGoBeforeBackgroundJobs) {
  RequestPool pool(1);
  std::promise<void> release, holding;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(pool.submit([&holding, released] {
    holding.set_value();
    released.wait();
  }));
  ASSERT_EQ(holding.get_future().wait_for(5s), std::future_status::ready);
  std::mutex mu;
  std::vector<std::string> ran;
  auto note = [&](std::string what) {
    return [&, what] {
      std::lock_guard lk(mu);
      ran.push_back(what);
    };
  };
  ASSERT_TRUE(pool.submit(note("request 1")));
  ASSERT_TRUE(pool.submit_background(note("check 1")));
  ASSERT_TRUE(pool.submit_background(note("check 2")));
  ASSERT_TRUE(pool.submit(note("request 2")));
  std::promise<void> done;
  ASSERT_TRUE(pool.submit_background([&done] { done.set_value(); }));
  std::this_thread::sleep_for(50ms);
  {
    std::lock_guard lk(mu);
    EXPECT_TRUE(ran.empty()) << "a check started while requests waited for the worker";
  }
  release.set_value();
  ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
  std::lock_guard lk(mu);
  ASSERT_EQ(ran.size(), 4u);
  // Request 2 may start beside check 1: no request waits once the worker took it.
  EXPECT_EQ(ran.front(), "request 1");
  auto at = [&](const char* what) { return std::find(ran.begin(), ran.end(), what) - ran.begin(); };
  EXPECT_LT(at("request 1"), at("request 2"));
  EXPECT_LT(at("check 1"), at("check 2"));
}

// However many workers there are, a request runs at once while background jobs hold every
// background thread, and a background job queued meanwhile waits for one of them to end.
TEST(RequestPool, RequestsNeverWaitForBackgroundJobs) {
  for (std::size_t workers : {1u, 2u, 3u}) {
    SCOPED_TRACE(workers);
    RequestPool pool(workers);
    const std::size_t threads = RequestPool::background_threads(workers);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<std::size_t> started{0};
    for (std::size_t i = 0; i < threads; ++i)
      ASSERT_TRUE(pool.submit_background([&started, released] {
        ++started;
        released.wait();
      }));
    ASSERT_TRUE(eventually([&] { return started == threads; }));
    std::atomic<bool> queued_check{false};
    ASSERT_TRUE(pool.submit_background([&queued_check] { queued_check = true; }));
    std::promise<void> request;
    ASSERT_TRUE(pool.submit([&request] { request.set_value(); }));
    // Answered while the checks still run (they wait for `release`, which only comes after).
    ASSERT_EQ(request.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(pool.running_background(), threads);
    EXPECT_FALSE(queued_check.load());
    std::promise<void> done;
    ASSERT_TRUE(pool.submit_background([&done] { done.set_value(); }));
    release.set_value();
    ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(queued_check.load());
  }
}

// Background jobs run at a lower priority than request jobs, and their data-parallel parts stay
// on their own thread: no thread of the data-parallel pool runs them, nor waits for them.
TEST(RequestPool, BackgroundJobsRunBelowRequests) {
  RequestPool pool(2);
  struct Seen {
    int nice = 0;
    int concurrency = 0;
    bool parts_on_own_thread = true;
  };
  auto run = [&pool](bool background) {
    auto seen = std::make_shared<std::promise<Seen>>();
    auto job = [seen, background] {
      Seen s;
      s.nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
      s.concurrency = tbb::this_task_arena::max_concurrency();
      // Only where no thread of the data-parallel pool takes part: ThreadSanitizer cannot tell
      // TBB's reuse of its task memory between threads from a race here.
      if (background) {
        const std::thread::id own = std::this_thread::get_id();
        std::atomic<bool> elsewhere{false};
        tbb::parallel_for(0, 256, [&](int) {
          if (std::this_thread::get_id() != own) elsewhere = true;
          std::this_thread::sleep_for(std::chrono::microseconds(50));
        });
        s.parts_on_own_thread = !elsewhere;
      }
      seen->set_value(s);
    };
    std::future<Seen> f = seen->get_future();
    EXPECT_TRUE(background ? pool.submit_background(job) : pool.submit(job));
    if (f.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the job did not run";
      return Seen{};
    }
    return f.get();
  };
  const Seen request = run(false), check = run(true);
  EXPECT_EQ(check.concurrency, 1);
  EXPECT_TRUE(check.parts_on_own_thread);
  if (request.nice >= 19) GTEST_SKIP() << "the test runs at the lowest priority already";
  EXPECT_EQ(check.nice, std::min(19, request.nice + kBackgroundNice));
}

// A background job that lets requests go first waits while one runs and goes on once it ends,
// at once when none runs, and never longer than its limit.
TEST(RequestPool, BackgroundJobsYieldToRunningRequests) {
  RequestPool pool(2);
  auto yielding = [&pool](std::chrono::milliseconds limit, std::promise<void>& done) {
    return pool.submit_background([&pool, limit, &done] {
      pool.yield_to_requests(limit);
      done.set_value();
    });
  };
  {
    std::promise<void> done;
    ASSERT_TRUE(yielding(std::chrono::minutes(1), done));
    EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready) << "no request runs";
  }
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> running;
  ASSERT_TRUE(pool.submit([&running, released] {
    running.set_value();
    released.wait();
  }));
  ASSERT_EQ(running.get_future().wait_for(5s), std::future_status::ready);
  {
    std::promise<void> done;
    ASSERT_TRUE(yielding(20ms, done));
    EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready) << "past its limit";
  }
  std::promise<void> done;
  ASSERT_TRUE(yielding(std::chrono::minutes(1), done));
  std::future<void> f = done.get_future();
  EXPECT_EQ(f.wait_for(100ms), std::future_status::timeout) << "the request still runs";
  release.set_value();
  EXPECT_EQ(f.wait_for(5s), std::future_status::ready) << "the request ended";
}

TEST(MtLoop, HandlerErrorsBecomeRpcErrors) {
  Started st;
  LspClient& cl = st.cl;
  Json refs =
      cl.call("textDocument/references", Json({{"textDocument", kDoc},
                                               {"position", kPos},
                                               {"context", {{"includeDeclaration", true}}}}));
  EXPECT_EQ(refs["error"], Json({{"code", 1234}, {"message", "no refs"}})) << refs.dump();
  Json def = cl.call("textDocument/definition", Json({{"textDocument", kDoc}, {"position", kPos}}));
  EXPECT_EQ(def["error"], Json({{"code", -32700}, {"message", "bad def"}, {"data", {{"k", 1}}}}))
      << def.dump();
  // An empty list stays a list; code lenses get the proto snapshot.
  Json hints = cl.call("textDocument/inlayHint",
                       Json({{"textDocument", kDoc}, {"range", {{"start", kPos}, {"end", kPos}}}}));
  EXPECT_EQ(hints["result"], Json::array());
  EXPECT_EQ(cl.call("textDocument/codeLens", Json({{"textDocument", kDoc}}))["result"], nullptr);
}

TEST(MtLoop, CancellationDuringTheSyncStillSyncs) {
  HeldSession h;
  ASSERT_NE(h.held, 0);
  const int64_t id = h.held;
  h.cl.notify("$/cancelRequest", Json({{"id", id}}));
  // The dispatch loop handles messages in order: once ping is answered the flag is set.
  EXPECT_EQ(h.cl.call("qelvish/ping", Json(0))["result"], 0);
  h.gate.open();
  expect_error(h.cl.response(id), -32800, "cancelled");
}

// The sink that captures the state loop's log lines. It joins the logger once, before any test
// starts a thread, and never leaves it: a session's detached state thread may still be logging
// when its test ends, and the logger's sink list is not safe to change meanwhile. It lets lines
// through only while a LoopLogCapture lives.
std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> loop_capture_sink() {
  static const auto sink = [] {
    auto s = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096);
    s->set_pattern("%l %v");
    s->set_level(spdlog::level::off);
    log::get("qelvish_lang_server::mt_loop")->sinks().push_back(s);
    return s;
  }();
  return sink;
}

class LoopCaptureSetUp : public ::testing::Environment {
  void SetUp() override { loop_capture_sink(); }
};
[[maybe_unused]] ::testing::Environment* const kLoopCaptureSetUp =
    ::testing::AddGlobalTestEnvironment(new LoopCaptureSetUp);

// Captures the state loop's log lines, at every level, while it lives.
class LoopLogCapture {
 public:
  LoopLogCapture()
      : lg_(log::get("qelvish_lang_server::mt_loop")),
        sink_(loop_capture_sink()),
        before_(lg_->level()),
        skip_(sink_->last_formatted().size()) {
    lg_->set_level(log::Level::trace);
    sink_->set_level(spdlog::level::trace);
  }
  ~LoopLogCapture() {
    sink_->set_level(spdlog::level::off);
    lg_->set_level(before_);
  }
  std::string text() const {
    std::string out;
    const std::vector<std::string> lines = sink_->last_formatted();
    for (std::size_t i = std::min(skip_, lines.size()); i < lines.size(); ++i) out += lines[i];
    return out;
  }

 private:
  log::Logger lg_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  log::Level before_;
  std::size_t skip_;
};

// Whether `text` contains a match of the POSIX extended regular expression `pattern`, the syntax
// GoogleTest's regex matchers take on this platform. Without GoogleMock's headers, whose matchers
// took a quarter of this test executable's compile time.
bool contains_regex(const std::string& text, const std::string& pattern) {
  regex_t re;
  if (regcomp(&re, pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0) {
    ADD_FAILURE() << "bad regular expression: " << pattern;
    return false;
  }
  const bool found = regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
  regfree(&re);
  return found;
}

// A request answered on the state thread itself (the empty answer of a document with syntax
// features only, a cancellation) still logs how long it waited for the state thread, and what the
// state thread did meanwhile when the wait was long enough to name it.
TEST(MtLoop, AnswersGivenOnTheStateThreadLogWhatTheyWaitedOn) {
  LoopLogCapture log;
  HeldSession h;
  ASSERT_NE(h.held, 0);
  h.c.syntax_only = true;
  h.cl.notify("textDocument/didOpen", did_open("file:///w/a.go", "package a\n"));
  const int64_t def =
      h.cl.request("textDocument/definition", Json({{"textDocument", kDoc}, {"position", kPos}}));
  const int64_t refs =
      h.cl.request("textDocument/references", Json({{"textDocument", kDoc},
                                                    {"position", kPos},
                                                    {"context", {{"includeDeclaration", true}}}}));
  h.cl.notify("$/cancelRequest", Json({{"id", refs}}));
  EXPECT_EQ(h.cl.call("qelvish/ping", Json(0))["result"], 0);
  h.gate.open();
  std::optional<Json> r = h.cl.response(def);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["result"], nullptr) << r->dump();
  expect_error(h.cl.response(refs), -32800, "cancelled");
  for (const char* method : {"textDocument/definition", "textDocument/references"})
    EXPECT_TRUE(contains_regex(log.text(), std::string("request ") + method +
                                               ": [0-9]+ ms in all: [0-9]+ ms waiting for "
                                               "the state thread( \\([^)]*\\))?, [0-9]+ ms "
                                               "answering on the state thread"))
        << log.text();
}

// A request that waited for the state thread names in its log line what the state thread was
// doing meanwhile: here the request before it, held inside its synchronisation.
TEST(MtLoop, WaitForTheStateThreadNamesWhatItDid) {
  LoopLogCapture log;
  HeldSession h;
  ASSERT_NE(h.held, 0);
  h.cl.notify("textDocument/didOpen", did_open("file:///w/a.go", "v1"));
  const int64_t sel =
      h.cl.request("textDocument/selectionRange",
                   Json({{"textDocument", kDoc}, {"positions", Json::array({kPos})}}));
  EXPECT_EQ(h.cl.call("qelvish/ping", Json(0))["result"], 0);  // queued now
  std::this_thread::sleep_for(100ms);
  h.gate.open();
  ASSERT_TRUE(h.cl.response(sel));
  ASSERT_TRUE(eventually([&] {
    return contains_regex(log.text(),
                          "request textDocument/selectionRange: [0-9]+ ms in all: [0-9]+ ms "
                          "waiting for the state thread \\(request textDocument/codeLens "
                          "[0-9]+ ms");
  })) << log.text();
}

// While the project is being made off the state thread, a request that needs it waits for it
// without holding the state thread: a later request that reads only the open text is answered
// first, and the waiting one goes on once the project is ready (its log line names what it
// waited for). A request whose document changed while it waited is refused as modified
// content: its position may no longer point where it did.
TEST(MtLoop, RequestsWaitForTheProjectOffTheStateThread) {
  LoopLogCapture log;
  Started st;
  FakeControls& c = st.c;
  LspClient& cl = st.cl;
  ASSERT_TRUE(eventually([&] { return c.rec.count("refresh_editors") == 1; }));
  cl.notify("textDocument/didOpen", did_open("file:///w/a.go", "v1"));
  const Json at = {{"textDocument", kDoc}, {"position", kPos}};
  // A unit of work on the state thread, after which waiting requests that may go on do.
  auto nudge = [&] { cl.notify("workspace/didChangeWatchedFiles", Json({{"changes", {}}})); };

  c.proj_busy = true;
  const int64_t def = cl.request("textDocument/definition", at);
  const int64_t sel =
      cl.request("textDocument/selectionRange",
                 Json({{"textDocument", kDoc}, {"positions", Json::array({kPos})}}));
  ASSERT_TRUE(cl.response(sel));
  EXPECT_EQ(c.rec.count("selection v1"), 1);
  EXPECT_FALSE(cl.response(def, 200ms)) << "answered before the project was ready";
  c.proj_busy = false;
  nudge();
  std::optional<Json> r = cl.response(def);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->contains("error")) << r->dump();
  EXPECT_EQ((*r)["error"]["message"], "bad def") << "the handler's own answer";
  EXPECT_TRUE(eventually([&] {
    return contains_regex(log.text(),
                          "request textDocument/definition: [0-9]+ ms in all: [0-9]+ ms waiting "
                          "for the state thread( \\([^)]*\\))?, [0-9]+ ms waiting for the "
                          "project \\(the fake "
                          "load\\)");
  })) << log.text();

  c.proj_busy = true;
  const int64_t moved = cl.request("textDocument/definition", at);
  cl.notify("textDocument/didChange", did_change("file:///w/a.go", 2, "v2"));
  EXPECT_FALSE(cl.response(moved, 200ms));
  c.proj_busy = false;
  nudge();
  expect_error(cl.response(moved), -32801,
               "the document changed while the request waited for the project");
}

// Edits queued behind a long task are applied one after the other with no settling between
// them; the request behind them synchronises once for all, and the state settles once after.
TEST(MtLoop, QueuedEditsShareOneSyncAndOneSettle) {
  HeldSession h;
  ASSERT_NE(h.held, 0);
  const std::string uri = "file:///w/a.go";
  h.cl.notify("textDocument/didOpen", did_open(uri, "v1"));
  h.cl.notify("textDocument/didChange", did_change(uri, 2, "v2"));
  for (int v = 3; v <= 6; ++v)
    h.cl.notify("textDocument/didChange", did_change(uri, v, "v" + std::to_string(v)));
  auto behind = h.cl.request("textDocument/codeLens", Json({{"textDocument", kDoc}}));
  EXPECT_EQ(h.cl.call("qelvish/ping", Json(0))["result"], 0);  // all of it queued now
  h.gate.open();
  ASSERT_TRUE(h.cl.response(h.held));
  ASSERT_TRUE(h.cl.response(behind));
  ASSERT_TRUE(eventually([&] { return h.c.rec.count("settle") == 1; }));
  // From the opening up to the settling: the edits, the one sync of the request behind them.
  std::vector<std::string> seen;
  bool opened = false;
  for (const std::string& e : h.c.rec.all()) {
    opened = opened || e.starts_with("on_did_open");
    if (opened && (e.starts_with("on_did_change") || e == "sync_proj" || e == "settle"))
      seen.push_back(e);
    if (e == "settle") break;
  }
  const std::string edit = "on_did_change file:///w/a.go";
  EXPECT_EQ(seen, (std::vector<std::string>{edit, edit, edit, edit, edit, "sync_proj", "settle"}))
      << ::testing::PrintToString(h.c.rec.all());
}

// Selection ranges (as formatting) on an open document read its newest text and take their
// snapshot without a sync; on a document that is not open they sync as other requests do.
TEST(MtLoop, SyntaxRequestsReadTheOpenTextWithoutSync) {
  HeldSession h;
  ASSERT_NE(h.held, 0);
  const std::string uri = "file:///w/a.go";
  const Json sel = {{"textDocument", {{"uri", uri}}}, {"positions", Json::array({kPos})}};
  // Queued behind the held sync, so that no idle sync runs between them.
  h.cl.notify("textDocument/didOpen", did_open(uri, "v1"));
  h.cl.notify("textDocument/didChange", did_change(uri, 2, "v2"));
  auto open_sel = h.cl.request("textDocument/selectionRange", sel);
  EXPECT_EQ(h.cl.call("qelvish/ping", Json(0))["result"], 0);
  h.gate.open();
  ASSERT_TRUE(h.cl.response(h.held));
  ASSERT_TRUE(h.cl.response(open_sel));
  EXPECT_EQ(h.c.unsynced_snapshots, 1);
  EXPECT_EQ(h.c.rec.count("selection v2"), 1);

  h.cl.notify("textDocument/didClose", Json({{"textDocument", {{"uri", uri}}}}));
  EXPECT_EQ(h.cl.call("textDocument/selectionRange", sel)["result"], nullptr);
  EXPECT_EQ(h.c.unsynced_snapshots, 1);
  EXPECT_EQ(h.c.rec.count("selection none"), 1);
}

// Formatting an open document holds its check from before the handler runs until the answer is
// sent, also when the handler fails; a document that is not open, and a request that lays
// nothing out, hold nothing.
TEST(MtLoop, FormattingHoldsTheDocumentsCheckUntilItIsAnswered) {
  Started st;
  FakeControls& c = st.c;
  LspClient& cl = st.cl;
  struct Row {
    std::string uri, text;
    bool open, answered_ok;
  };
  const Row rows[] = {
      {"file:///w/a.go", "v1", true, true},
      {"file:///w/b.go", "throw", true, false},
      {"file:///w/c.go", "", false, true},
  };
  for (const Row& r : rows) {
    if (r.open) cl.notify("textDocument/didOpen", did_open(r.uri, r.text));
    Json a = cl.call("textDocument/formatting",
                     Json({{"textDocument", {{"uri", r.uri}}},
                           {"options", {{"tabSize", 8}, {"insertSpaces", false}}}}));
    EXPECT_EQ(a.contains("result"), r.answered_ok) << r.uri << ": " << a.dump();
    const std::string hold = "hold_check " + r.uri, release = "release_check " + r.uri;
    if (!r.open) {
      EXPECT_EQ(c.rec.count(hold), 0) << r.uri;
      continue;
    }
    ASSERT_TRUE(eventually([&] { return c.rec.count(release) == 1; }))
        << r.uri << " " << ::testing::PrintToString(c.rec.all());
    const std::vector<std::string> all = c.rec.all();
    auto at = [&](const std::string& e) { return std::find(all.begin(), all.end(), e); };
    EXPECT_EQ(c.rec.count(hold), 1) << r.uri;
    EXPECT_LT(at(hold), at(release)) << ::testing::PrintToString(all);
    if (r.answered_ok) {
      EXPECT_LT(at(hold), at("format " + r.text)) << ::testing::PrintToString(all);
      EXPECT_LT(at("format " + r.text), at(release)) << ::testing::PrintToString(all);
    }
  }
  const Json sel = {{"textDocument", {{"uri", rows[0].uri}}}, {"positions", Json::array({kPos})}};
  ASSERT_TRUE(cl.call("textDocument/selectionRange", sel).contains("result"));
  EXPECT_EQ(c.rec.count("hold_check " + rows[0].uri), 1);
}

// The layout of a large open document gives the memory it freed back once it answered; a small
// one, and a request that lays nothing out, leave the heaps to the allocator.
TEST(MtLoop, LargeLayoutGivesFreedMemoryBack) {
  static std::atomic<int> trims{0};
  static const bool registered = [] {
    memory::register_cache([] { trims.fetch_add(1); });
    return true;
  }();
  ASSERT_TRUE(registered);
  Started st;
  LspClient& cl = st.cl;
  struct Row {
    std::string uri, method;
    std::size_t size;
    bool trims;
  };
  const Row rows[] = {
      {"file:///w/small.go", "textDocument/formatting", 1000, false},
      {"file:///w/large.go", "textDocument/formatting", kTrimAfterLayoutBytes, true},
      {"file:///w/large.go", "textDocument/selectionRange", kTrimAfterLayoutBytes, false},
  };
  for (const Row& r : rows) {
    cl.notify("textDocument/didOpen", did_open(r.uri, std::string(r.size, 'x')));
    const int before = trims.load();
    const Json params =
        r.method == "textDocument/formatting"
            ? Json({{"textDocument", {{"uri", r.uri}}},
                    {"options", {{"tabSize", 8}, {"insertSpaces", false}}}})
            : Json({{"textDocument", {{"uri", r.uri}}}, {"positions", Json::array({kPos})}});
    ASSERT_TRUE(cl.call(r.method, params).contains("result")) << r.uri;
    if (r.trims)
      EXPECT_TRUE(eventually([&] { return trims.load() > before; })) << r.uri << " " << r.method;
    else
      EXPECT_EQ(trims.load(), before) << r.uri << " " << r.method;
    cl.notify("textDocument/didClose", Json({{"textDocument", {{"uri", r.uri}}}}));
  }
}

TEST(MtLoop, NotificationTasksInTheirOrder) {
  Started st;
  FakeControls& c = st.c;
  LspClient& cl = st.cl;
  cl.notify("workspace/didChangeWorkspaceFolders",
            Json({{"event",
                   {{"added", Json::array({{{"uri", "file:///a"}, {"name", "a"}}})},
                    {"removed", Json::array()}}}}));
  cl.notify("workspace/didChangeWatchedFiles",
            Json({{"changes", Json::array({{{"uri", "file:///a/x.go"}, {"type", 3}},
                                           {{"uri", "file:///a/y.go"}, {"type", 1}}})}}));
  cl.notify(
      "textDocument/didOpen",
      Json({{"textDocument",
             {{"uri", "file:///a/z.go"}, {"languageId", "go"}, {"version", 1}, {"text", "p"}}}}));
  cl.notify("textDocument/didClose", Json({{"textDocument", {{"uri", "file:///a/z.go"}}}}));
  ASSERT_TRUE(cl.notification("textDocument/publishDiagnostics"));
  auto w = work(c.rec);
  std::vector<std::string> tail(w.end() - 9, w.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "set_roots +1 -0", "fs_changed file:///a/x.go", "fs_changed file:///a/y.go",
                      "add_doc file:///a/z.go p", "flush", "on_did_open after store",
                      "rm_doc file:///a/z.go", "flush", "force_sync file:///a/z.go closed"}))
      << ::testing::PrintToString(w);
}

// One handler per document method: the store's work and the core's run in one task, so each
// notification is decoded once and the order does not hang on registration order.
TEST(MtLoop, DocumentMethodsRegisteredOnce) {
  FakeControls c;
  ServerCore core;
  core.make_state = [&c] { return std::make_unique<FakeState>(c); };
  core.install_panic_hook = false;
  lsp::Service svc = build_mt_handlers(false, std::move(core));
  for (const char* m : {"textDocument/didOpen", "textDocument/didChange", "textDocument/didClose"})
    EXPECT_EQ(svc.notification_handler_count(m), 1u) << m;
}

// However the state fails to build, the process ends with status 1 (never a crash).
TEST(MtLoop, StateThatCannotBeBuiltEndsTheProcess) {
  HookReports hook;
  const std::pair<std::string, StateFactory> cases[] = {
      {"throw",
       []() -> std::unique_ptr<ServerState> { throw std::runtime_error("no memory left"); }},
      {"throw-other", []() -> std::unique_ptr<ServerState> { throw 7; }},
      {"none", [] { return std::unique_ptr<ServerState>(); }},
  };
  for (const auto& [name, factory] : cases) {
    auto [mt, rx] = lsp::make_mt_channel<ServerState>();
    int status = -1;
    MtStartRecord rec{mt,
                      lsp::Client::for_tests(lsp::make_channel<lsp::detail::DispatchEvent>().first),
                      std::move(rx), MtLoopTasks{}, factory};
    mt_thread_main(std::move(rec), [&](int s) { status = s; });
    EXPECT_EQ(status, 1) << name;
    EXPECT_TRUE(mt.stopped()) << name;
    EXPECT_EQ(hook.take().size(), 1u) << name << ": reported once";
  }
}

TEST(MtLoop, DescribeFileEvents) {
  std::vector<lsp::FileEvent> ev = {{"file:///a", 1}, {"file:///b", 2}, {"file:///c", 4}};
  EXPECT_EQ(describe_file_events(ev),
            "changes: {\n  kind=CREATED url=file:///a\n  kind=CHANGED url=file:///b\n"
            "  kind=FileChangeType(4) url=file:///c\n}");
}

TEST(MtLoop, DiagnosticsArePublishedOnceForTheTextTheyWereComputedOn) {
  FakeControls c;
  FakeState st(c);
  auto in_flight = std::make_shared<DocEventsInFlight>();
  st.docs().watch_in_flight(in_flight);
  auto [tx, rx] = lsp::make_channel<lsp::detail::DispatchEvent>();
  auto client = lsp::Client::for_tests(tx);
  const std::string uri = "file:///w/d.go";
  auto url = Url::parse_own(uri);
  lsp::Diagnostic d;
  d.message = "m";
  c.proj_version = 3;
  auto open = [&](std::int32_t version) {
    lsp::DidOpenTextDocumentParams p;
    p.textDocument.uri = uri;
    p.textDocument.version = version;
    p.textDocument.text = "package d\n";
    st.docs().apply(st, DocEvent(p));
  };
  auto change = [&](std::int32_t version) {
    lsp::DidChangeTextDocumentParams p;
    p.textDocument.uri = uri;
    p.textDocument.version = version;
    p.contentChanges.push_back({std::nullopt, std::nullopt, "package d\n\n"});
    st.docs().apply(st, DocEvent(p));
  };
  // The version each publication carries, none when nothing was published.
  auto publish = [&](std::vector<lsp::Diagnostic> ds, std::optional<DocStamp> stamp,
                     std::uint64_t proj) -> std::optional<std::int32_t> {
    diagnostics_task(client, std::move(ds), stamp, proj, url)(st);
    auto ev = rx.try_recv();
    if (!ev) return std::nullopt;
    auto* msg = std::get_if<lsp::ClientMsg>(&*ev);
    auto* n = msg ? std::get_if<lsp::ClientNotification>(msg) : nullptr;
    if (!n || n->method != "textDocument/publishDiagnostics" || n->params["uri"] != uri) return -1;
    return n->params["version"].get<std::int32_t>();
  };

  EXPECT_FALSE(publish({d}, DocStamp{7, 1}, 3)) << "a document that is not open";
  open(7);
  const auto first = st.docs().stamp(url);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->version, 7);
  EXPECT_FALSE(publish({d}, first, 2)) << "computed on an older project";
  EXPECT_FALSE(publish({d}, DocStamp{6, first->seq}, 3)) << "another version";
  EXPECT_FALSE(publish({d}, std::nullopt, 3)) << "no text at all";
  EXPECT_EQ(publish({d}, first, 3), 7);
  EXPECT_FALSE(publish({d}, first, 3)) << "the same list for the same text again";
  EXPECT_EQ(publish({}, first, 3), 7) << "a different list for the same text";

  // An editor that sends the same version twice: the older text's results never show.
  change(7);
  EXPECT_FALSE(publish({d}, first, 3)) << "results of the replaced text";
  const auto second = st.docs().stamp(url);
  {
    // A newer text has arrived on the dispatch thread but not reached the store yet.
    auto token = DocEventsInFlight::arrived(in_flight, uri);
    EXPECT_FALSE(publish({d}, second, 3)) << "a newer text is on its way";
  }
  EXPECT_EQ(publish({d}, second, 3), 7);
}

}  // namespace
}  // namespace qelvish::lang_server::testing
