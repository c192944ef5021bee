/*
 * Builds navigation indexes over small in-memory Go packages and compares them with what the
 * sources declare. Table rows go from make_pack through NavIdx::build to dump, which flattens the
 * index to text, so one string comparison covers names, grouping, order and the syntax node each
 * entry leads to. The package is named p by default, so files with another package clause supply
 * no entries. Well-formed and broken sources have a table each, and a last test looks up single
 * names and groups directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "go/proj/idxs/nav.hpp"
#include "go/proj/tests/pack_fixture.hpp"

namespace qelvish::go_proj {
namespace {

using testing::Files;
using testing::make_pack;

// One line per list: "types: A(a.go:TyDefSpec) B(...)"; groups as "methods T: M(...) ...".
std::string dump(const go_lang::GoPack& pack, const NavIdx& idx) {
  std::string out;
  // Each entry is resolved back through the package the index was built from, so a node id that
  // leads nowhere shows in the text and fails the comparison.
  auto entries = [&](const std::vector<NavEntry>& v) {
    for (const NavEntry& e : v)
      out += " " + *e.name + "(" + testing::node_where(pack, e.url, e.node) + ")";
  };
  auto list = [&](std::string_view title, const std::vector<NavEntry>& v) {
    // An empty list leaves no line, so a title absent from the expected text asserts that its list
    // is empty.
    if (v.empty()) return;
    out += std::string(title) + ":";
    entries(v);
    out += "\n";
  };
  // Unlike a list, a group prints its title even without entries, so an index that keeps a group
  // with nothing in it fails the comparison.
  auto groups = [&](std::string_view title, const std::vector<NavGroup>& gs) {
    for (const NavGroup& g : gs) {
      out += std::string(title) + " " + *g.ty_name + ":";
      entries(g.entries);
      out += "\n";
    }
  };
  list("types", idx.types);
  list("aliases", idx.aliases);
  list("vars", idx.vars);
  list("funcs", idx.funcs);
  groups("methods", idx.methods);
  groups("fields", idx.fields);
  return out;
}

struct Case {
  std::string what;
  Files files;
  std::string want;
};

TEST(NavIdx, Declarations) {
  // In the struct row, a and b share one field line, so each leads to its own identifier token,
  // while the embedded *pkg.T and U[int] go by the bare names T and U and lead to the whole field.
  const std::vector<Case> cases = {
      {"types, aliases, vars and consts, funcs",
       {{"a.go",
         "package p\n"
         "type (\n\tB int\n\tA = string\n)\n"
         "type G[K comparable, V any] map[K]V\n"
         "var a, b = 1, 2\n"
         "const c = 3\n"
         "func f() {}\n"
         "func F[T any](t T) {}\n"}},
       "types: B(a.go:TyDefSpec) G(a.go:TyDefSpec)\n"
       "aliases: A(a.go:TyAliasSpec)\n"
       "vars: a(a.go:'Id') b(a.go:'Id') c(a.go:'Id')\n"
       "funcs: F(a.go:FnDecl) f(a.go:FnDecl)\n"},
      {"struct fields: named, embedded pointer to a qualified type, instantiated",
       {{"a.go",
         "package p\n"
         "import \"pkg\"\n"
         "type S struct {\n\ta, b int\n\t*pkg.T\n\tU[int]\n}\n"}},
       "types: S(a.go:TyDefSpec)\n"
       "fields S: T(a.go:FieldSpec) U(a.go:FieldSpec) a(a.go:'Id') b(a.go:'Id')\n"},
      {"an alias of a struct type makes no fields group",
       {{"a.go", "package p\ntype A = struct{ X int }\n"}},
       "aliases: A(a.go:TyAliasSpec)\n"},
      {"interface methods only: embedded interfaces and unions are left out",
       {{"a.go",
         "package p\nimport \"io\"\ntype I interface {\n\tM()\n\tio.Reader\n\t~int | string\n}\n"}},
       "types: I(a.go:TyDefSpec)\n"
       "methods I: M(a.go:MethodElem)\n"},
      {"methods group under the receiver's base type, with interface methods of that name",
       {{"a.go",
         "package p\n"
         "type T[K any] struct{}\n"
         "func (x *T[K]) M() {}\n"
         "func (T) N() {}\n"
         "func (Undeclared) Z() {}\n"
         "type I interface{ A() }\n"
         "func (I) B() {}\n"}},
       "types: I(a.go:TyDefSpec) T(a.go:TyDefSpec)\n"
       "methods I: A(a.go:MethodElem) B(a.go:FnDecl)\n"
       "methods T: M(a.go:FnDecl) N(a.go:FnDecl)\n"
       "methods Undeclared: Z(a.go:FnDecl)\n"},
      {"same name in two files: the file with the smaller URL first",
       {{"b.go", "package p\nfunc init() {}\nvar x = 1\n"},
        {"a.go", "package p\nfunc init() {}\nvar x = 2\n"}},
       "vars: x(a.go:'Id') x(b.go:'Id')\n"
       "funcs: init(a.go:FnDecl) init(b.go:FnDecl)\n"},
      {"files of another package clause are skipped",
       {{"a.go", "package p\nfunc A() {}\n"}, {"a_test.go", "package p_test\nfunc B() {}\n"}},
       "funcs: A(a.go:FnDecl)\n"},
      {"names sort byte-wise: upper case before lower case, a prefix first",
       {{"a.go", "package p\nvar (\n\tab = 1\n\ta = 2\n\tZ = 3\n\t\xc3\xa9 = 4\n)\n"}},
       "vars: Z(a.go:'Id') a(a.go:'Id') ab(a.go:'Id') \xc3\xa9(a.go:'Id')\n"},
  };
  for (const Case& c : cases) {
    go_lang::GoPack pack = make_pack(c.files);
    EXPECT_EQ(dump(pack, NavIdx::build(pack)), c.want) << c.what;
  }
}

// Incomplete declarations are not treated alike: a function without a name keeps an entry under
// the empty one, whereas a method without a receiver type name is dropped, and so is a type spec
// without a name, together with the fields of its struct.
TEST(NavIdx, BrokenCode) {
  const std::vector<Case> cases = {
      {"a function without a name is listed under the empty name",
       {{"a.go", "package p\nfunc [T any]() {}\nfunc g() {}\n"}},
       "funcs: (a.go:FnDecl) g(a.go:FnDecl)\n"},
      {"a receiver without a readable type drops the method",
       {{"a.go",
         "package p\nfunc ([]int) M() {}\nfunc (*) N() {}\nfunc () O() {}\nfunc (T) K() {}\n"}},
       "methods T: K(a.go:FnDecl)\n"},
      {"an embedded field whose type has no base name is named by its whole text",
       {{"a.go", "package p\ntype S struct {\n\t[]int\n}\n"}},
       "types: S(a.go:TyDefSpec)\n"
       "fields S: []int(a.go:FieldSpec)\n"},
      {"a type spec without a name",
       {{"a.go", "package p\ntype = int\ntype struct{ X int }\n"}},
       ""},
      {"a package whose files all name another package",
       {{"a.go", "package q\ntype T int\nfunc F() {}\n"}},
       ""},
  };
  for (const Case& c : cases) {
    go_lang::GoPack pack = make_pack(c.files);
    EXPECT_EQ(dump(pack, NavIdx::build(pack)), c.want) << c.what;
  }
}

TEST(NavIdx, Lookups) {
  go_lang::GoPack pack = make_pack({{"a.go",
                                     "package p\n"
                                     "type A struct{ x int }\n"
                                     "type B struct{ y int }\n"
                                     "func (A) M() {}\n"
                                     "func f() {}\nfunc f() {}\nfunc g() {}\n"}});
  NavIdx idx = NavIdx::build(pack);
  ASSERT_NE(idx.fields_of("B"), nullptr);
  EXPECT_EQ(*idx.fields_of("B")->entries.at(0).name, "y");
  EXPECT_EQ(idx.fields_of("C"), nullptr);
  EXPECT_EQ(idx.fields_of(""), nullptr);
  // B is declared and has a field but no methods, and the answer is null rather than an empty
  // group.
  EXPECT_EQ(idx.methods_of("B"), nullptr);
  ASSERT_NE(idx.methods_of("A"), nullptr);
  // Both functions named f stay in the list, which reads f, f, g. The lookup has to span the two
  // equal names, stop before g, and give nothing for e, which would sort ahead of the first f.
  EXPECT_EQ(NavIdx::named(idx.funcs, "f").size(), 2u);
  EXPECT_EQ(NavIdx::named(idx.funcs, "g").size(), 1u);
  EXPECT_TRUE(NavIdx::named(idx.funcs, "e").empty());
  // Entries of one file share its URL handle.
  EXPECT_TRUE(idx.funcs[0].url.same_instance(idx.types[0].url));
}

}  // namespace
}  // namespace qelvish::go_proj
