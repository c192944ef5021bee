// The printer against Go's own formatter (go/format, run by a helper with the installed `go`),
// over the Go toolchain's own sources (GOROOT src, testdata left out):
//   - every file gofmt leaves as it is comes out byte for byte unchanged;
//   - every file of a few tool folders, test data included, comes out as gofmt makes it;
//   - the same files with their layout spoiled (scramble.hpp) come out as gofmt makes them, in at
//     least 99% of the files;
//   - the same files rearranged (imports shuffled, blank lines added and removed; scramble.hpp)
//     with lines joined, or without their indentation come out as gofmt makes them, in at least
//     99.5% of the files;
//   - formatting the range of one statement of a spoiled file changes no line outside the
//     statement's cover, but for the alignment spaces of the lines aligned with it.
// Sanitizer builds take every 8th file; QELVISH_FMT_CORPUS_STRIDE=1 takes all of them.
// The rule table (rule_cases.hpp) is checked against gofmt here as well.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "go/fmt/tests/fmt_fixture.hpp"
#include "go/fmt/tests/gofmt_run.hpp"
#include "go/fmt/tests/rule_cases.hpp"
#include "go/fmt/tests/scramble.hpp"
#include "go/lang/parser/kinds.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_fmt::testing {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kDefaultStride = 8;
#else
constexpr std::size_t kDefaultStride = 1;
#endif

// Every how-manyth file of the toolchain's sources the corpus tests take.
std::size_t corpus_stride() {
  if (const char* s = std::getenv("QELVISH_FMT_CORPUS_STRIDE"))
    return std::size_t(std::max(1, std::atoi(s)));
  return kDefaultStride;
}

TEST(GofmtRules, TableIsGofmtsText) {
  std::vector<const RuleCase*> cases;
  using Tables = std::span<const std::span<const RuleCase>>;
  for (const Tables tables : {Tables(kRuleTables), Tables(kOneWayTables)})
    for (std::span<const RuleCase> table : tables)
      for (const RuleCase& c : table) cases.push_back(&c);
  std::vector<std::string> inputs;
  for (const RuleCase* c : cases) inputs.emplace_back(c->input);
  const auto out = gofmt_all(inputs);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(cases[i]->name);
    ASSERT_TRUE(out.contains(i));
    EXPECT_EQ(out.at(i), cases[i]->expected);
  }
}

// A constraint comment after code stays (rule_cases.hpp): each result parses, and it is gofmt's
// text of the input whose constraint comments after code were made plain comments, with them
// written back.
TEST(GofmtRules, ConstraintCommentsAfterCodeStay) {
  // "build" in each "//go:build" or "// +build" comment that follows other text on its line.
  const auto trailing_builds = [](std::string_view text) {
    std::vector<std::size_t> at;
    for (std::size_t line = 0; line < text.size();) {
      const std::size_t end = std::min(text.find('\n', line), text.size());
      const std::string_view l = text.substr(line, end - line);
      for (const std::string_view mark : {"//go:build", "// +build"})
        if (const std::size_t k = l.find(mark);
            k != std::string_view::npos && l.find_first_not_of(" \t") < k)
          at.push_back(line + k + mark.size() - 5);
      line = end + 1;
    }
    return at;
  };
  const auto respell = [](std::string text, const std::vector<std::size_t>& at,
                          std::string_view word) {
    for (const std::size_t a : at) text.replace(a, 5, word);
    return text;
  };
  std::vector<std::string> inputs;
  for (const RuleCase& c : kTrailingBuildComments) {
    inputs.push_back(respell(std::string(c.input), trailing_builds(c.input), "bxild"));
    inputs.emplace_back(c.expected);
  }
  const auto out = gofmt_all(inputs);
  for (std::size_t i = 0; i < std::size(kTrailingBuildComments); ++i) {
    const RuleCase& c = kTrailingBuildComments[i];
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(out.contains(2 * i + 1)) << "the result does not parse";
    ASSERT_TRUE(out.contains(2 * i)) << "gofmt rejects " << inputs[2 * i];
    const std::string& plain = out.at(2 * i);
    std::vector<std::size_t> at;
    for (std::size_t k = plain.find("bxild"); k != std::string::npos;
         k = plain.find("bxild", k + 1))
      at.push_back(k);
    EXPECT_EQ(respell(plain, at, "build"), c.expected);
  }
}

// The sample of GOROOT files that gofmt leaves unchanged, with their texts.
struct Corpus {
  std::vector<fs::path> files;
  std::vector<std::string> texts;
};

