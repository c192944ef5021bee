// The literal conversions against go/constant: every integer, rune and string literal of the
// Go toolchain's sources is converted each way the literal commands offer, and a small Go
// helper (testdata/lit_oracle, standard library only) checks that each converted text holds
// exactly the value of the original. Two string literals added with `+` are merged too.

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "go/code_cmds/args.hpp"
#include "go/lang/parser/lexer.hpp"
#include "go/lit_forms/lit_forms.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_code_cmds {
namespace {

using go_lang::GoLexer;
using go_lang::GoTokenKind;

// The one token a converted text must lex as (an integer literal for DecIntLit: the lexer
// reads "0_7", an octal literal, as a decimal token).
bool lexes_as(std::string_view text, GoTokenKind want) {
  GoLexer lx(text);
  lx.next_token();
  const bool int_lit = want == GoTokenKind::DecIntLit &&
                       (lx.kind() == GoTokenKind::DecIntLit || lx.kind() == GoTokenKind::OctIntLit);
  // Start 0 and full length together mean that the first token covers the whole text, with nothing
  // before or after it.
  if ((lx.kind() != want && !int_lit) || lx.start() != 0 || lx.len() != text.size()) return false;
  lx.next_token();
  // Go's rule for automatic semicolons can add one after a literal at the end of input. Its length
  // of zero tells it from a `;` written in the text.
  return lx.at_end() || (lx.kind() == GoTokenKind::Semicolon && lx.len() == 0);
}

// Gathers the results of all files: `out` feeds the Go helper, while the other two are judged at
// the end of the test.
struct Records {
  std::ofstream out;
  std::map<std::string, std::size_t> counts;  // converted, refused and bad tokens by name
  std::vector<std::string> bad_tokens;

