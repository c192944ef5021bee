// Formatting an open document's text: a laid-out answer is stable (formatting the edited text
// again answers no edits), also for texts with syntax errors, where the printer's guess at a
// broken construct must never keep changing the text or reach into an unterminated literal.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "go/lang_server/handlers/formatting.hpp"

using namespace qelvish;
using namespace qelvish::go_ls;

namespace {

// The byte offset of an LSP position in an ASCII text.
std::size_t ascii_offset(const std::string& text, const lsp::Position& p) {
  std::size_t off = 0;
  for (std::uint32_t line = 0; line < p.line; ++line) {
    const std::size_t nl = text.find('\n', off);
    if (nl == std::string::npos) return text.size();
    off = nl + 1;
  }
  return std::min(off + p.character, text.size());
}

// The text with the edits applied, last first.
std::string apply_edits(std::string text, std::vector<lsp::TextEdit> edits) {
  std::sort(edits.begin(), edits.end(), [&](const lsp::TextEdit& a, const lsp::TextEdit& b) {
    return ascii_offset(text, a.range.start) > ascii_offset(text, b.range.start);
  });
  for (const lsp::TextEdit& e : edits) {
    const std::size_t a = ascii_offset(text, e.range.start), b = ascii_offset(text, e.range.end);
    text.replace(a, b - a, e.newText);
  }
  return text;
}

lang_server::OpenText open_doc(const std::string& text) {
  return {*url::Url::parse("file:///w/a.go"), std::make_shared<const std::string>(text), 1};
}

std::vector<lsp::TextEdit> edits_of(const lang_server::HandlerResult<lsp::FormattingResult>& r) {
  EXPECT_TRUE(r.has_value());
  return r && *r ? **r : std::vector<lsp::TextEdit>{};
}

std::vector<lsp::TextEdit> format(const std::string& text) {
  lsp::DocumentFormattingParams params;
  params.textDocument.uri = "file:///w/a.go";
  return edits_of(handlers::format_open_doc(params, open_doc(text)));
}

std::vector<lsp::TextEdit> format_range(const std::string& text, lsp::Range range) {
  lsp::DocumentRangeFormattingParams params;
  params.textDocument.uri = "file:///w/a.go";
  params.range = range;
  return edits_of(handlers::format_open_doc_fragment(params, open_doc(text)));
}

TEST(Formatting, AnswersAreStableAlsoOnBrokenText) {
  struct Case {
    const char* name;
    std::string text;
    // A piece of the text that no answer may change (the inside of a broken literal).
    std::string kept;
  };
  const Case cases[] = {
      {"laid out badly", "package a\nfunc f( ) {\nx:=1\n_ = x}\n", ""},
      {"raw string unterminated at the end", "package a\n\nvar s = `abc\n  def", "`abc\n  def"},
      {"raw string, no package clause", "\nimport _ \"embed\"\n>.c(+|>T\n`_[T any](/fzV<!",
       "`_[T any](/fzV<!"},
      {"comment unterminated at the end", "package a\n\nfunc f() {}\n/* note\n  x", "/* note\n  x"},
      {"string unterminated", "package a\n\nvar s = \"abc\nfunc  f() {}\n", ""},
      {"unclosed body", "package a\n\nfunc f() {\nif x {\n", ""},
  };
  for (const Case& c : cases) {
    const std::vector<lsp::TextEdit> edits = format(c.text);
    const std::string once = apply_edits(c.text, edits);
    EXPECT_TRUE(format(once).empty()) << c.name << ": formatting again changes\n" << once;
    // The broken literal or comment at the end comes out as it was.
    if (!c.kept.empty()) {
      EXPECT_TRUE(once.ends_with(c.kept)) << c.name << ":\n" << once;
    }
  }
  EXPECT_EQ(apply_edits(cases[0].text, format(cases[0].text)),
            "package a\n\nfunc f() {\n\tx := 1\n\t_ = x\n}\n");
}

// A range over the end of a broken file never reaches into its unterminated literal, and the
// whole file formats to nothing afterwards.
TEST(Formatting, RangeOverABrokenEndIsStable) {
  const std::string text = "package a\n\nfunc f() {\nx:=1\n}\n\nvar s = `abc";
  const std::string once = apply_edits(text, format_range(text, {{3, 0}, {6, 12}}));
  EXPECT_TRUE(once.ends_with("`abc")) << once;
  EXPECT_TRUE(format(once).empty()) << once;
}

}  // namespace