const Corpus& clean_corpus() {
  static const Corpus corpus = [] {
    Corpus c;
    const std::string src = test_support::goroot_src();
    if (src.empty()) return c;
    const std::size_t stride = corpus_stride();
    const std::vector<fs::path> all = test_support::go_files(src, true);
    TempDir dir;
    const fs::path list = dir.path / "list.txt";
    {
      std::ofstream out(list);
      for (std::size_t i = 0; i < all.size(); i += stride) out << all[i].string() << "\n";
    }
    auto clean = test_support::run_go_helper(gofmt_helper(), {"clean", "'" + list.string() + "'"});
    EXPECT_TRUE(clean) << clean.error();
    if (!clean) return c;
    std::istringstream lines(*clean);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty()) continue;
      c.files.emplace_back(line);
      c.texts.push_back(read_file(line));
    }
    return c;
  }();
  return corpus;
}

TEST(GofmtCorpus, CleanFilesStayAsTheyAre) {
  const Corpus& c = clean_corpus();
  ASSERT_FALSE(c.files.empty()) << "no Go toolchain sources";
  std::vector<std::string> failed;
  for (std::size_t i = 0; i < c.files.size(); ++i) {
    auto out = format_text(c.texts[i]);
    if (!out || *out != c.texts[i]) failed.push_back(c.files[i].string());
  }
  EXPECT_TRUE(failed.empty()) << failed.size() << " of " << c.files.size() << " files changed, "
                              << "the first: " << failed.front();
  std::printf("identity: %zu of %zu gofmt-clean files unchanged\n", c.files.size() - failed.size(),
              c.files.size());
}

// Where two texts first differ: the line number and both lines.
std::string first_difference(std::string_view got, std::string_view want) {
  std::size_t line = 1, start = 0, i = 0;
  for (; i < got.size() && i < want.size() && got[i] == want[i]; ++i)
    if (got[i] == '\n') {
      ++line;
      start = i + 1;
    }
  const auto line_at = [&](std::string_view s) {
    const std::size_t end = s.find('\n', start);
    return start > s.size() ? std::string_view() : s.substr(start, end - start);
  };
  return ":" + std::to_string(line) + ": got \"" + std::string(line_at(got)) + "\", gofmt \"" +
         std::string(line_at(want)) + "\"";
}

// The corpus files transformed by `spoil`, laid out and compared with gofmt's output of the same
// texts: how many gofmt accepts, how many come out the same, and the files that differ.
struct Comparison {
  std::size_t compared = 0;
  std::size_t equal = 0;
  std::size_t rejected = 0;
  std::vector<std::string> differ;
};

template <typename Spoil>
Comparison against_gofmt(const Corpus& c, const Spoil& spoil) {
  std::vector<std::string> inputs;
  for (std::size_t i = 0; i < c.files.size(); ++i) inputs.push_back(spoil(c.texts[i], i));
  const auto want = gofmt_all(inputs);
  Comparison out;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (!want.contains(i)) {
      ++out.rejected;
      continue;
    }
    ++out.compared;
    const std::string got = format_text(inputs[i]).value_or("");
    if (got == want.at(i))
      ++out.equal;
    else
      out.differ.push_back(c.files[i].string() + first_difference(got, want.at(i)));
  }
  return out;
}

TEST(GofmtCorpus, SpoiledFilesComeOutAsGofmtMakesThem) {
  const Corpus& c = clean_corpus();
  ASSERT_FALSE(c.files.empty()) << "no Go toolchain sources";
  const Comparison r = against_gofmt(c, [](const std::string& text, std::size_t i) {
    return scramble(text, std::uint32_t(i * 7919 + 13));
  });
  // gofmt rejects a few spoiled files whose line directives moved.
  std::printf("spoiled: %zu of %zu files as gofmt makes them; %zu it rejects\n", r.equal,
              r.compared, r.rejected);
  ASSERT_GT(r.compared, 0u);
  EXPECT_GE(double(r.equal), 0.99 * double(r.compared))
      << "first differing file: " << (r.differ.empty() ? "" : r.differ.front());
}

// The files with their import specs shuffled, runs of blank lines added and the blank lines
// between top-level declarations removed come out as gofmt makes them: imports sorted, blank
// lines collapsed, and the blank lines gofmt puts between declarations of different kinds, or
// above a doc comment, back in place.
TEST(GofmtCorpus, RearrangedFilesComeOutAsGofmtMakesThem) {
  const Corpus& c = clean_corpus();
  ASSERT_FALSE(c.files.empty()) << "no Go toolchain sources";
  const Comparison r = against_gofmt(c, [](const std::string& text, std::size_t i) {
    return rearrange(text, std::uint32_t(i * 104729 + 17));
  });
  std::printf("rearranged: %zu of %zu files as gofmt makes them\n", r.equal, r.compared);
  for (const std::string& f : r.differ) std::printf("  differs: %s\n", f.c_str());
  ASSERT_GT(r.compared, 0u);
  EXPECT_GE(double(r.equal), 0.995 * double(r.compared));
}

