#include <gtest/gtest.h>

#include "go/code_cmds/common.hpp"

namespace qelvish::go_code_cmds {
namespace {

TEST(RemoveChar, DropsEveryOccurrence) {
  EXPECT_EQ(remove_char("1_000_000", '_'), "1000000");
  EXPECT_EQ(remove_char("abc", '_'), "abc");
  EXPECT_EQ(remove_char("", '_'), "");
}

}  // namespace
}  // namespace qelvish::go_code_cmds
