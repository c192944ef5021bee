/*
 * Checks helpers that read Go source: taking a deprecation note out of a function's doc comment,
 * finding where that comment starts, and deriving receiver names and names with a changed first
 * letter. The note test goes through its table twice, first with our parser and doc_text, then,
 * when a Go installation is found, with a Go helper program fed the same sources as temporary
 * files. Both passes compare with one expected column, so a row has to hold an answer that Go
 * gives too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/core/tests/fatal_matchers.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/comment_text/comment_text.hpp"
#include "go/lang/naming/naming.hpp"
#include "go/lang/tests/view_fixture.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_lang {
namespace {

// Deprecation notes as Go's documentation reader sees a doc comment: only a paragraph that
// begins with "Deprecated:" is a note, and the note is that whole paragraph. With the toolchain
// installed, go/doc/comment (the testdata/go_notes helper) must give every row's answer too.
TEST(DocTextTest, DeprecationNotes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"// Deprecated: use g\n", "use g"},
      {"//Deprecated:use g\n", "use g"},
      {"// DEPRECATED: old\n", "<none>"},
      {"//// Deprecated: x\n", "<none>"},
      {"// Deprecated:\n", ""},
      {"// Deprecated: x\n\n", "<none>"},
      {"// Deprecated: x\n// more\n", "x more"},
      {"/*\nDeprecated: x\n*/\n", "x"},
      {"/*\n * Deprecated: x\n */\n", "<none>"},
      {"// Deprecated x\n", "<none>"},
      {"// This is Deprecated: x\n", "<none>"},
      {"var a = 1 // Deprecated: c\n", "<none>"},
      {"/* Deprecated: same line */ ", "<none>"},
      // Inside a paragraph it is no note (go/importer.ForCompiler).
      {"// F does things.\n// Deprecated: x\n", "<none>"},
      {"// F does things.\n//\n// Deprecated: x\n// y\n//\n// More.\n", "x y"},
      {"// F.\n//   \n// Deprecated: x\n", "x"},
      // Directives are no text: the note opens the comment, or stays inside the paragraph.
      {"//go:generate foo\n// Deprecated: x\n", "x"},
      {"// F.\n//go:noinline\n// Deprecated: x\n", "<none>"},
      // Indentation every line shares is no indentation; other indented lines are code.
      {"/* Deprecated: x */\n", "x"},
      {"//  Deprecated: x\n//  y\n", "x y"},
      {"/*\n\tDeprecated: x\n\ty\n*/\n", "x y"},
      {"//\tDeprecated: x\n", "x"},
      {"// F.\n//\n//  Deprecated: x\n", "<none>"},
      {"// F.\n//\n// Deprecated: x\n//   code\n", "x"},
      {"// F.\n//   code\n// Deprecated: x\n", "x"},
  };
  // The row's text lands directly before the function, so its last characters decide whether the
  // comment belongs to it: two newlines at the end leave a blank line that detaches the comment,
  // and a space keeps comment and func on one line.
  auto src = [](const std::string& doc) { return "package p\n" + doc + "func f() {}\n"; };
  for (const auto& [doc, want] : cases) {
    auto root = testing::parse_root<core::RawNode>(src(doc));
    auto fn = testing::find<FnDecl>(root);
    ASSERT_TRUE(fn) << doc;
    EXPECT_EQ(comment_text::doc_text(fn->node()).value_or("<none>"), want) << doc;
  }

  if (test_support::goroot().empty()) return;
  namespace fs = std::filesystem;
  std::error_code ec;
  // The process id in the name keeps test processes that run at the same time from writing over
  // each other's files.
  const fs::path dir = fs::temp_directory_path() / ("go_notes." + std::to_string(::getpid()));
  fs::create_directories(dir, ec);
  std::vector<std::string> files;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    files.push_back((dir / ("c" + std::to_string(i) + ".src")).string());
    std::ofstream(files.back()) << src(cases[i].first);
  }
  auto text = test_support::run_go_helper(
      std::string(QELVISH_SOURCE_DIR) + "/go/lang/tests/testdata/go_notes/main.go", files,
      "GO111MODULE=off GOFLAGS=");
  // The files go before the result is checked, since a failing ASSERT returns from the test at
  // once and would leave them behind.
  fs::remove_all(dir, ec);
  ASSERT_TRUE(text) << text.error();
  std::istringstream in(*text);
  std::size_t i = 0;
  for (std::string line; std::getline(in, line); ++i) {
    ASSERT_LT(i, cases.size());
    // The helper's answer is what follows the first tab. On a line without a tab, find gives npos,
    // adding 1 wraps to 0, and the whole line is compared.
    EXPECT_EQ(line.substr(line.find('\t') + 1), cases[i].second) << "go/doc for " << cases[i].first;
  }
  EXPECT_EQ(i, cases.size());
}

TEST(DocTextTest, CommentStart) {
  auto root = testing::parse_root<core::RawNode>("package p\n// a\n\n// b\nfunc f() {}\n");
  auto fn = testing::find<FnDecl>(root);
  auto c = comment_text::doc_comment_start(fn->node());
  ASSERT_TRUE(c);
  // The blank line after "// a" cuts that comment off from the function.
  EXPECT_EQ(c->text_string(), "// b");
  EXPECT_FALSE(comment_text::doc_comment_start(*c));
}

TEST(NamingTest, Proposals) {
  const std::vector<std::pair<std::string, std::string>> recv = {
      {"Server", "s"}, {"server", "s"},          {"URLMap", "u"},
      {"_x", "i"},     {"\u00c4rger", "\u00e4"}, {"\u4e16\u754c", "\u4e16"}};
  for (const auto& [in, want] : recv) EXPECT_EQ(naming::recv_name(in), want) << in;
  const std::vector<std::pair<std::string, std::string>> cap = {{"name", "Name"},
                                                                {"Name", "Name"},
                                                                {"_x", "_x"},
                                                                {"stra\u00dfe", "Stra\u00dfe"},
                                                                {"\u00dfx", "SSx"}};
  for (const auto& [in, want] : cap) EXPECT_EQ(naming::capitalize(in), want) << in;
  EXPECT_FATAL_PREFIX(naming::recv_name(""), "naming:");
  EXPECT_FATAL_PREFIX(naming::capitalize(""), "naming:");
  // Changing the case of one letter may give more than one code point: capitalizing U+00DF above
  // gives "SS", and lowering U+0130 gives i plus U+0307. The rest of the name stays, hence "uRL".
  // Unlike the two calls above, an empty name is allowed here.
  const std::vector<std::pair<std::string, std::string>> low = {
      {"Name", "name"}, {"URL", "uRL"}, {"ID", "iD"}, {"", ""}, {"\u0130x", "i\u0307x"}};
  for (const auto& [in, want] : low) EXPECT_EQ(naming::decapitalize(in), want) << in;
}

}  // namespace
}  // namespace qelvish::go_lang
