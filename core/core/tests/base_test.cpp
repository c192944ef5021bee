#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/core/base/common_ends.hpp"
#include "core/core/base/fatal.hpp"
#include "core/core/base/fatal_hook.hpp"
#include "core/core/base/fn_ref.hpp"
#include "core/core/base/guard.hpp"
#include "core/core/base/log.hpp"
#include "core/core/base/memory.hpp"
#include "core/core/base/shared_fn.hpp"

using namespace qelvish;

TEST(Fatal, RunsHookThenThrows) {
  std::string seen;
  auto old = core::set_fatal_hook([&](std::string_view m) { seen = m; });
  EXPECT_THROW(core::fatal("raw_model: bad"), core::FatalError);
  EXPECT_EQ(seen, "raw_model: bad");
  try {
    core::fatalf("x: {}", 3);
  } catch (const core::FatalError& e) {
    EXPECT_STREQ(e.what(), "x: 3");
  }
  core::set_fatal_hook(std::move(old));
}

TEST(Fatal, HookThatFailsDoesNotRecurse) {
  int calls = 0;
  auto old = core::set_fatal_hook([&](std::string_view) {
    ++calls;
    core::fatal("inner");
  });
  EXPECT_THROW(core::fatal("outer"), core::FatalError);
  EXPECT_EQ(calls, 1);
  core::set_fatal_hook(std::move(old));
}

// Inside a containment scope a failure still throws but reaches no hook; the state travels to
// work handed to another thread, and a task runs with its own state whatever the thread had.
TEST(Fatal, ContainedFailuresSkipTheHook) {
  int calls = 0;
  auto old = core::set_fatal_hook([&](std::string_view) { ++calls; });
  {
    core::ContainScope scope;
    EXPECT_THROW(core::fatal("contained"), core::FatalError);
    core::report_failure("contained too");
    bool seen = false;
    std::thread t([&] {
      core::ContainScope::inherit(true, [&] { seen = core::ContainScope::active(); });
      EXPECT_FALSE(core::ContainScope::active());
    });
    t.join();
    EXPECT_TRUE(seen);
    core::ContainScope::inherit(false,
                                [&] { EXPECT_THROW(core::fatal("counted"), core::FatalError); });
    EXPECT_TRUE(core::ContainScope::active());
  }
  EXPECT_EQ(calls, 1);  // only the failure of the uncontained task
  EXPECT_FALSE(core::ContainScope::active());
  EXPECT_THROW(core::fatal("outside"), core::FatalError);
  EXPECT_EQ(calls, 2);
  core::set_fatal_hook(std::move(old));
}

struct NotAnException {};

