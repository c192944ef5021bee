// Inspections that agree with Go: every inspection on, over small files, as table rows. Each row
// lists the errors the inspections must give (line and message) and nothing else; go/types (the
// testdata/go_answers helper, when the Go toolchain is installed) must report errors on exactly
// the same lines, so valid code stays free of errors and an error is reported once, where it
// starts, never again where an unknown type travels. Messages show types as Go text.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "go/checkers/tests/check_fixture.hpp"
#include "go/lang_server/registry/registry.hpp"
#include "go/ty/tests/go_answers.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_checkers {
namespace {

using testing::Files;
using testing::Workspace;
using V = std::vector<std::string>;

struct Row {
  const char* what;
  const char* src;  // a file of package p, imports of fmt and strings only
  V want;           // "line: message" of every error, lines counted from the row's first
};

const Row kRows[] = {
    // Valid code gets no error.
    {"comparison into a named boolean",
     "type B bool\n\nfunc f(i, j int) B {\n\tvar b B = i < j\n\treturn b && j > 0\n}\n",
     {}},
    {"shifts take the type of their context",
     "func f(m uint64, s uint) uint64 {\n\tvar x uint64 = m | 1<<s\n\treturn x & (1<<s - 1) &^ "
     "(1<<s | 1)\n}\n",
     {}},
    {"constant sizes",
     "func f(s uint) []int {\n\t_ = make([]int, 1+0i)\n\treturn make([]int, 1.<<s, 2.0)\n}\n",
     {}},
    {"pointer method set through &",
     "type I interface{ M() }\ntype T struct{}\n\nfunc (*T) M() {}\n\nvar _ I = &T{}\n",
     {}},
    {"arrays of equal constant lengths",
     "const n = 3\n\nfunc f() [n]int {\n\tvar x [1 + 2]int\n\treturn x\n}\n",
     {}},
    {"array length from a field of a local variable, in a conversion",
     "type S struct{ Path [4]int8 }\n\nfunc f(p *S) *[4]int8 {\n\tpp := p\n\treturn "
     "(*[len(pp.Path)]int8)(nil)\n}\n",
     {}},
    {"the ok of comma-ok forms into a named boolean",
     "type Bool bool\n\nfunc f(m map[int]int, i any, c chan int) Bool {\n\tvar b Bool\n\t_, b = "
     "m[2]\n\t_, b = i.(int)\n\t_, b = <-c\n\tv, ok := m[1]\n\t_ = v\n\treturn b && Bool(ok)\n}\n",
     {}},
    {"any-constrained parameter compared with itself through any",
     "func f[P any](a, b P) bool {\n\treturn any(a) == any(b)\n}\n",
     {}},

    // Errors Go reports, once, where they start.
    {"arrays of different lengths",
     "func f() {\n\tvar x [3]int\n\tvar y [4]int = x\n\t_ = y\n}\n",
     {"3: Not assignable: [3]int -> [4]int"}},
    {"array length of a conversion differs",
     "type S struct{ Path [4]int8 }\n\nfunc f(pp *S) {\n\tvar x *[3]int8 = "
     "(*[len(pp.Path)]int8)(nil)\n\t_ = x\n}\n",
     {"4: Not assignable: *[4]int8 -> *[3]int8"}},
    {"value lacks the pointer method",
     "type I interface{ M() }\ntype T struct{}\n\nfunc (*T) M() {}\n\nvar _ I = T{}\n",
     {"6: Not assignable: T -> I"}},
    {"the ok of a comma-ok form into an int",
     "func f(m map[int]int) int {\n\tvar n int\n\t_, n = m[2]\n\treturn n\n}\n",
     {"3: Not assignable: untyped bool -> int"}},
    {"untyped constant of the wrong kind",
     "func f() {\n\tvar x int = \"s\"\n\t_ = x\n}\n",
     {"2: Not assignable: untyped string -> int"}},
    {"non-integer size",
     "func f() []int {\n\treturn make([]int, 2.5)\n}\n",
     {"2: Invalid argument"}},
    {"an unknown function's result travels no further",
     "func f() int {\n\tx := missing()\n\tvar y int = x\n\ty += len(x)\n\tx++\n\treturn y + "
     "x.Field + x.M()\n}\n",
     {"2: Unresolved Reference"}},
    {"an unknown type's literal and its keys",
     "func f() {\n\tv := Missing{A: 1, B: \"b\"}\n\tfmt.Println(v.A, strings.ToUpper(v.B))\n}\n",
     {"2: Unresolved Reference"}},
    {"an unknown package's members",
     "func f() string {\n\tr := nopkg.New()\n\treturn strings.ToUpper(r.Name()) + r.S\n}\n",
     {"2: Unresolved Reference"}},
};

std::string row_source(const Row& r) {
  return "package p\n\nimport (\n\t\"fmt\"\n\t\"strings\"\n)\n\nvar _ = fmt.Sprint\nvar _ = "
         "strings.ToUpper\n\n" +
         std::string(r.src);
}

// Rows are written after a fixed header of this many lines.
constexpr int kHeaderLines = 10;

int line_of(const std::string& text, std::uint32_t off) {
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + off, '\n'));
}

