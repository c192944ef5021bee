// The completion edit of a postfix template, from the line edits its command makes: the main
// edit on the cursor's line from the selector to the cursor, the rest as additional edits, the
// caret as a snippet stop, and a filter text that matches what the editor sees typed. Each row
// applies the edits as an editor would and compares the text.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/pos_conv/line_index.hpp"
#include "go/lang_server/commands/postfix_edit.hpp"

namespace qelvish::go_ls {
namespace {

// Applies protocol edits (non-overlapping) to a text.
std::string apply_edits(std::string_view text, std::vector<lsp::TextEdit> edits) {
  const pos_conv::LineIndex lines(text);
  auto off = [&](const lsp::Position& p) { return lines.pos_to_offset(p.line, p.character); };
  std::sort(edits.begin(), edits.end(), [&](const lsp::TextEdit& a, const lsp::TextEdit& b) {
    return off(a.range.start) > off(b.range.start);
  });
  std::string out(text);
  for (const lsp::TextEdit& e : edits)
    out.replace(off(e.range.start), off(e.range.end) - off(e.range.start), e.newText);
  return out;
}

struct Row {
  std::string old_text;  // `^` marks the selector's start, `|` the cursor
  std::string new_text;  // `|` marks the caret, `[...]` a selection
  bool snippets;
  std::string want_main;  // the main edit's new text
  std::string want_filter;
  std::size_t want_additional;
};

TEST(PostfixEdit, EditsFromTheCommandsLineEdits) {
  const std::string head = "package a\n\nfunc f(err error) {\n";
  const std::vector<Row> rows = {
      // A statement: the main edit replaces `err.ifn` and writes the whole statement.
      {head + "\t^err.ifn|\n}\n", head + "\tif err != nil {\n\t\t|\n\t}\n}\n", true,
       "if err != nil {\n\t\t$0\n\t}", "err.ifnil", 0},
      {head + "\t^err.ifn|\n}\n", head + "\tif err != nil {\n\t\t|\n\t}\n}\n", false,
       "if err != nil {\n\t\t\n\t}", "err.ifnil", 0},
      // A selection becomes a placeholder; snippet characters of the text are escaped.
      {head + "\t^s.var|\n}\n", head + "\tvar [x] = s + \"$}\"\n}\n", true,
       "var ${1:x} = s + \"\\$}\"", "s.var", 0},
      {head + "\t^s.var|\n}\n", head + "\tvar [x}] = s\n}\n", true, "var ${1:x\\}} = s", "s.var",
       0},
      // An import the template needs is an additional edit above.
      {"package a\n\nfunc f(s string) {\n\t_ = ^s.up|\n}\n",
       "package a\n\nimport \"strings\"\n\nfunc f(s string) {\n\t_ = strings.ToUpper(s)|\n}\n",
       true, "strings.ToUpper(s)$0", "s.ToUpper", 1},
      // An operand over two lines: the line above is deleted apart, the main edit writes all.
      {head + "\t^g(1,\n\t\t2).var|\n}\n", head + "\tvar [i] = g(1,\n\t\t2)\n}\n", true,
       "var ${1:i} = g(1,\n\t\t2)", "\t\t2).var", 1},
  };
  for (const Row& r : rows) {
    std::string old_text = r.old_text;
    const std::size_t sel = old_text.find('^');
    old_text.erase(sel, 1);
    const std::size_t cursor = old_text.find('|');
    old_text.erase(cursor, 1);
    std::string new_text = r.new_text;
    PostfixPlace at{static_cast<std::uint32_t>(sel), static_cast<std::uint32_t>(cursor), {}};
    if (const std::size_t c = new_text.find('|'); c != std::string::npos) {
      new_text.erase(c, 1);
      at.caret = std::pair<std::uint32_t, std::uint32_t>{static_cast<std::uint32_t>(c), 0};
    } else if (const std::size_t b = new_text.find('['); b != std::string::npos) {
      new_text.erase(b, 1);
      const std::size_t e = new_text.find(']');
      new_text.erase(e, 1);
      at.caret = std::pair<std::uint32_t, std::uint32_t>{static_cast<std::uint32_t>(b),
                                                         static_cast<std::uint32_t>(e - b)};
    }
    const std::string label = r.want_filter.substr(r.want_filter.rfind('.') + 1);
    auto e = postfix_completion_edit(old_text, diff::diff_texts(old_text, new_text), at, label,
                                     r.snippets);
    ASSERT_TRUE(e) << r.old_text;
    EXPECT_EQ(e->edit.newText, r.want_main) << r.old_text;
    EXPECT_EQ(e->filter_text, r.want_filter) << r.old_text;
    EXPECT_EQ(e->additional.size(), r.want_additional) << r.old_text;
    // The protocol's rule: the main edit is one line and holds the cursor.
    const pos_conv::LineIndex lines(old_text);
    const pos_conv::Pos c = lines.offset_to_pos(cursor);
    EXPECT_EQ(e->edit.range.start.line, c.line) << r.old_text;
    EXPECT_EQ(e->edit.range.end.line, c.line) << r.old_text;
    EXPECT_LE(e->edit.range.start.character, c.character) << r.old_text;
    EXPECT_GE(e->edit.range.end.character, c.character) << r.old_text;
    if (!r.snippets) {
      std::vector<lsp::TextEdit> all = e->additional;
      all.push_back(e->edit);
      EXPECT_EQ(apply_edits(old_text, all), new_text) << r.old_text;
    }
  }
}

TEST(PostfixEdit, NoneWhenNoEditCoversTheSelector) {
  const std::string old_text = "package a\n\nvar x = s.up\n";
  const std::string new_text = "package a\n\nimport \"strings\"\n\nvar x = s.up\n";
  const PostfixPlace at{static_cast<std::uint32_t>(old_text.find("s.up")),
                        static_cast<std::uint32_t>(old_text.find("s.up") + 4),
                        {}};
  EXPECT_FALSE(
      postfix_completion_edit(old_text, diff::diff_texts(old_text, new_text), at, "up", true));
  EXPECT_FALSE(postfix_completion_edit(old_text, {}, at, "up", true));
}

}  // namespace
}  // namespace qelvish::go_ls
