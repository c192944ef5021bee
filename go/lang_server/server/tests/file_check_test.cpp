// The open-file check job: its diagnostics go to the state thread, a failing checker publishes
// nothing, and a check slower than the limit is reported as "log.slow.check". The state
// publishes a check that finishes after edits inside another file's function bodies, and checks
// a file again when its package's declarations changed meanwhile, and stops a check of a text
// that was edited again. On the first load of many packages, an open file is checked while the
// packages it does not read still build.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "core/core/base/fatal.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/lang_server/handlers/tests/handler_fixture.hpp"
#include "go/lang_server/server/diags/file_check.hpp"
#include "go/lang_server/server/state/state.hpp"
#include "go/query/file_at.hpp"
#include "go/ty/stubbuild/stub_build.hpp"

namespace qelvish::go_ls {
namespace {

using namespace std::chrono_literals;

std::vector<lsp::Diagnostic> one_finding() {
  lsp::Diagnostic d;
  d.message = "found";
  return {d};
}

// A package of one file, a.go, and its URL.
struct OneFile {
  testing::MemProj fx;
  url::Url url = url::Url::parse_own(testing::file_uri("example.com/a", "a.go"));
  OneFile() { fx.add("example.com/a", {{"a.go", "package a\n"}}); }

  // Runs one check job of a.go: whether it published, and the telemetry events it sent.
  struct Run {
    bool published = false;
    std::vector<std::string> events;
  };
  Run check(const FileChecks& checks, std::uint64_t slow_ms, const CheckStop& stop = {},
            const std::function<void()>& pause = {}) {
    testing::Telemetry tel;
    auto [mt, rx] = lsp::make_mt_channel<lang_server::ServerState>();
    const go_proj::GoProjSnapshot snap = fx.snap();
    auto at = go_query::get_go_file(snap, url);
    EXPECT_TRUE(at);
    if (!at) return {};
    run_file_check_job(tel.client(), mt, checks, snap, at->pack, at->file, url,
                       lang_server::DocStamp{3, 1}, 0, slow_ms, stop, pause);
    return {rx.try_recv().has_value(), tel.events()};
  }
};

// Takes `delay`, then finds one problem, or fails as a broken invariant.
class TimedChecks final : public FileChecks {
 public:
  TimedChecks(std::chrono::milliseconds delay, bool fail) : delay_(delay), fail_(fail) {}
  std::vector<lsp::Diagnostic> check(const GoProjSnapshot&, const GoPack&, const GoFile&,
                                     std::optional<std::int32_t>, const CheckStop&) const override {
    std::this_thread::sleep_for(delay_);
    if (fail_) core::fatal("checker: broken");
    return one_finding();
  }