  // A record is a header line with the kind and the byte lengths, then the texts with nothing
  // between or after them. For 1000 and 1_000 it is `i 4 5`, a line break and `10001_000`. The
  // lengths let a text hold spaces and line breaks.
  void add(char kind, std::initializer_list<std::string_view> texts) {
    out << kind;
    for (auto t : texts) out << ' ' << t.size();
    out << '\n';
    for (auto t : texts) out << t;
  }
  // A text that does not lex as wanted is noted but still counted and recorded, so the helper sees
  // it too.
  void converted(char kind, std::string_view from, std::string_view to, GoTokenKind want,
                 const char* what) {
    ++counts[what];
    if (!lexes_as(to, want))
      bad_tokens.push_back(std::string(what) + ": " + std::string(from) + " -> " + std::string(to));
    add(kind, {from, to});
  }
};

void walk_file(std::string_view text, Records& r) {
  GoLexer lx(text);
  std::string prev_str;  // the string literal before a `+`
  bool after_plus = false;
  for (lx.next_token(); !lx.at_end(); lx.next_token()) {
    const GoTokenKind k = lx.kind();
    // Skipping these leaves `prev_str` and `after_plus` untouched, so two literals still pair up
    // across a comment or line break.
    if (k == GoTokenKind::Ws || k == GoTokenKind::LineComment || k == GoTokenKind::MultiLineComment)
      continue;
    const std::string_view t = lx.token_text();
    const bool is_str = k == GoTokenKind::StringLit || k == GoTokenKind::RawStringLit;
    switch (k) {
      case GoTokenKind::DecIntLit:
      case GoTokenKind::OctIntLit: {
        if (!go_lit_forms::is_valid_int_lit(t)) break;
        ++r.counts["int literals"];
        auto offered = go_lit_forms::int_lit_change_for(k, t);
        // Tries each change, not just the offered one. The cast relies on the enumerators of
        // IntLitChange being numbered 0 to 3.
        for (int v = 0; v < 4; ++v) {
          auto kind = static_cast<IntLitChange>(v);
          auto to = go_lit_forms::change_int_lit_text(t, kind);
          // Removing separators from 1000 gives 1000 back, which would prove nothing.
          if (!to || *to == t) continue;
          r.converted('i', t, *to, GoTokenKind::DecIntLit, "int forms");
          if (offered == kind) ++r.counts["int forms offered"];
        }
        break;
      }
      case GoTokenKind::RuneLit:
        if (auto to = go_lit_forms::rune_to_string(t)) {
          r.converted('r', t, *to, GoTokenKind::StringLit, "rune to string");
        } else {
          ++r.counts["rune literals refused"];
        }
        break;
      case GoTokenKind::StringLit:
        if (auto to = go_lit_forms::interpreted_to_raw(t)) {
          r.converted('s', t, *to, GoTokenKind::RawStringLit, "string to raw");
          // The way back is checked against the raw text and not against `t`, since an escape such
          // as \x41 comes back as a plain A.
          if (auto back = go_lit_forms::raw_to_interpreted(*to))
            r.converted('s', *to, *back, GoTokenKind::StringLit, "raw to string (round trip)");
        } else {
          ++r.counts["string to raw refused"];
        }
        if (auto to = go_lit_forms::string_to_rune(t))
          r.converted('c', t, *to, GoTokenKind::RuneLit, "string to rune");
        break;
      case GoTokenKind::RawStringLit:
        if (auto to = go_lit_forms::raw_to_interpreted(t)) {
          r.converted('s', t, *to, GoTokenKind::StringLit, "raw to string");
        } else {
          ++r.counts["raw to string refused"];
        }
        if (auto to = go_lit_forms::string_to_rune(t))
          r.converted('c', t, *to, GoTokenKind::RuneLit, "string to rune");
        break;
      default:
        break;
    }
    if (is_str && after_plus) {
      if (auto m = go_lit_forms::merge_str_lits(prev_str, t)) {
        ++r.counts["merged pairs"];
        const GoTokenKind want =
            m->text[0] == '`' ? GoTokenKind::RawStringLit : GoTokenKind::StringLit;
        if (!lexes_as(m->text, want)) r.bad_tokens.push_back("merge: " + m->text);
        r.add('m', {prev_str, t, m->text});
      }
    }
    // An empty `prev_str` means that no string literal came just before; a literal has at least
    // its quotes, so even "" counts. In `"a" + "b" + "c"` the plus keeps "a" for the merge with
    // "b", then "b" takes its place and is merged with "c".
    after_plus = k == GoTokenKind::Plus && !prev_str.empty();
    if (!after_plus) prev_str = is_str ? std::string(t) : std::string();
  }
}

TEST(LitOracle, GorootLiteralsKeepTheirValues) {
  const std::string src = test_support::goroot_src();
  if (src.empty()) GTEST_SKIP() << "no Go toolchain";
  namespace fs = std::filesystem;
  // The process id keeps test runs at the same time from writing to one file.
  const fs::path rec_path =
      fs::temp_directory_path() / ("lit_oracle." + std::to_string(::getpid()) + ".rec");
  Records r;
  // Binary mode keeps line breaks as they are, so the recorded lengths match the bytes in the
  // file.
  r.out.open(rec_path, std::ios::binary);
  ASSERT_TRUE(r.out) << rec_path;
  const auto files = test_support::go_files(src, /*skip_testdata=*/false);
  for (const auto& f : files) walk_file(test_support::read_file(f), r);
  // Closing flushes the records, which has to happen before the helper reads them.
  r.out.close();

  auto res = test_support::run_go_helper(
      std::string(QELVISH_SOURCE_DIR) + "/go/code_cmds/tests/testdata/lit_oracle/main.go",
      {"'" + rec_path.string() + "'"}, "GO111MODULE=off GOFLAGS=");
  std::error_code ec;
  // Removed before the assertion below, which would leave the test early and keep the file. A
  // failed removal is ignored.
  fs::remove(rec_path, ec);
  ASSERT_TRUE(res.has_value()) << res.error();

  std::string summary = "files " + std::to_string(files.size());
  for (const auto& [what, n] : r.counts) summary += "\n  " + what + ": " + std::to_string(n);
  std::cout << summary << "\noracle:\n" << *res;
  // The line breaks on both sides make this match a whole line of the report.
  EXPECT_NE(res->find("\nfailures 0\n"), std::string::npos) << *res;
  // The message is built only when the check fails, so `front()` is not called on an empty list.
  EXPECT_TRUE(r.bad_tokens.empty()) << r.bad_tokens.size() << " texts that do not lex as one "
                                    << "literal, first: " << r.bad_tokens.front();
  // These floors keep the test from passing when hardly anything was converted; a name never
  // counted reads as 0.
  EXPECT_GT(r.counts["string to raw"], 1000u);
  EXPECT_GT(r.counts["rune to string"], 1000u);
  EXPECT_GT(r.counts["int forms"], 1000u);
  EXPECT_GT(r.counts["merged pairs"], 1000u);
}

}  // namespace
}  // namespace qelvish::go_code_cmds
