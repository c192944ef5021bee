// The fatal-error hook: telemetry, the message filter and the limit on fatal errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "core/core/base/fatal.hpp"
#include "core/core/base/fatal_hook.hpp"
#include "core/lsp/panic.hpp"
#include "core/lsp/service.hpp"

namespace qelvish::lsp {
namespace {

using namespace std::chrono_literals;

// Checks the fatal-error hook, first in its separate pieces and then installed as a whole. The
// pieces are the filter that lets only known texts into telemetry, the counter that tells when
// errors have come too often, and the backtrace text. The last test joins them on a client that
// stands on a bare channel, so the queued events can be read without a running service. Clock,
// delay and exit come in through the options, which keeps the test process alive when the limit is
// reached.
TEST(Panic, MessageMember) {
  std::vector<std::string> known = {"lsp: already initialized", "docs: version mismatch: opened"};
  struct Case {
    const char* text;
    Json expect;
  };
  const Case cases[] = {
      {"lsp: already initialized", Json("Prefix: \"lsp: already initialized\"")},
      {"lsp: already initialized and more", Json("Prefix: \"lsp: already initialized\"")},
      {"docs: version mismatch: opened", Json("Prefix: \"docs: version mismatch: opened\"")},
      {"lsp: already", Json(nullptr)},
      {"something else", Json(nullptr)},
  };
  for (const auto& c : cases) EXPECT_EQ(panic_message_member(c.text, known), c.expect) << c.text;
}

TEST(Panic, CounterEndsAtTheTwentiethWithinTheWindow) {
  {
    PanicCounter c;
    for (int i = 0; i < 19; ++i) EXPECT_FALSE(c.record(static_cast<uint64_t>(i))) << i;
    // Seconds 0 to 18 made nineteen records, so this one is the twentieth. The result is true for
    // that one call and false again afterwards, so a caller acts on it once.
    EXPECT_TRUE(c.record(19));
    EXPECT_FALSE(c.record(20));  // only the twentieth
  }
  {
    PanicCounter c;  // spaced more than 600 s apart: never
    for (uint64_t i = 0; i < 40; ++i) EXPECT_FALSE(c.record(601 * (i + 1)));
  }
  {
    PanicCounter c;  // exactly 600 s apart still counts
    bool ended = false;
    // Twenty records span 19 * 600 = 11400 s, so the window is measured between neighbouring
    // errors and not from the first one.
    for (uint64_t i = 0; i < 20; ++i) ended = c.record(600 * i);
    EXPECT_TRUE(ended);
  }
}

TEST(Panic, BacktraceFollowsTheEnvironment) {
  ::unsetenv("ZORVANTIC_BACKTRACE");
  EXPECT_EQ(capture_backtrace(), "<disabled>");
  ::setenv("ZORVANTIC_BACKTRACE", "1", 1);
  EXPECT_TRUE(capture_backtrace().starts_with("Backtrace ["));
  ::unsetenv("ZORVANTIC_BACKTRACE");
}

TEST(Panic, HookReportsAndEndsAfterTwenty) {
  auto [tx, rx] = make_channel<detail::DispatchEvent>();
  Client client = Client::for_tests(tx);
  auto previous_calls = std::make_shared<std::atomic<int>>(0);
  // The counting hook goes in first, so the hook installed later finds it as its predecessor and
  // has to pass each error on to it.
  core::FatalHook outer =
      core::set_fatal_hook([previous_calls](std::string_view) { ++*previous_calls; });
  auto exited = std::make_shared<std::promise<int>>();
  PanicHookOptions opts;
  // A promise takes only one value, so a second exit call would throw here.
  opts.exit_fn = [exited](int code) { exited->set_value(code); };
  opts.exit_delay = 10ms;
  // The clock stands still, which puts all twenty errors inside one window.
  opts.now_seconds = [] { return uint64_t{0}; };
  install_panic_hook(client, {"lsp: already initialized"}, opts);

  // The trailing "!" is not part of the known text, and the telemetry message below ends without
  // it.
  EXPECT_THROW(core::fatal("lsp: already initialized!"), core::FatalError);
  auto ev = rx.try_recv();
  ASSERT_TRUE(ev);
  auto& n = std::get<ClientNotification>(std::get<ClientMsg>(*ev));
  EXPECT_EQ(n.method, "telemetry/event");
  EXPECT_EQ(n.params["event"], "error.panic");
  EXPECT_EQ(n.params["data"]["message"], "Prefix: \"lsp: already initialized\"");
  EXPECT_EQ(n.params["data"]["trace"], "<disabled>");
  EXPECT_EQ(previous_calls->load(), 1);

  for (int i = 2; i <= 20; ++i) EXPECT_THROW(core::fatal("other"), core::FatalError);
  std::vector<std::string> events;
  while (auto e = rx.try_recv()) {
    auto& m = std::get<ClientNotification>(std::get<ClientMsg>(*e));
    events.push_back(m.params["event"].get<std::string>());
    if (events.back() == "error.panic") {
      EXPECT_TRUE(m.params["data"]["message"].is_null());
    } else {
      EXPECT_TRUE(m.params["data"].is_null());
    }
  }
  // One panic event was taken above. The loop adds nineteen more, and the exit event makes 19 + 1
  // = 20.
  ASSERT_EQ(events.size(), 20u);
  EXPECT_EQ(events.back(), "system.ls.exit.error");
  auto f = exited->get_future();
  ASSERT_EQ(f.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(f.get(), 1);
  core::set_fatal_hook(std::move(outer));
}

}  // namespace
}  // namespace qelvish::lsp