// Lines joined where Go's printer splits them again: statements, fields and specs separated
// by semicolons on one line, a statement after `case …:`, the first statement of a block or the
// first field of a struct after its `{`.
TEST(GofmtCorpus, JoinedLinesComeOutAsGofmtMakesThem) {
  const Corpus& c = clean_corpus();
  ASSERT_FALSE(c.files.empty()) << "no Go toolchain sources";
  const Comparison r = against_gofmt(c, [](const std::string& text, std::size_t i) {
    return join_lines(text, std::uint32_t(i * 7727 + 5));
  });
  std::printf("joined: %zu of %zu files as gofmt makes them; %zu it rejects\n", r.equal, r.compared,
              r.rejected);
  for (const std::string& f : r.differ) std::printf("  differs: %s\n", f.c_str());
  ASSERT_GT(r.compared, 0u);
  EXPECT_GE(double(r.equal), 0.995 * double(r.compared));
}

// Without any indentation every comment on a line of its own stands in column 1, where Go's
// printer rewrites it as a doc comment when a token in column 1 follows on the next line (also
// inside functions), and comments before a closing parenthesis in its column move out.
TEST(GofmtCorpus, UnindentedFilesComeOutAsGofmtMakesThem) {
  const Corpus& c = clean_corpus();
  ASSERT_FALSE(c.files.empty()) << "no Go toolchain sources";
  const Comparison r =
      against_gofmt(c, [](const std::string& text, std::size_t) { return unindent(text); });
  // gofmt rejects a few files whose raw strings then end in the middle of a token.
  std::printf("unindented: %zu of %zu files as gofmt makes them; %zu it rejects\n", r.equal,
              r.compared, r.rejected);
  for (const std::string& f : r.differ) std::printf("  differs: %s\n", f.c_str());
  ASSERT_GT(r.compared, 0u);
  EXPECT_GE(double(r.equal), 0.995 * double(r.compared));
}

// Every file of a few tool folders (test data too, which holds the build constraint checks of
// vet), as they are: the printer's text is gofmt's for each file gofmt accepts, whether gofmt
// leaves it or changes it. Sanitizer builds leave out the generated tables of over 150 KB
// (QELVISH_FMT_CORPUS_STRIDE=1 takes them too).
TEST(GofmtCorpus, ToolFoldersComeOutAsGofmtMakesThem) {
  const std::string src = test_support::goroot_src();
  ASSERT_FALSE(src.empty()) << "no Go toolchain sources";
  const std::size_t stride = corpus_stride();
  Corpus c;
  for (const char* dir : {"cmd/go/internal", "cmd/compile/internal/ssa", "cmd/gofmt", "cmd/vet"})
    for (const fs::path& f : test_support::go_files(fs::path(src) / dir, false)) {
      if (stride > 1 && fs::file_size(f) > 150'000) continue;
      c.files.push_back(f);
      c.texts.push_back(read_file(f));
    }
  const Comparison r = against_gofmt(c, [](const std::string& text, std::size_t) { return text; });
  std::printf("tool folders: %zu of %zu files as gofmt makes them; %zu it rejects\n", r.equal,
              r.compared, r.rejected);
  EXPECT_GT(r.compared, 300u);
  EXPECT_EQ(r.equal, r.compared) << "first differing file: "
                                 << (r.differ.empty() ? "" : r.differ.front());
}

// Whitespace tokens without a line feed, which commands' trees often lack or hold elsewhere.
std::vector<core::StNode> blank_tokens(const core::StNode& root) {
  std::vector<core::StNode> out;
  for (auto d = root.descendants(); auto n = d.next();)
    if (n->is_token_of(go_lang::raw(go_lang::GoTokenKind::Ws)) &&
        n->text().find('\n') == std::string::npos)
      out.push_back(*n);
  return out;
}

// The trees code commands build hold the same tokens as a parsed file, but their whitespace
// lies elsewhere or is missing: nodes made from templates, or moved, come without the blanks
// between them, and a blank may sit at the start or the end of a node instead of between
// siblings. The layout depends on the tokens only: a clean file comes out as it was, with its
// blanks removed, moved into the nodes next to them, or doubled by one more at the start of the
// node after each blank and at the end of each node a line break follows.
TEST(GofmtCorpus, BuiltTreesLayOutAsParsedOnes) {
  const Corpus& c = clean_corpus();
  ASSERT_FALSE(c.files.empty()) << "no Go toolchain sources";
  enum Shape { Without, Inside, Doubled };
  constexpr const char* kShapes[] = {"without blanks", "blanks inside nodes", "blanks doubled"};
  for (const Shape shape : {Without, Inside, Doubled}) {
    std::size_t equal = 0;
    std::vector<std::string> differ;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      const core::StNode root = parse_st(c.texts[i]);
      for (const core::StNode& b : blank_tokens(root)) {
        if (shape == Without) {
          b.detach();
          continue;
        }
        if (shape == Doubled) {
          if (auto next = b.next_sibling(); next && !next->is_token())
            next->prepend_child(
                root.model().new_token(go_lang::raw(go_lang::GoTokenKind::Ws), " "));
          continue;
        }
        // Into the start of the node after it, else the end of the node before it.
        auto next = b.next_sibling();
        auto prev = b.prev_sibling();
        if (next && !next->is_token()) {
          b.detach();
          next->prepend_child(b);
        } else if (prev && !prev->is_token()) {
          b.detach();
          prev->append_child(b);
        }
      }
      if (shape == Doubled) {
        // A blank at the end of each node that a line break follows.
        std::vector<core::StNode> ends;
        for (auto d = root.descendants(); auto n = d.next();)
          if (n->is_token_of(go_lang::raw(go_lang::GoTokenKind::Ws)) &&
              n->text().find('\n') != std::string::npos)
            if (auto prev = n->prev_sibling(); prev && !prev->is_token()) ends.push_back(*prev);
        for (const core::StNode& e : ends)
          e.append_child(root.model().new_token(go_lang::raw(go_lang::GoTokenKind::Ws), " "));
      }
      const core::StNode nodes[] = {root};
      if (format_node(root, nodes) && root.text() == c.texts[i])
        ++equal;
      else
        differ.push_back(c.files[i].string());
    }
    std::printf("%s: %zu of %zu files unchanged\n", kShapes[shape], equal, c.files.size());
    EXPECT_TRUE(differ.empty()) << differ.size() << " differ, the first: " << differ.front();
  }
}

