// The open-file check job: its diagnostics go to the state thread, a failing checker publishes
// nothing, and a check slower than the limit is reported as "log.slow.check".

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/core/base/fatal.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/lang_server/handlers/tests/handler_fixture.hpp"
#include "go/lang_server/server/diags/file_check.hpp"
#include "go/query/file_at.hpp"

namespace qelvish::go_ls {
namespace {

using namespace std::chrono_literals;

// Takes `delay`, then finds one problem, or fails as a broken invariant.
class TimedChecks final : public FileChecks {
 public:
  TimedChecks(std::chrono::milliseconds delay, bool fail) : delay_(delay), fail_(fail) {}
  std::vector<lsp::Diagnostic> check(const GoProjSnapshot&, const GoPack&, const GoFile&,
                                     std::optional<std::int32_t>) const override {
    std::this_thread::sleep_for(delay_);
    if (fail_) core::fatal("checker: broken");
    lsp::Diagnostic d;
    d.message = "found";
    return {d};
  }

 private:
  std::chrono::milliseconds delay_;
  bool fail_;
};

TEST(FileCheckJob, PublishesAndReportsSlowChecks) {
  testing::MemProj fx;
  fx.add("example.com/a", {{"a.go", "package a\n"}});
  const url::Url url = url::Url::parse_own(testing::file_uri("example.com/a", "a.go"));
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
    testing::Telemetry tel;
    auto [mt, rx] = lsp::make_mt_channel<lang_server::ServerState>();
    const go_proj::GoProjSnapshot snap = fx.snap();
    auto at = go_query::get_go_file(snap, url);
    ASSERT_TRUE(at);
    run_file_check_job(tel.client(), mt, TimedChecks(c.delay, c.fail), snap, at->pack, at->file,
                       url, lang_server::DocStamp{3, 1}, c.slow_ms);
    EXPECT_EQ(rx.try_recv().has_value(), c.published);
    const std::vector<std::string> events = tel.events();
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

// The publish task waits behind the state thread's work; meanwhile the version the check ran on
// must be collectable, or the trees of the files a later edit replaced stay alive with it.
TEST(FileCheckJob, QueuedPublicationPinsNoVersion) {
  testing::MemProj fx;
  fx.add("example.com/a", {{"a.go", "package a\n"}});
  const url::Url url = url::Url::parse_own(testing::file_uri("example.com/a", "a.go"));
  testing::Telemetry tel;
  auto [mt, rx] = lsp::make_mt_channel<lang_server::ServerState>();
  go_proj::GoProjSnapshot snap = fx.snap();
  const vdata::Version checked = snap.version();
  auto at = go_query::get_go_file(snap, url);
  ASSERT_TRUE(at);
  run_file_check_job(tel.client(), mt, TimedChecks(0ms, false), std::move(snap), at->pack, at->file,
                     url, lang_server::DocStamp{3, 1});
  { auto w = fx.vd.begin_write(); }
  (void)fx.vd.gc();
  const std::vector<vdata::Version> live = fx.vd.live_versions();
  EXPECT_EQ(std::find(live.begin(), live.end(), checked), live.end())
      << "the queued publication still pins " << vdata::version_debug(checked);
  EXPECT_TRUE(rx.try_recv().has_value()) << "the diagnostics are still published";
}

}  // namespace
}  // namespace qelvish::go_ls
