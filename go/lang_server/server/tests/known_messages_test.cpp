// The known fatal-error messages: their count, order, generated families and reduction.

#include <gtest/gtest.h>

#include "core/lsp/panic.hpp"
#include "go/lang_server/server/panic/known_messages.hpp"

namespace qelvish::go_ls {
namespace {

// The fixed indexes pin the edges of each generated family: 406 to 417 is 12 assign_pts messages,
// 418 to 431 is 14 and 432 to 896 is 465, so an entry added or dropped earlier shifts the later
// ones and fails here. ASSERT_GE ends the test before any indexing if the list is shorter than the
// constant; a longer list passes.
TEST(KnownMessages, ListsInOrder) {
  const std::vector<std::string> m = known_messages();
  ASSERT_GE(m.size(), kKnownMessageCount);
  EXPECT_EQ(m[0], "called `Option::unwrap()` on a `None` value");
  EXPECT_EQ(m[28], "builder: start: position expected but was ");  // trailing blank kept
  EXPECT_EQ(m[154], "pb_stubs: should contain upd file");
  EXPECT_EQ(m[155], "Can't cast to Stmt");
  EXPECT_EQ(m[405], "show_intfcs_impls: no impl data");
  EXPECT_EQ(m[406],
            "assign_pts: type should be calculated: errs = true, ctx = assign-rv, "
            "in_block = true");
  EXPECT_EQ(m[417],
            "assign_pts: type should be calculated: errs = false, ctx = assign-lt, "
            "in_block = false");
  EXPECT_EQ(m[418], "Stmt has already been built: func.block");
  EXPECT_EQ(m[431], "Stmt has already been built: for.post");
  EXPECT_EQ(m[432], "factory: mk_named_import: import expected but was Some(Id)");
  EXPECT_EQ(m[896], "factory: mk_named_import: string lit expected but was Some(Error)");
  // The request loop's own messages are reported too.
  for (const std::string& f : lang_server::frame_known_messages())
    EXPECT_NE(std::find(m.begin(), m.end(), f), m.end()) << f;
}

// The reported member quotes the matching list entry, not the message itself, so the key "x" is
// left out; a text that matches no entry gives null.
TEST(KnownMessages, OnlyAKnownPrefixIsReported) {
  const std::vector<std::string> m = known_messages();
  EXPECT_EQ(lsp::panic_message_member("no entry found for key \"x\"", m),
            "Prefix: \"no entry found for key\"");
  EXPECT_EQ(lsp::panic_message_member("user text", m), nullptr);
}

}  // namespace
}  // namespace qelvish::go_ls