// Lines of a text (without their line feeds).
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0;;) {
    const std::size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl == std::string_view::npos ? nl : nl - start));
    if (nl == std::string_view::npos) return out;
    start = nl + 1;
  }
}

// A line without the spaces after its indentation: what alignment leaves as it is.
std::string unpadded(std::string_view line) {
  const std::size_t code = std::min(line.find_first_not_of(" \t"), line.size());
  std::string out(line.substr(0, code));
  for (const char c : line.substr(code))
    if (c != ' ') out += c;
  return out;
}

std::size_t line_at(std::string_view text, std::size_t offset) {
  return std::size_t(std::count(text.begin(), text.begin() + std::min(offset, text.size()), '\n'));
}

TEST(GofmtCorpus, RangeFormattingKeepsTheLinesOutsideItsCover) {
  const Corpus& c = clean_corpus();
  ASSERT_FALSE(c.files.empty()) << "no Go toolchain sources";
  std::mt19937 rng(2024);
  std::size_t checked = 0;
  for (std::size_t i = 0; i < c.files.size(); ++i) {
    const std::string text = scramble(c.texts[i], std::uint32_t(i * 31 + 7));
    // A random statement of a block.
    const core::StNode root = parse_st(text);
    std::vector<core::StNode> stmts;
    for (auto d = root.descendants(); auto n = d.next();) {
      auto p = n->parent();
      if (p && p->is_composite(go_lang::raw(go_lang::GoNodeKind::BlockStmt)) && !n->is_token() &&
          go_lang::is_stmt_kind(static_cast<go_lang::GoNodeKind>(n->kind().kind)))
        stmts.push_back(*n);
    }
    if (stmts.empty()) continue;
    const core::StNode s = stmts[rng() % stmts.size()];
    const core::TextRange r = s.range();
    // The lines the cover spans: from the first covered text that is no line break to the end
    // of the last covered node.
    const std::vector<core::StNode> cover = range_cover(root, r.start, r.end());
    ASSERT_FALSE(cover.empty());
    std::size_t first = cover.front().range().start;
    if (const std::string t = cover.front().text();
        cover.front().is_token() && t.find('\n') != std::string::npos)
      first += t.rfind('\n') + 1;
    const std::size_t first_line = line_at(text, first);
    const std::size_t last_line = line_at(text, cover.back().range().end());
    const std::string out = format_range(text, r.start, r.end());
    const auto before = lines_of(text), after = lines_of(out);
    ASSERT_EQ(before.size(), after.size()) << c.files[i];
    for (std::size_t l = 0; l < before.size(); ++l) {
      if (l < first_line || l > last_line) {
        ASSERT_EQ(unpadded(before[l]), unpadded(after[l]))
            << c.files[i] << ": line " << l + 1 << " outside the cover " << first_line + 1 << "-"
            << last_line + 1;
      }
    }
    ++checked;
  }
  std::printf("range: %zu files, every line outside the cover unchanged\n", checked);
  EXPECT_GT(checked, 0u);
}

}  // namespace
}  // namespace qelvish::go_fmt::testing
