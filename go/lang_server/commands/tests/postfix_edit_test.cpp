// The completion edit of a postfix template, from the line edits its command makes: a one-line
// main edit over the template's name after the dot, the receiver's rewrite and the rest as
// additional edits, the caret as a snippet stop. Each row applies the edits the ways editors do:
// all against the old text, the main edit first and then the others at their positions, and the
// main text cut at its first "(" put at the typed word.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "core/pos_conv/line_index.hpp"
#include "go/lang_server/commands/postfix_edit.hpp"

namespace qelvish::go_ls {
namespace {

std::size_t offset_of(std::string_view text, const lsp::Position& p) {
  return pos_conv::LineIndex(text).pos_to_offset(p.line, p.character);
}

// Applies protocol edits (non-overlapping), each against the old text.
std::string apply_edits(std::string_view text, std::vector<lsp::TextEdit> edits) {
  std::sort(edits.begin(), edits.end(), [&](const lsp::TextEdit& a, const lsp::TextEdit& b) {
    return offset_of(text, a.range.start) > offset_of(text, b.range.start);
  });
  std::string out(text);
  for (const lsp::TextEdit& e : edits) {
    const std::size_t s = offset_of(text, e.range.start);
    out.replace(s, offset_of(text, e.range.end) - s, e.newText);
  }
  return out;
}

// As an editor that inserts the completion first and then applies the additional edits, last
// first, each at its line and character in the text as it is by then.
std::string apply_in_turn(std::string_view text, const lsp::TextEdit& main,
                          std::vector<lsp::TextEdit> additional) {
  std::string out = apply_edits(text, {main});
  std::sort(additional.begin(), additional.end(),
            [&](const lsp::TextEdit& a, const lsp::TextEdit& b) {
              return offset_of(text, a.range.start) > offset_of(text, b.range.start);
            });
  for (const lsp::TextEdit& e : additional) out = apply_edits(out, {e});
  return out;
}

struct Row {
  std::string old_text;  // `^` marks the selector's start, `|` the cursor
  std::string new_text;  // `|` marks the caret, `[...]` a selection
  bool snippets;
  std::string want_main;  // the main edit's new text
};

TEST(PostfixEdit, OneLineMainEditOverTheTemplatesName) {
  const std::string head = "package a\n\nfunc f(err error, s string) {\n";
  const std::vector<Row> rows = {
      // A statement: the main edit writes the caret's line, the block's end comes from the next
      // line on.
      {head + "\t^err.ifn|\n}\n", head + "\tif err != nil {|\n\t}\n}\n", false, "if err != nil {"},
      {head + "\t^err.ifn|\n}\n", head + "\tif err != nil {|\n\t}\n}\n", true, "if err != nil {$0"},
      {head + "\t^err.|\n}\n", head + "\tif err != nil {|\n\t}\n}\n", false, "if err != nil {"},
      // The caret on a later line of the rewrite: the lines before it replace the receiver.
      {head + "\t^err.ifn|\n}\n", head + "\tif err != nil {\n\t\t|\n\t}\n}\n", true, "\t\t$0"},
      // The rewrite takes lines below the cursor's line too.
      {head + "\t^err.ifn|\n\n\treturn\n}\n", head + "\tif err != nil {|\n\t}\n\treturn\n}\n",
       false, "if err != nil {"},
      // A selection becomes a placeholder; snippet characters of the text are escaped.
      {head + "\t^s.var|\n}\n", head + "\tvar [x] = s + \"$}\"\n}\n", true,
       "var ${1:x} = s + \"\\$}\""},
      {head + "\t^s.var|\n}\n", head + "\tvar [x}] = s\n}\n", true, "var ${1:x\\}} = s"},
      // An import the template needs is an additional edit above; without snippets the main
      // text starts after the last "(".
      {"package a\n\nfunc f(s string) {\n\t_ = ^s.up|\n}\n",
       "package a\n\nimport \"strings\"\n\nfunc f(s string) {\n\t_ = strings.ToUpper(s)|\n}\n",
       true, "strings.ToUpper(s)$0"},
      {"package a\n\nfunc f(s string) {\n\t_ = ^s.up|\n}\n",
       "package a\n\nimport \"strings\"\n\nfunc f(s string) {\n\t_ = strings.ToUpper(s)|\n}\n",
       false, "s)"},
      // What follows the name on its line stays; a name the cursor is inside is replaced whole.
      {head + "\tn := ^s.len| // n\n\t_ = n\n}\n", head + "\tn := len(s)| // n\n\t_ = n\n}\n",
       false, "s)"},
      {head + "\tfoo(^s.le|n)\n}\n", head + "\tfoo(len(s))\n}\n", true, "len(s)"},
      // An operand over two lines: the main edit on the cursor's line writes the caret's line.
      {head + "\t^g(1,\n\t\t2).var|\n}\n", head + "\tvar [i] = g(1,\n\t\t2)\n}\n", true,
       "var ${1:i} = g(1,"},
      {head + "\t^g(1,\n\t\t2).var|\n}\n", head + "\tvar [i] = g(1,\n\t\t2)\n}\n", false, "1,"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.old_text + " -> " + r.new_text + (r.snippets ? " (snippets)" : ""));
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
    auto e =
        postfix_completion_edit(old_text, diff::diff_texts(old_text, new_text), at, r.snippets);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->edit.newText, r.want_main);
    // The main edit is one line of text over the typed name: from the dot to the word's end.
    const std::size_t dot = old_text.rfind('.', cursor - 1);
    std::size_t word_end = cursor;
    while (std::isalnum(static_cast<unsigned char>(old_text[word_end]))) ++word_end;
    EXPECT_EQ(offset_of(old_text, e->edit.range.start), dot + 1);
    EXPECT_EQ(offset_of(old_text, e->edit.range.end), word_end);
    EXPECT_EQ(e->edit.newText.find('\n'), std::string::npos);
    // No additional edit touches the main edit's line after it.
    for (const lsp::TextEdit& a : e->additional)
      EXPECT_TRUE(offset_of(old_text, a.range.end) <= dot + 1 ||
                  a.range.start.line > e->edit.range.end.line)
          << a.range.start.line << ":" << a.range.start.character;
    if (r.snippets) continue;
    std::vector<lsp::TextEdit> all = e->additional;
    all.push_back(e->edit);
    EXPECT_EQ(apply_edits(old_text, all), new_text);
    EXPECT_EQ(apply_in_turn(old_text, e->edit, e->additional), new_text);
    // An editor that takes the text up to its first "(" and puts it at the typed word.
    lsp::TextEdit cut = e->edit;
    cut.newText = cut.newText.substr(0, cut.newText.find('('));
    EXPECT_EQ(apply_in_turn(old_text, cut, e->additional), new_text);
  }
}

TEST(PostfixEdit, NoneWhenNoEditCoversTheSelectorOrNoLineFollows) {
  const std::string old_text = "package a\n\nvar x = s.up\n";
  const std::string new_text = "package a\n\nimport \"strings\"\n\nvar x = s.up\n";
  const PostfixPlace at{static_cast<std::uint32_t>(old_text.find("s.up")),
                        static_cast<std::uint32_t>(old_text.find("s.up") + 4),
                        {}};
  EXPECT_FALSE(postfix_completion_edit(old_text, diff::diff_texts(old_text, new_text), at, true));
  EXPECT_FALSE(postfix_completion_edit(old_text, {}, at, true));
  // A rewrite of several lines on the last line, with no line break after it: the lines after
  // the main edit's would have to go on its own line.
  const std::string last = "package a\n\nfunc f(err error) {\n\terr.ifn";
  const std::string rewritten = "package a\n\nfunc f(err error) {\n\tif err != nil {\n\t}";
  const PostfixPlace end{static_cast<std::uint32_t>(last.find("err.")),
                         static_cast<std::uint32_t>(last.size()),
                         std::pair<std::uint32_t, std::uint32_t>{
                             static_cast<std::uint32_t>(rewritten.find('{', 40) + 1), 0}};
  EXPECT_FALSE(postfix_completion_edit(last, diff::diff_texts(last, rewritten), end, false));
}

}  // namespace
}  // namespace qelvish::go_ls