 private:
  std::chrono::milliseconds delay_;
  bool fail_;
};

// Runs the tasks the state thread would until `deadline` (which `on_published` may move),
// calling `each` first on every round when given, and hands every diagnostics publication of
// `uri` to `on_published`; stops once that returns true.
template <class MtRx, class EditorRx>
void run_state_tasks(lang_server::ServerState& st, MtRx& rx, EditorRx& editor,
                     const std::string& uri, std::chrono::steady_clock::time_point& deadline,
                     const std::function<bool(const lsp::Json& params)>& on_published,
                     const std::function<void()>& each = {}) {
  while (std::chrono::steady_clock::now() < deadline) {
    if (each) each();
    std::optional<lang_server::MtMsg> msg;
    if (rx.recv_for(20ms, msg) == lsp::RecvStatus::Value)
      if (auto* task = std::get_if<lang_server::MtTask>(&*msg)) (*task)(st);
    while (auto ev = editor.try_recv()) {
      auto* m = std::get_if<lsp::ClientMsg>(&*ev);
      auto* n = m ? std::get_if<lsp::ClientNotification>(m) : nullptr;
      if (n && n->method == "textDocument/publishDiagnostics" && n->params["uri"] == uri &&
          on_published(n->params))
        return;
    }
  }
}

TEST(FileCheckJob, PublishesAndReportsSlowChecks) {
  OneFile one;
  struct Case {
    const char* name;
    std::chrono::milliseconds delay;
    std::uint64_t slow_ms;
    bool fail;
    bool published;
    bool reported;
  } const cases[] = {
      {"quick", 0ms, 1000, false, true, false},
      {"slower than the limit", 40ms, 20, false, true, true},
      {"failing and slow", 40ms, 20, true, false, true},
      {"failing", 0ms, 1000, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OneFile::Run run = one.check(TimedChecks(c.delay, c.fail), c.slow_ms);
    EXPECT_EQ(run.published, c.published);
    const std::vector<std::string>& events = run.events;
    if (!c.reported) {
      EXPECT_TRUE(events.empty()) << events.front();
      continue;
    }
    ASSERT_EQ(events.size(), 1u);
    const std::string head = "log.slow.check: {\"ms\":";
    ASSERT_EQ(events[0].rfind(head, 0), 0u) << events[0];
    const auto ms = std::stoull(events[0].substr(head.size()));
    EXPECT_GE(ms, 40u);
    EXPECT_LT(ms, 10'000u);
  }
}

// Asks the stop test `asks` times, then finds one problem unless it was told to stop.
class AskingChecks final : public FileChecks {
 public:
  explicit AskingChecks(int asks) : asks_(asks) {}
  std::vector<lsp::Diagnostic> check(const GoProjSnapshot&, const GoPack&, const GoFile&,
                                     std::optional<std::int32_t>,
                                     const CheckStop& stop) const override {
    for (int i = 0; i < asks_; ++i)
      if (stop && stop()) return {};
    return one_finding();
  }

 private:
  int asks_;
};

// The pause waits only where the check itself asks whether to stop, while the check is still
// wanted; the test before publishing never waits, and a superseded check publishes nothing.
TEST(FileCheckJob, PausesOnlyWhereTheCheckAsks) {
  OneFile one;
  struct Case {
    const char* name;
    int asks;
    int superseded_after;  // pauses after which the check is superseded; -1: never
    int pauses;
    bool published;
  } const cases[] = {
      {"never asks", 0, -1, 0, true},
      {"asks three times", 3, -1, 3, true},
      {"superseded during the second pause", 3, 2, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int pauses = 0;
    const OneFile::Run run = one.check(
        AskingChecks(c.asks), kSlowCheckMs,
        [&] { return c.superseded_after >= 0 && pauses >= c.superseded_after; }, [&] { ++pauses; });
    EXPECT_EQ(pauses, c.pauses);
    EXPECT_EQ(run.published, c.published);
  }
}

// The publish task waits behind the state thread's work; meanwhile the version the check ran on
// must be collectable, or the trees of the files a later edit replaced stay alive with it.
TEST(FileCheckJob, QueuedPublicationPinsNoVersion) {
  OneFile one;
  testing::MemProj& fx = one.fx;
  const url::Url& url = one.url;
  testing::Telemetry tel;
  auto [mt, rx] = lsp::make_mt_channel<lang_server::ServerState>();
  go_proj::GoProjSnapshot snap = fx.snap();
  const vdata::Version checked = snap.version();
  auto at = go_query::get_go_file(snap, url);
  ASSERT_TRUE(at);
  run_file_check_job(tel.client(), mt, TimedChecks(0ms, false), std::move(snap), at->pack, at->file,
                     url, lang_server::DocStamp{3, 1}, 0);
  { auto w = fx.vd.begin_write(); }
  (void)fx.vd.gc();
  const std::vector<vdata::Version> live = fx.vd.live_versions();
  EXPECT_EQ(std::find(live.begin(), live.end(), checked), live.end())
      << "the queued publication still pins " << vdata::version_debug(checked);
  EXPECT_TRUE(rx.try_recv().has_value()) << "the diagnostics are still published";
}

// Checks of files named `held` wait until the gate opens (a minute at most); each result names
// its file and the check's number, counted per file name.
class GatedChecks final : public FileChecks {
 public:
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> held_checks{0};
    std::atomic<int> other_checks{0};
  };
  GatedChecks(std::shared_ptr<Gate> gate, std::string held)
      : gate_(std::move(gate)), held_(std::move(held)) {}
  std::vector<lsp::Diagnostic> check(const GoProjSnapshot&, const GoPack&, const GoFile& file,
                                     std::optional<std::int32_t>, const CheckStop&) const override {
    const std::string name = file.url().last_segment();
    int n = 0;
    if (name == held_) {
      n = ++gate_->held_checks;
      std::unique_lock lk(gate_->mu);
      gate_->cv.wait_for(lk, std::chrono::minutes(1), [&] { return gate_->open; });
    } else {
      n = ++gate_->other_checks;
    }
    lsp::Diagnostic d;
    d.message = name + " check " + std::to_string(n);
    return {d};
  }

 private:
  std::shared_ptr<Gate> gate_;
  std::string held_;
};

TEST(OpenFileChecks, CheckFinishingAfterAnotherFilesEditIsPublishedWhenStillCurrent) {
  struct Case {
    const char* name;
    const char* a_go_after;  // a.go's text after the edit made while b.go's check runs
    const char* published;   // the message b.go's publication carries
    int b_checks;            // checks of b.go run in all
  } const cases[] = {
      {"an edit inside a function body", "package m\n\nfunc A() int {\n\treturn 2\n}\n",
       "b.go check 1", 1},
      {"a new declaration", "package m\n\nfunc A() int {\n\treturn 1\n}\n\nfunc C() {}\n",
       "b.go check 2", 2},
  };
  const std::string a_go = "package m\n\nfunc A() int {\n\treturn 1\n}\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path dir =
        std::filesystem::canonical(std::filesystem::temp_directory_path()) /
        ("check_publish_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, const std::string& text) {
      std::ofstream(dir / name) << text;
    };
    write("go.mod", "module example.com/m\n\ngo 1.21\n");
    write("a.go", a_go);
    write("b.go", "package m\n\nfunc B() int { return A() }\n");
    auto uri = [&](const char* name) { return "file://" + (dir / name).string(); };

    auto gate = std::make_shared<GatedChecks::Gate>();
    GoLsStateOptions opts;
    opts.make_checks = [gate](const go_config::GoLsConfig&) -> FileChecksPtr {
      return std::make_shared<GatedChecks>(gate, "b.go");
    };
    opts.workers = 3;
    std::unique_ptr<lang_server::ServerState> st = make_go_ls_state(std::move(opts));
    auto [tx, editor] = lsp::make_channel<lsp::detail::DispatchEvent>();
    const lsp::Client client = lsp::Client::for_tests(std::move(tx));
    auto [mt, rx] = lsp::make_mt_channel<lang_server::ServerState>();
    auto open_gate = [&] {
      std::lock_guard lk(gate->mu);
      gate->open = true;
      gate->cv.notify_all();
    };
    // What the state thread does after document events: once the project took them (the
    // synchronisation runs on a thread of its own; waited for here), settle, then refresh the
    // editors once the project moved.
    auto settle = [&] {
      st->sync_proj();
      st->settle(mt, client);
      st->refresh_editors(mt, client);
    };

    st->set_roots({url::Url::parse_own("file://" + dir.string())}, {});
    st->sync_proj();
    for (const char* name : {"a.go", "b.go"}) {
      lsp::DidOpenTextDocumentParams p;
      p.textDocument.uri = uri(name);
      p.textDocument.languageId = "go";
      p.textDocument.version = 1;
      p.textDocument.text =
          name == std::string("a.go") ? a_go : "package m\n\nfunc B() int { return A() }\n";
      st->docs().apply(*st, lang_server::DocEvent(p));
      st->on_did_open(mt, client, p);
    }
    settle();
    // b.go's first check is running (held) when a.go changes.
    for (int i = 0; i < 1000 && gate->held_checks == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(gate->held_checks, 1);
    {
      lsp::DidChangeTextDocumentParams p;
      p.textDocument.uri = uri("a.go");
      p.textDocument.version = 2;
      p.contentChanges.push_back({std::nullopt, std::nullopt, c.a_go_after});
      st->docs().apply(*st, lang_server::DocEvent(p));
      st->on_did_change(mt, client, url::Url::parse_own(uri("a.go")));
    }
    settle();
    open_gate();

    // Runs the publish tasks as the state thread would until b.go's diagnostics are published.
    std::optional<std::string> published;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    run_state_tasks(*st, rx, editor, uri("b.go"), deadline, [&](const lsp::Json& params) {
      published = params["diagnostics"][0]["message"].get<std::string>();
      return true;
    });
    EXPECT_EQ(published.value_or("nothing"), c.published);
    EXPECT_EQ(gate->held_checks, c.b_checks);
    mt.send_stop();
    st.reset();
    std::filesystem::remove_all(dir);
  }
}

// Checks that last until the gate opens (a minute at most) or until their stop test says so;
// a stopped check returns a list that must never be published.
class StoppableChecks final : public FileChecks {
 public:
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> started{0};
    std::atomic<int> stopped{0};
  };
  explicit StoppableChecks(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  std::vector<lsp::Diagnostic> check(const GoProjSnapshot&, const GoPack&, const GoFile&,
                                     std::optional<std::int32_t> version,
                                     const CheckStop& stop) const override {
    ++gate_->started;
    lsp::Diagnostic d;
    d.message = "checked version " + std::to_string(version.value_or(0));
    std::unique_lock lk(gate_->mu);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
      if (stop && stop()) {
        ++gate_->stopped;
        d.message = "partial";
        return {d};
      }
      if (gate_->open || std::chrono::steady_clock::now() >= deadline) return {d};
      gate_->cv.wait_for(lk, 5ms);
    }
  }

 private:
  std::shared_ptr<Gate> gate_;
};

// Edits arrive while a slow check runs: the check of the older text stops without waiting for
// its end, and the newest text's diagnostics are published once, whether the newer check was
// already scheduled when the older one noticed or only later, when the state settled.
TEST(OpenFileChecks, EditStopsTheCheckOfTheOlderText) {
  struct Case {
    const char* name;
    bool settle_each_edit;  // the state settles (schedules a check) after every edit
  } const cases[] = {
      {"a newer check scheduled after each edit", true},
      {"edits before the newer check is scheduled", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path dir =
        std::filesystem::canonical(std::filesystem::temp_directory_path()) /
        ("check_stop_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "go.mod") << "module example.com/m\n\ngo 1.21\n";
    std::ofstream(dir / "a.go") << "package m\n";
    const std::string uri = "file://" + (dir / "a.go").string();

    auto gate = std::make_shared<StoppableChecks::Gate>();
    GoLsStateOptions opts;
    opts.make_checks = [gate](const go_config::GoLsConfig&) -> FileChecksPtr {
      return std::make_shared<StoppableChecks>(gate);
    };
    opts.workers = 3;
    std::unique_ptr<lang_server::ServerState> st = make_go_ls_state(std::move(opts));
    auto [tx, editor] = lsp::make_channel<lsp::detail::DispatchEvent>();
    const lsp::Client client = lsp::Client::for_tests(std::move(tx));
    auto [mt, rx] = lsp::make_mt_channel<lang_server::ServerState>();
    auto settle = [&] {
      st->sync_proj();
      st->settle(mt, client);
      st->refresh_editors(mt, client);
    };
    auto wait_for = [](auto done) {
      for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(10ms);
      return done();
    };

    st->set_roots({url::Url::parse_own("file://" + dir.string())}, {});
    st->sync_proj();
    {
      lsp::DidOpenTextDocumentParams p;
      p.textDocument.uri = uri;
      p.textDocument.languageId = "go";
      p.textDocument.version = 1;
      p.textDocument.text = "package m\n";
      st->docs().apply(*st, lang_server::DocEvent(p));
      st->on_did_open(mt, client, p);
    }
    settle();
    ASSERT_TRUE(wait_for([&] { return gate->started == 1; }));
    constexpr int kLast = 4;
    for (int version = 2; version <= kLast; ++version) {
      lsp::DidChangeTextDocumentParams p;
      p.textDocument.uri = uri;
      p.textDocument.version = version;
      p.contentChanges.push_back(
          {std::nullopt, std::nullopt, "package m\n\nvar v = " + std::to_string(version) + "\n"});
      st->docs().apply(*st, lang_server::DocEvent(p));
      st->on_did_change(mt, client, url::Url::parse_own(uri));
      if (c.settle_each_edit) settle();
    }
    // The check of the first text stops while the gate is still shut.
    EXPECT_TRUE(wait_for([&] { return gate->stopped >= 1; }));
    if (!c.settle_each_edit) settle();
    EXPECT_TRUE(wait_for([&] { return gate->started - gate->stopped == 1; }))
        << gate->started << " started, " << gate->stopped << " stopped";
    {
      std::lock_guard lk(gate->mu);
      gate->open = true;
      gate->cv.notify_all();
    }

    // Runs the publish tasks as the state thread would, until a while after the first
    // publication, and keeps every publication of the file.
    std::vector<std::string> published;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    run_state_tasks(*st, rx, editor, uri, deadline, [&](const lsp::Json& params) {
      published.push_back(params["diagnostics"][0]["message"].get<std::string>() + " @" +
                          params["version"].dump());
      deadline = std::min(deadline, std::chrono::steady_clock::now() + 300ms);
      return false;
    });
    EXPECT_EQ(published, std::vector<std::string>{"checked version 4 @4"});
    EXPECT_EQ(gate->started - gate->stopped, 1);
    mt.send_stop();
    st.reset();
    std::filesystem::remove_all(dir);
  }
}

// On the first load of a workspace of many packages, an open document whose package imports
// none of the packages still building is checked and published while they build: here one of
// them is held until the document's diagnostics came.
TEST(OpenFileChecks, OpenDocumentIsCheckedWhileTheOtherPackagesBuild) {
  const std::filesystem::path dir =
      std::filesystem::canonical(std::filesystem::temp_directory_path()) /
      ("check_first_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  auto write = [&](const std::string& rel, const std::string& text) {
    std::filesystem::create_directories((dir / rel).parent_path());
    std::ofstream(dir / rel) << text;
  };
  write("go.mod", "module example.com/m\n\ngo 1.21\n");
  const std::string a_go = "package m\n\nimport \"example.com/m/q\"\n\nvar A = q.Q\n";
  write("a.go", a_go);
  write("q/q.go", "package q\n\nconst Q = 1\n");
  write("held/held.go", "package held\n\nconst H = 1\n");
  for (int i = 0; i < 70; ++i)
    write("p" + std::to_string(i) + "/p.go",
          "package p" + std::to_string(i) + "\n\nimport _ \"example.com/m/held\"\n");
  const std::string uri = "file://" + (dir / "a.go").string();

  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    std::atomic<bool> entered{false};
  };
  auto gate = std::make_shared<Gate>();
  auto open_gate = [&] {
    std::lock_guard lk(gate->mu);
    gate->open = true;
    gate->cv.notify_all();
  };
  GoLsStateOptions opts;
  opts.make_checks = [](const go_config::GoLsConfig&) -> FileChecksPtr {
    return std::make_shared<TimedChecks>(0ms, false);
  };
  opts.workers = 2;
  opts.build_stub = [gate](const go_proj::GoPack& p, const go_ty::StubProvider& provider) {
    if (p.pid().path == "example.com/m/held") {
      gate->entered = true;
      std::unique_lock lk(gate->mu);
      gate->cv.wait_for(lk, std::chrono::minutes(1), [&] { return gate->open; });
    }
    return go_ty::build_frozen_stub(p, provider);
  };
  std::unique_ptr<lang_server::ServerState> st = make_go_ls_state(std::move(opts));
  auto [tx, editor] = lsp::make_channel<lsp::detail::DispatchEvent>();
  const lsp::Client client = lsp::Client::for_tests(std::move(tx));
  auto [mt, rx] = lsp::make_mt_channel<lang_server::ServerState>();
  st->attach_mt(mt);
  st->set_roots({url::Url::parse_own("file://" + dir.string())}, {});
  // The first synchronisation starts, as after `initialized`; the document opens meanwhile.
  (void)st->try_sync_proj();
  {
    lsp::DidOpenTextDocumentParams p;
    p.textDocument.uri = uri;
    p.textDocument.languageId = "go";
    p.textDocument.version = 1;
    p.textDocument.text = a_go;
    st->docs().apply(*st, lang_server::DocEvent(p));
    st->on_did_open(mt, client, p);
  }
  // The state thread's loop: its tasks, and settling whenever the state is unsettled.
  bool published = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  run_state_tasks(
      *st, rx, editor, uri, deadline, [&](const lsp::Json&) { return published = true; },
      [&] {
        if (st->unsettled()) st->settle(mt, client);
      });
  const bool held = gate->entered && !gate->open;
  open_gate();
  EXPECT_TRUE(published);
  EXPECT_TRUE(held) << "the held package's build had not begun or was let go";
  mt.send_stop();
  st.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qelvish::go_ls
