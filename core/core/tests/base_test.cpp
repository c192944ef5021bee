#include <gtest/gtest.h>

#include "core/core/base/fatal.hpp"
#include "core/core/base/log.hpp"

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

TEST(Log, LevelDirectives) {
  using L = spdlog::level::level_enum;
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
  for (auto& c : cases) EXPECT_EQ(log::level_for(c.dirs, c.target), c.want) << c.dirs << " / " << c.target;
}