// Each kind of failure is reported through the hook exactly once and handed to on_failure once.
TEST(Guard, EveryFailureIsReportedOnceAndHandedOn) {
  struct Case {
    std::function<void()> body;
    core::Failure::Kind kind;
    std::string message;
    std::vector<std::string> reports;
  };
  const Case cases[] = {
      {[] { core::fatal("x: broken"); }, core::Failure::Fatal, "x: broken", {"x: broken"}},
      {[] { throw std::out_of_range("idx"); },
       core::Failure::Exception,
       "idx",
       {"task failed: idx"}},
      {[] { throw NotAnException{}; },
       core::Failure::Unknown,
       "unknown exception",
       {"task failed: unknown exception"}},
      {[] { throw 42; },
       core::Failure::Unknown,
       "unknown exception",
       {"task failed: unknown exception"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> reports;
    auto old = core::set_fatal_hook([&](std::string_view m) { reports.emplace_back(m); });
    std::vector<core::Failure> seen;
    const bool ok =
        core::run_guarded("task", c.body, [&](const core::Failure& f) { seen.push_back(f); });
    core::set_fatal_hook(std::move(old));
    EXPECT_FALSE(ok) << c.message;
    ASSERT_EQ(seen.size(), 1u) << c.message;
    EXPECT_EQ(seen[0].kind, c.kind) << c.message;
    EXPECT_EQ(seen[0].message, c.message);
    EXPECT_EQ(reports, c.reports);
  }
}

TEST(Guard, SuccessAndFailingFailureHandlers) {
  std::vector<std::string> reports;
  auto old = core::set_fatal_hook([&](std::string_view m) { reports.emplace_back(m); });
  int failures = 0;
  EXPECT_TRUE(core::run_guarded(
      "job", [] {}, [&](const core::Failure&) { ++failures; }));
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(reports.empty());
  // A handler that fails itself is contained and reported too: nothing leaves the guard.
  EXPECT_FALSE(core::run_guarded(
      "job", [] { throw std::runtime_error("first"); },
      [](const core::Failure&) { throw std::runtime_error("second"); }));
  EXPECT_EQ(reports, (std::vector<std::string>{"job failed: first", "job failed: second"}));
  core::set_fatal_hook(std::move(old));
}

TEST(Log, LevelDirectives) {
  using L = log::Level;
  struct Case {
    const char* dirs;
    const char* target;
    L want;
  } cases[] = {
      {"", "a", L::info},
      {"debug", "qelvish_lsp::raw", L::debug},
      {"qelvish_lsp::raw=debug,warn", "qelvish_lsp::raw", L::debug},
      {"qelvish_lsp::raw=debug,warn", "qelvish_vdata::core", L::warn},
      {"qelvish_lsp=trace,qelvish_lsp::raw=error", "qelvish_lsp::raw", L::err},
      {"qelvish_lsp=trace", "qelvish_lsp::service", L::trace},
      {"qelvish_lsp=trace", "qelvish_lspx", L::info},
      {"bogus, qelvish_a = off", "qelvish_a", L::off},
      {"x=nonsense,error", "x", L::err},
  };
  for (auto& c : cases)
    EXPECT_EQ(log::level_for(c.dirs, c.target), c.want) << c.dirs << " / " << c.target;
}

namespace fmt_probe {
struct Id {
  int v;
};
std::string format_as(const Id& id) {
  return "Id(" + std::to_string(id.v) + ")";
}
struct Counted {
  int* n;
};
std::string format_as(const Counted& c) {
  ++*c.n;
  return "counted";
}
}  // namespace fmt_probe

TEST(TextFormat, FieldsSpecsAndArguments) {
  const std::string owned = "str";
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {core::format("plain"), "plain"},
      {core::format("{} and {}", 1, owned), "1 and str"},
      {core::format("{{}} {{{}}}", 'c'), "{} {c}"},
      {core::format("Any {{ .. }}"), "Any { .. }"},
      {core::format("{} {} {} {}", true, -7, 18446744073709551615ull, 1.5),
       "true -7 18446744073709551615 1.5"},
      {core::format("{:x} {:#x} {:X} {:04x} {:5}|", 255, 255u, 255, 10, "ab"),
       "ff 0xff FF 000a    ab|"},
      {core::format("{:#x}", -255), "-0xff"},
      {core::format("{:?}", std::string_view("a\"b\n\x01")), "\"a\\\"b\\n\\u{1}\""},
      {core::format("{}", fmt_probe::Id{4}), "Id(4)"},
      // Fields without an argument and specs it does not read stay as written.
      {core::format("{} {}", 1), "1 {}"},
      {core::format("{:>9} {}", 1, 2), "{:>9} 1"},
      {core::format("{ unclosed", 1), "{ unclosed"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_EQ(core::make_error("lsp: {} of {}", 2, "x").message, "lsp: 2 of x");
}

TEST(Log, MessagesAreBuiltOnlyWhenTheLevelLetsThemThrough) {
  auto lg = log::get("qelvish_test::text");
  lg->set_level(log::Level::warn);
  int built = 0;
  fmt_probe::Counted probe{&built};
  lg->info("{}", probe);
  EXPECT_EQ(built, 0);
  lg->warn("{}", probe);
  EXPECT_EQ(built, 1);
  EXPECT_EQ(lg->level(), log::Level::warn);
}

TEST(Log, ClipKeepsAHeadOfWholeCharacters) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  struct Case {
    std::string text;
    std::size_t limit;
    std::string want;
  } const cases[] = {
      {"short", 5, "short"},
      {"longer", 3, "lon ... (6 bytes in all)"},
      {"a" + euro + "b", 2, "a ... (5 bytes in all)"},  // never half a character
      {euro + euro, 3, euro + " ... (6 bytes in all)"},
      {"", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(log::clip(c.text, c.limit), c.want) << c.text;
}

// Whatever a message quotes, the line stays short: the head is written, with the full size.
TEST(Log, LongMessagesAreCut) {
  auto lg = log::get("qelvish_test::long");
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  sink->set_pattern("%v");
  lg->sinks().push_back(sink);
  lg->warn("payload: {}", std::string(1 << 20, 'x'));
  std::erase(lg->sinks(), sink);
  const std::string line = out.str();
  EXPECT_LE(line.size(), log::kMaxMessage + 40);
  EXPECT_EQ(line.rfind("payload: xxx", 0), 0u);
  EXPECT_NE(line.find(" ... (1048585 bytes in all)"), std::string::npos) << line.substr(0, 100);
}

// A callable whose result the signature drops still binds; SharedFn copies share one callable,
// with its captured state, instead of copying it.
TEST(Callables, FnRefAndSharedFnBindAndShare) {
  int calls = 0;
  auto count = [&calls](int by) { return calls += by; };
  const core::FnRef<void(int)> dropped = count;
  dropped(2);
  EXPECT_EQ(calls, 2);

  auto state = std::make_shared<int>(7);
  core::SharedFn<int(int)> a = [state](int x) { return *state + x; };
  const core::SharedFn<int(int)> b = a;
  EXPECT_EQ(state.use_count(), 2);  // `state` and the one shared capture
  EXPECT_EQ(b(1), 8);
  *state = 10;
  EXPECT_EQ(a(1), 11);
  EXPECT_FALSE(core::SharedFn<void()>());
  const core::SharedFn<void(int)> sink = count;
  sink(3);
  EXPECT_EQ(calls, 5);
}

namespace {
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Pages of [p, p + bytes) that are resident.
std::size_t resident_pages(const char* p, std::size_t bytes) {
  std::vector<unsigned char> in(bytes / 4096);
  if (mincore(const_cast<char*>(p), bytes, in.data()) != 0) return 0;
  return std::size_t(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; }));
}
}  // namespace

TEST(Prefault, FaultsInWithoutChangingWhatTheWriterWrote) {
  constexpr std::size_t kMap = std::size_t(48) << 20;
  char* const map = static_cast<char*>(
      mmap(nullptr, kMap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(map, MAP_FAILED);
  const std::size_t before = thread_count();
  // A block that starts and ends inside pages, written from its start while the thread works.
  char* const p = map + 100;
  const std::size_t bytes = kMap - 200;
  {
    const memory::Prefault prefault({{p, bytes}});
    for (std::size_t i = 0; i < bytes; ++i) p[i] = char(i * 31 + i / 4096);
  }
  EXPECT_EQ(thread_count(), before);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < bytes; ++i) wrong += p[i] != char(i * 31 + i / 4096);
  EXPECT_EQ(wrong, 0u);
  for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(map[i], 0) << i;  // left to its neighbours

  // Left alone, the thread faults in every whole page of the blocks, which read as zeros.
  ASSERT_EQ(munmap(map, kMap), 0);
  char* const fresh = static_cast<char*>(
      mmap(nullptr, kMap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(fresh, MAP_FAILED);
  {
    const memory::Prefault prefault({{fresh, kMap / 2}, {fresh + kMap / 2, kMap / 2}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (resident_pages(fresh, kMap) < kMap / 4096 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(resident_pages(fresh, kMap), kMap / 4096);
  EXPECT_EQ(fresh[0], 0);
  EXPECT_EQ(fresh[kMap - 1], 0);
  EXPECT_EQ(thread_count(), before);
  ASSERT_EQ(munmap(fresh, kMap), 0);
}

// The whole pages inside the block are faulted in, those it shares with its neighbours are
// not, and what was written stays.
TEST(Populate, FaultsInTheWholePagesOfTheBlock) {
  constexpr std::size_t kMap = std::size_t(1) << 20;
  char* const map = static_cast<char*>(
      mmap(nullptr, kMap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(map, MAP_FAILED);
  ASSERT_EQ(resident_pages(map, kMap), 0u);
  map[4096 + 7] = 'x';  // page 1, written before
  // From inside page 1 to inside the last page: pages 2 to the one before the last.
  memory::populate(map + 4096 + 100, kMap - 4096 - 200);
  std::vector<unsigned char> in(kMap / 4096);
  ASSERT_EQ(mincore(map, kMap, in.data()), 0);
  EXPECT_FALSE(in[0] & 1);
  EXPECT_TRUE(in[1] & 1);  // written
  for (std::size_t i = 2; i + 1 < in.size(); ++i) EXPECT_TRUE(in[i] & 1) << i;
  EXPECT_FALSE(in.back() & 1);
  EXPECT_EQ(map[4096 + 7], 'x');
  EXPECT_EQ(map[3 * 4096], 0);
  memory::populate(nullptr, kMap);  // nothing
  memory::populate(map + 10, 100);  // inside one page: nothing
  ASSERT_EQ(munmap(map, kMap), 0);
}

TEST(Prefault, SmallOrEmptyBlocksStartNoThread) {
  std::vector<char> small(std::size_t(1) << 20);
  const std::size_t before = thread_count();
  const memory::Prefault none({});
  const memory::Prefault little({{small.data(), small.size()}, {nullptr, memory::kPrefaultMin}});
  EXPECT_EQ(thread_count(), before);
}

TEST(CommonEnds, PrefixThenSuffixWithinTheShorterText) {
  // Texts long enough that the equal runs span several blocks, with the change placed on and
  // beside block edges.
  const std::string body(200, 'x');
  std::string numbered;
  for (int i = 0; i < 300; ++i) numbered += char('a' + i % 26);
  struct Row {
    std::string a, b;
    std::size_t prefix, suffix;
  };
  const std::vector<Row> rows = {
      {"", "", 0, 0},
      {"abc", "abc", 3, 0},
      {"", "abc", 0, 0},
      {"abc", "abXc", 2, 1},
      {"aaaa", "aaaaa", 4, 0},  // a repeated letter: the suffix stays out of the prefix
      {body, body + "y", 200, 0},
      {"y" + body, body, 0, 200},
      {body + "y" + body, body + body, 200, 200},
      {numbered, numbered.substr(0, 64) + "?" + numbered.substr(65), 64, 235},
      {numbered, numbered.substr(0, 63) + "?" + numbered.substr(64), 63, 236},
      {numbered, numbered.substr(0, 128) + "\t_ = 0\n" + numbered.substr(128), 128, 172},
      {numbered + numbered, numbered + "!" + numbered, 300, 300},
  };
  for (const Row& r : rows) {
    const core::CommonEnds e = core::common_ends(r.a, r.b);
    EXPECT_EQ(e.prefix, r.prefix) << r.a << " / " << r.b;
    EXPECT_EQ(e.suffix, r.suffix) << r.a << " / " << r.b;
    // The same from the other side.
    const core::CommonEnds back = core::common_ends(r.b, r.a);
    EXPECT_EQ(back.prefix, r.prefix);
    EXPECT_EQ(back.suffix, r.suffix);
  }
}
