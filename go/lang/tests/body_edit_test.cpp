#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "go/lang/module/body_edit.hpp"

namespace qelvish::go_lang {
namespace {

GoFile make_file(std::string text) {
  return GoFile::make(url::Url::parse_own("file:///w/b.go"),
                      core::make_shared_str(std::move(text)));
}

const std::string kBefore =
    "package p\n\n"
    "// F is first.\n"
    "func F(a int) int {\n\tv := a\n\treturn v\n}\n\n"
    "var X = F(1)\n\n"
    "func G() {\n\tF(2)\n}\n";

struct BodyCase {
  std::string name;
  std::string after;
  bool body_only;
  std::size_t decl_start = 0;  // where the edited function starts, when body_only
};

TEST(BodyOnlyEdit, TellsBodyEditsFromTheRest) {
  const std::size_t f_at = kBefore.find("func F");
  const std::size_t g_at = kBefore.find("func G");
  auto replace = [](std::string from, std::string to) {
    std::string s = kBefore;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const std::vector<BodyCase> cases = {
      {"a line typed into the first body", replace("\treturn v", "\tv++\n\treturn v"), true, f_at},
      {"a statement removed", replace("\tv := a\n", ""), true, f_at},
      {"the last body, where later nodes are none", replace("F(2)", "F(3) + F(4)"), true, g_at},
      {"a body emptied to its braces", replace("\n\tF(2)\n", ""), true, g_at},
      {"broken code that stays inside the braces", replace("\treturn v", "\treturn v +"), true,
       f_at},
      {"the signature", replace("F(a int) int", "F(a int) string"), false},
      {"the doc comment", replace("F is first", "F is the first"), false},
      {"a package-level variable", replace("F(1)", "F(5)"), false},
      {"a brace that closes the body early", replace("\treturn v", "\t}\n\treturn v"), false},
      {"an opening brace that swallows what follows",
       replace("\treturn v", "\tif v > 0 {\n\treturn v"), false},
      {"an unterminated raw string", replace("\treturn v", "\treturn `v"), false},
      {"the body's closing brace", replace("v\n}\n\nvar", "v\n\nvar"), false},
      {"a new function after the last", kBefore + "\nfunc H() {}\n", false},
      {"nothing", kBefore, false},
  };
  // The old record holds its tree, or a record of the same text made since the tree was
  // dropped keeps only the shape, or only a copy made for another reader was parsed: the
  // answer is the same. So it is for a file so large that its trees skip function bodies (a
  // long comment at the end makes it so).
  enum class Old { Held, Dropped, ParsedThroughACopy };
  const std::string huge_tail = "\n// " + std::string(kDeclsOnlyBytes, 'x') + "\n";
  for (const std::string& tail : {std::string(), huge_tail})
    for (const BodyCase& c : cases)
      for (const Old how : {Old::Held, Old::Dropped, Old::ParsedThroughACopy}) {
        SCOPED_TRACE(c.name + ", case " + std::to_string(int(how)) +
                     (tail.empty() ? "" : ", bodies skipped"));
        GoFile old = make_file(kBefore + tail);
        EXPECT_EQ(old.bodies_skipped(), !tail.empty());
        if (how == Old::ParsedThroughACopy)
          (void)old.convert_to_shared().ast();
        else
          (void)old.ast();
        if (how == Old::Dropped) old = old.unparsed();
        const GoFile now = make_file(c.after + tail);
        const std::optional<BodyEdit> e = body_only_edit(old, now);
        EXPECT_EQ(old.parsed(), how == Old::Held);
        ASSERT_EQ(e.has_value(), c.body_only);
        if (!e) continue;
        EXPECT_EQ(e->decl_start, c.decl_start);
        EXPECT_EQ(e->delta, std::int64_t(c.after.size()) - std::int64_t(kBefore.size()));
      }
}

// A text never parsed has no shape: nothing is known of where the bodies were, so no answer,
// and no parse.
TEST(BodyOnlyEdit, NeedsTheOldShape) {
  const GoFile old = make_file(kBefore);
  std::string after = kBefore;
  after.insert(after.find("\treturn v"), "\tv++\n");
  EXPECT_FALSE(body_only_edit(old, make_file(after)));
  EXPECT_FALSE(old.parsed());
}

}  // namespace
}  // namespace qelvish::go_lang
