// Agreement with the Go toolchain's parser over its own tree (GOROOT src, test
// and misc, testdata included): a helper program run with the installed `go`
// lists which files go/parser accepts. Those must parse here without a syntax
// error or error node, and those it rejects must get at least one; every file
// must parse without a crash and give its text back byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <tbb/parallel_for.h>

#include "go/lang/parser/kinds.hpp"
#include "go/lang/parser/lex_errors.hpp"
#include "go/lang/parser/lexer.hpp"
#include "go/lang/parser/parser.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_lang {
namespace {

namespace fs = std::filesystem;
using test_support::goroot;
using test_support::read_file;

// Files go/parser accepts that this parser still rejects; paths relative to GOROOT.
// Remove an entry once its file parses cleanly.
const std::set<std::string> kKnownRejected = {};

// Files go/parser rejects only for checks beyond the syntax errors this parser
// reports: import paths, types where a value must stand ("[...]T" outside a
// literal, a parenthesised literal type, a type as a statement or value), a call
// required after go and defer, names required left of ":=", an assignment as an
// if condition, more than two range variables, a type switch case that is no
// type, "~" in a parenthesised type; and a file of comments only, which is no
// error here.
const std::set<std::string> kBeyondSyntax = {
    "src/cmd/compile/internal/syntax/testdata/issue23385.go",
    "src/cmd/compile/internal/syntax/testdata/issue52391.go",
    "src/cmd/compile/internal/types2/testdata/check/importdecl0/importdecl0b.go",
    "src/cmd/compile/internal/types2/testdata/check/stmt0.go",
    "src/cmd/compile/internal/types2/testdata/check/typeparams.go",
    "src/cmd/compile/internal/types2/testdata/fixedbugs/issue42987.go",
    "src/cmd/compile/internal/types2/testdata/fixedbugs/issue43087.go",
    "src/cmd/compile/internal/types2/testdata/fixedbugs/issue50372.go",
    "src/go/types/testdata/check/importdecl0/importdecl0b.go",
    "src/go/types/testdata/check/stmt0.go",
    "src/go/types/testdata/check/typeparams.go",
    "src/go/types/testdata/fixedbugs/issue42987.go",
    "src/go/types/testdata/fixedbugs/issue43087.go",
    "test/ddd1.go",
    "test/fixedbugs/bug300.go",
    "test/fixedbugs/bug340.go",
    "test/fixedbugs/bug351.go",
    "test/fixedbugs/bug358.go",
    "test/fixedbugs/bug388a.go",
    "test/fixedbugs/issue11610a.go",
    "test/fixedbugs/issue11614.go",
    "test/fixedbugs/issue14520a.go",
    "test/fixedbugs/issue16428.go",
    "test/fixedbugs/issue18915.go",
    "test/fixedbugs/issue20233.go",
    "test/fixedbugs/issue20245.go",
    "test/fixedbugs/issue23586.go",
    "test/fixedbugs/issue24801.go",
    "test/fixedbugs/issue4452.go",
    "test/fixedbugs/issue4468.go",
    "test/fixedbugs/issue50372.go",
    "test/import6.go",
    "test/syntax/typesw.go",
};

struct Listed {
  std::string rel;  // relative to GOROOT
  bool accepted;
};

// Runs the helper over GOROOT's src, test and misc; empty when it fails.
std::vector<Listed> list_accepted(const std::string& root) {
  std::vector<Listed> out;
  const auto bin = test_support::go_helper_binary(std::string(QELVISH_SOURCE_DIR) +
                                                  "/go/lang/tests/go_accepts/main.go");
  if (!bin) return out;
  const std::string cmd =
      "'" + *bin + "' '" + root + "/src' '" + root + "/test' '" + root + "/misc' 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  std::string line;
  char buf[4096];
  bool bad = false;
  while (std::fgets(buf, sizeof buf, p)) {
    line += buf;
    if (line.back() != '\n') continue;
    line.pop_back();
    const auto tab = line.find('\t');
    const std::string status = tab == std::string::npos ? "" : line.substr(0, tab);
    if (status == "ok" || status == "rejected") {
      out.push_back(
          {fs::path(line.substr(tab + 1)).lexically_relative(root).string(), status == "ok"});
    } else {
      ADD_FAILURE() << "go_accepts: " << line;
      bad = true;
    }
    line.clear();
  }
  if (::pclose(p) != 0 || bad) out.clear();
  return out;
}

bool has_error_node(const core::RawTree& t) {
  std::vector<core::NodeId> stack{t.root()};
  while (!stack.empty()) {
    const core::NodeId id = stack.back();
    stack.pop_back();
    const core::NodeKind k = t.kind(id);
    if (k.is_token()) continue;
    if (is_error_kind(static_cast<GoNodeKind>(k.kind))) return true;
    for (core::NodeId c = t.first_child(id); !c.is_null(); c = t.next_sibling(c))
      stack.push_back(c);
  }
  return false;
}

// What was found wrong with one file; empty when it agrees with go/parser.
std::string disagreement(const std::string& root, const Listed& f) {
  const std::string text = read_file(fs::path(root) / f.rel);
  const core::RawTree tree = parse_go_file(core::make_shared_str(text), nullptr);
  std::string rebuilt;
  tree.append_text(tree.root(), rebuilt);
  if (rebuilt != text) return "token texts differ from the file";
  if (f.accepted && !tree.errs().empty()) {
    const auto& e = tree.errs().front();
    return "accepted by Go, but " + syntax_error_message(e) + " at " + std::to_string(e.offset);
  }
  if (f.accepted && has_error_node(tree)) return "accepted by Go, but holds an error node";
  // The parse looks for lexical errors only in the tokens the lexer notes; a
  // scan of the whole text must find the same, and the tree must hold them.
  const std::vector<core::SyntaxError> lex = lexical_errors(text);
  GoLexer::Notes notes;
  GoLexer lx(text);
  lx.set_notes(&notes);
  for (lx.next_token(); !lx.at_end(); lx.next_token()) {
  }
  if (lexical_errors(text, notes) != lex) return "lexical errors depend on the scan";
  for (const auto& e : lex)
    if (std::find(tree.errs().begin(), tree.errs().end(), e) == tree.errs().end())
      return "lexical error at " + std::to_string(e.offset) + " missing from the tree";
  if (!f.accepted && tree.errs().empty() && !has_error_node(tree))
    return "rejected by Go, no error here";
  return {};
}

TEST(GoAgreement, ToolchainTreeParsesAsGoDoes) {
  const std::string root = goroot();
  if (root.empty() || !fs::exists(fs::path(root) / "src")) GTEST_SKIP() << "no Go toolchain";
  const std::vector<Listed> files = list_accepted(root);
  ASSERT_GT(files.size(), 5000u) << "the helper listed too few files";

  std::mutex mu;
  std::vector<std::string> fails;
  tbb::parallel_for(std::size_t(0), files.size(), [&](std::size_t i) {
    const Listed& f = files[i];
    const std::string problem = disagreement(root, f);
    const auto& excused = f.accepted ? kKnownRejected : kBeyondSyntax;
    std::string fail;
    if (excused.contains(f.rel)) {
      if (problem.empty()) fail = f.rel + ": agrees now, drop it from its list";
    } else if (!problem.empty()) {
      fail = f.rel + ": " + problem;
    }
    if (fail.empty()) return;
    std::lock_guard lock(mu);
    fails.push_back(std::move(fail));
  });
  // A listed file that went missing or changed sides is a stale entry.
  std::set<std::string> accepted, rejected;
  for (const auto& f : files) (f.accepted ? accepted : rejected).insert(f.rel);
  for (const auto& k : kKnownRejected)
    if (!accepted.contains(k)) fails.push_back(k + ": listed as accepted by Go, but is not");
  for (const auto& k : kBeyondSyntax)
    if (!rejected.contains(k)) fails.push_back(k + ": listed as rejected by Go, but is not");
  std::sort(fails.begin(), fails.end());
  for (std::size_t i = 0; i < fails.size() && i < 60; ++i) ADD_FAILURE() << fails[i];
  EXPECT_TRUE(fails.empty()) << fails.size() << " of " << files.size() << " files disagree";
}

}  // namespace
}  // namespace qelvish::go_lang
