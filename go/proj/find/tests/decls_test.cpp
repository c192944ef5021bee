// Top-level targets of a file and package importers.

#include <gtest/gtest.h>

#include <algorithm>

#include "go/proj/find/pack_imports.hpp"
#include "go/proj/find/top_level.hpp"
#include "go/proj/testing/proj_fixture.hpp"
#include "go/ty/resolve/syntax.hpp"

using namespace qelvish;
using namespace qelvish::go_proj;
using namespace qelvish::go_proj::find;
using go_lang::GoPackKind;
using Lines = std::vector<std::string>;

namespace {

// The value of `k` indexes the table directly, so the strings must stand in the order of the
// enumerators, and a new kind needs its entry here.
const char* kind_name(ExtRefTarget::Kind k) {
  static const char* names[] = {"Ty", "TyAlias", "Field", "Var", "Func", "Method"};
  return names[static_cast<int>(k)];
}

// Turns the map's keys into sorted lines, so that the expected lists do not depend on the map's
// iteration order. A method `Ptr` of `B` with a pointer receiver reads "Method B.Ptr ptr". The
// mapped nodes are dropped here, so a test that cares about them has to look them up itself.
Lines keys(const TopLevelTargets& m) {
  Lines out;
  for (const auto& [k, n] : m) {
    std::string s =
        std::string(kind_name(k.kind)) + " " + (k.ty_name.empty() ? "" : k.ty_name + ".") + k.name;
    if (k.ptr) s += " ptr";
    out.push_back(s);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(TopLevelTargets, File) {
  go_proj::testing::ProjFixture f;
  f.write("p/p.go", R"(package p

import "example.com/m/q"

type A = B
type B struct {
	x, y int
	q.E
}
type I interface {
	M()
	q.J
}
type P = *B
type Q = q.E

var a, b = 1, 2

const c = 3

func (b *B) Ptr()         {}
func (b B[T]) Gen()       {}
func (p P) ViaPtrAlias()  {}
func (q Q) ViaOtherAlias() {}
func init()               {}
func main()               {}
func F()                  {}
)");
  // What go test calls is left out; functions named like tests that it would not call are kept.
  f.write("p/p_test.go",
          "package p\n\nimport \"testing\"\n\nfunc TestX(t *testing.T) {}\nfunc TestY() {}\nfunc "
          "TestZ(a, b int) {}\nfunc TestW(a int, b int) {}\nfunc BenchmarkB(b *testing.B) {}\n"
          "func FuzzF(f *testing.F) {}\nfunc ExampleE() {}\nfunc TestMain(m *testing.M) {}\n");
  // Gives `p` a struct to embed, an interface to embed and a type to alias from another package.
  // Neither the embedded `q.E` nor the `N` that comes with `q.J` is expected among the targets of
  // p.go.
  f.write("q/q.go", "package q\n\ntype E struct{}\ntype J interface{ N() }\n");
  ASSERT_TRUE(f.sync());
  const GoProjSnapshot s = f.snapshot();
  auto file = f.file("p/p.go");
  ASSERT_TRUE(file);
  // The receiver `P` is an alias of `*B`, so its method is listed under `B` with the pointer flag
  // set, while `Q` aliases a type of another package and its method stays under `Q`. `B[T]` loses
  // its type arguments, a constant counts as a Var, and `init` is absent although `main` is
  // present. "Ty B" sorts before "TyAlias A" because a space sorts before a letter.
  const Lines want = {"Field B.x",
                      "Field B.y",
                      "Func F",
                      "Func main",
                      "Method B.Gen",
                      "Method B.Ptr ptr",
                      "Method B.ViaPtrAlias ptr",
                      "Method I.M",
                      "Method Q.ViaOtherAlias",
                      "Ty B",
                      "Ty I",
                      "TyAlias A",
                      "TyAlias P",
                      "TyAlias Q",
                      "Var a",
                      "Var b",
                      "Var c"};
  EXPECT_EQ(keys(get_file_top_level_targets(s, file->first, file->second)), want);

  auto t = f.file("p/p_test.go");
  ASSERT_TRUE(t);
  // `a, b int` in `TestZ` is a single parameter declaration with two names, so the names have to
  // be counted, not the declarations, to tell it from a test.
  EXPECT_EQ(keys(get_file_top_level_targets(s, t->first, t->second)),
            (Lines{"Func TestW", "Func TestY", "Func TestZ"}));
  // The field's node is its name token.
  auto m = get_file_top_level_targets(s, file->first, file->second);
  // `x` and `y` share one declaration, so this lookup uses the second name to show that each field
  // maps to its own token and not to the first one or the whole declaration.
  auto it = m.find(ExtRefTarget{ExtRefTarget::Kind::Field, f.pid("p"), "y", "B"});
  ASSERT_NE(it, m.end());
  EXPECT_EQ(it->second, *f.id_at("p/p.go", "y int"));
}

// The targets built from single declarations, a nameless function included, in source order.
TEST(TopLevelTargets, FromSingleDecls) {
  go_proj::testing::ProjFixture f;
  f.write("p/p.go", R"(package p

type File[T any] struct{}
type A = File[int]
func (f *File[T]) Close() {}
func (f File[T]) Len()    {}
func () {}
func G()  {}
func [T any]() {}
)");
  ASSERT_TRUE(f.sync());
  auto file = f.file("p/p.go");
  ASSERT_TRUE(file);
  namespace syn = go_ty::syn;
  using go_lang::GoNodeKind;
  const GoPackId pid = f.pid("p");
  Lines got;
  // Formats a target as `keys` does, but the lines are collected unsorted because this test also
  // checks source order. The package is checked here since the line does not show it.
  auto line = [&](const ExtRefTarget& t) {
    EXPECT_EQ(t.pid, pid);
    return std::string(kind_name(t.kind)) + " " + (t.ty_name.empty() ? "" : t.ty_name + ".") +
           t.name + (t.ptr ? " ptr" : "");
  };
  for (auto d = file->second.ast().first_child(); d; d = d->next_sibling()) {
    if (syn::is(*d, GoNodeKind::TyDecl)) {
      // One `type` declaration can group several specs, and its children are not only specs, hence
      // the loop and the kind filter.
      for (auto spec = d->first_child(); spec; spec = spec->next_sibling())
        if (syn::is(*spec, GoNodeKind::TyDefSpec) || syn::is(*spec, GoNodeKind::TyAliasSpec))
          got.push_back(line(ext_ref_target_from_decl(pid, *spec)));
    } else if (syn::is(*d, GoNodeKind::FnDecl)) {
      // The result is optional. "none" holds the place of a function without a target, so a
      // missing target cannot shift the later lines unnoticed. A function with no name and no
      // receiver still gives a target, printed as "Func " with nothing after the space.
      auto t = ext_ref_target_from_fn_decl(pid, *d);
      got.push_back(t ? line(*t) : "none");
    }
  }
  // `func () {}` has an empty receiver list: no target.
  EXPECT_EQ(got, (Lines{"Ty File", "TyAlias A", "Method File.Close ptr", "Method File.Len", "none",
                        "Func G", "Func "}));
}

TEST(PackImports, Specs) {
  go_proj::testing::ProjFixture f;
  f.write("q/q.go", "package q\n");
  // This path has the searched path as a prefix, so the blank import of it in a.go would turn up
  // if paths were compared by prefix.
  f.write("q/sub/sub.go", "package sub\n");
  f.write("a/a.go",
          "package a\n\nimport (\n\tx \"example.com/m/q\"\n\t_ \"example.com/m/q/sub\"\n)\n\nvar _ "
          "= x.V\n");
  // Imports the path three times: with a dot and a raw string, plainly, and once more after a
  // declaration, where Go allows no import. Only the first two are expected.
  f.write("a/b.go",
          "package a\n\nimport . `example.com/m/q`\nimport \"example.com/m/q\"\n\nvar V = "
          "1\n\nimport \"example.com/m/q\"\n");
  f.write("a/a_test.go", "package a_test\n\nimport \"example.com/m/q\"\n");
  // Sits in the directory of `a` but names another package; its import is not expected in the
  // result.
  f.write("a/other.go", "package other\n\nimport \"example.com/m/q\"\n");
  ASSERT_TRUE(f.sync());
  Lines got;
  for (const auto& c : find_pack_imports(f.snapshot(), "example.com/m/q")) {
    const std::string u(c.file.url().as_str());
    // The node's text is the whole import spec as spelled, with any name or dot before the path
    // and the original quotes.
    got.push_back(u.substr(u.rfind('/') + 1) + " " + c.node.text_string() + " " +
                  std::string(go_lang::pack_kind_name(c.pack.pid().kind)));
  }
  std::sort(got.begin(), got.end());
  const Lines want = {"a.go x \"example.com/m/q\" Prod", "a_test.go \"example.com/m/q\" TestPack",
                      "b.go \"example.com/m/q\" Prod", "b.go . `example.com/m/q` Prod"};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(find_pack_imports(f.snapshot(), "example.com/m/nothing").empty());
}

}  // namespace
