// The log text of a change of workspace folders.

#include <gtest/gtest.h>

#include "go/lang_server/server/state/state.hpp"

namespace qelvish::go_ls {
namespace {

TEST(Roots, ChangeIsLoggedWithQuotedUrls) {
  const url::Url a = url::Url::parse_own("file:///w/a");
  const url::Url b = url::Url::parse_own("file:///w/b");
  EXPECT_EQ(describe_roots_change({a, b}, {}),
            "Roots changed: added = [\"file:///w/a\", \"file:///w/b\"], removed = []");
  EXPECT_EQ(describe_roots_change({}, {a}),
            "Roots changed: added = [], removed = [\"file:///w/a\"]");
}

}  // namespace
}  // namespace qelvish::go_ls
