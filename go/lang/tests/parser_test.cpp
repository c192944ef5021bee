#include <gtest/gtest.h>

#include "go/lang/tests/parse_dump.hpp"

namespace qelvish::go_lang {
namespace {

using testing::parse;

TEST(GoParser, Smoke) {
  auto p = parse("package main\n\nfunc main() { x := a + b*c; f(x) }\n");
  EXPECT_EQ(p.shape, "");
  EXPECT_TRUE(p.errors.empty());
  EXPECT_EQ(*p.tree.full_text(), "package main\n\nfunc main() { x := a + b*c; f(x) }\n");
}

}  // namespace
}  // namespace qelvish::go_lang