// go/types' error lines of every row, counted from the row's first line.
std::expected<std::vector<std::set<int>>, std::string> go_error_lines() {
  std::vector<std::string> sources;
  for (const Row& r : kRows) sources.push_back(row_source(r));
  auto lines = go_ty::testing::go_answers(sources);
  if (!lines) return std::unexpected(lines.error());
  std::vector<std::set<int>> out(lines->size());
  for (std::size_t i = 0; i < lines->size(); ++i)
    for (const std::string& line : (*lines)[i])
      if (line.starts_with("error ")) out[i].insert(std::stoi(line.substr(6)) - kHeaderLines);
  return out;
}

// Every inspection over the row's file: its errors as "line: message", and every message.
std::pair<V, V> our_errors(const Row& r) {
  Workspace ws(Files{{"p/a.go", row_source(r)}});
  go_config::GoLsConfig all;
  all.full_lsp = all.broken_refs_enabled = all.unused_imports_enabled = all.depr_refs_enabled =
      all.shadow_inspection_enabled = all.go_checks = true;
  const go_ls::Registry reg = go_ls::Registry::build(all);
  auto got = ws.check("p/a.go", *reg.checkers);
  V errors, messages;
  for (const auto& d : got.diags) {
    messages.push_back(d.message);
    if (d.severity == go_checker::DiagSeverity::Error)
      errors.push_back(std::to_string(line_of(got.text, d.start) - kHeaderLines) + ": " +
                       d.message);
  }
  return {errors, messages};
}

TEST(InspectionsGoAgree, ErrorsWhereGoTypesReportsThem) {
  std::optional<std::vector<std::set<int>>> go;
  if (!test_support::goroot().empty()) {
    auto g = go_error_lines();
    ASSERT_TRUE(g) << g.error();
    go = std::move(*g);
  }
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const Row& r = kRows[i];
    auto [errors, messages] = our_errors(r);
    EXPECT_EQ(errors, r.want) << r.what;
    for (const auto& m : messages) {
      EXPECT_EQ(m.find("error_type"), std::string::npos) << r.what << ": " << m;
      EXPECT_EQ(m.find("Ty("), std::string::npos) << r.what << ": " << m;
    }
    if (!go) continue;
    std::set<int> want_lines;
    for (const auto& w : r.want) want_lines.insert(std::stoi(w));
    EXPECT_EQ((*go)[i], want_lines) << r.what << " (go/types' error lines)";
  }
}

// An interface of another package with an unexported method: a struct that embeds it has the
// method promoted and implements it, as in Go; a method of this package does not.
TEST(InspectionsGoAgree, EmbeddedInterfaceWithAnUnexportedMethod) {
  const std::string dep = "package dep\n\ntype Option interface{ apply() }\n";
  const struct {
    const char* what;
    const char* src;  // after "package p" and the import of dep
    V want;
  } rows[] = {
      {"a struct, a pointer to it and an unnamed struct",
       "type W struct{ dep.Option }\n\nvar _ dep.Option = W{}\nvar _ dep.Option = &W{}\n"
       "var _ dep.Option = struct{ dep.Option }{}\n",
       {}},
      {"embedded through another struct",
       "type W struct{ dep.Option }\ntype V struct{ W }\n\nvar _ dep.Option = V{}\n",
       {}},
      {"a method of this package",
       "type T struct{}\n\nfunc (T) apply() {}\n\nvar _ dep.Option = T{}\n",
       {"5: Not assignable: T -> dep.Option"}},
  };
  const std::string head = "package p\n\nimport \"example.com/m/dep\"\n\n";
  for (const auto& r : rows) {
    Workspace ws(Files{{"dep/dep.go", dep}, {"p/a.go", head + r.src}});
    go_config::GoLsConfig all;
    all.full_lsp = all.broken_refs_enabled = all.go_checks = true;
    const go_ls::Registry reg = go_ls::Registry::build(all);
    auto got = ws.check("p/a.go", *reg.checkers);
    V errors;
    for (const auto& d : got.diags)
      if (d.severity == go_checker::DiagSeverity::Error)
        errors.push_back(std::to_string(line_of(got.text, d.start) - 4) + ": " + d.message);
    EXPECT_EQ(errors, r.want) << r.what;
  }
}

}  // namespace
}  // namespace qelvish::go_checkers
