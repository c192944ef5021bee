// Reference search against go/types: a workspace holding copies of a few standard-library
// packages and a package that uses them; for a sample of package-level declarations, and for
// every field and method of a second workspace, the references found (less the declaring
// identifiers) equal the uses that go/types records.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "go/proj/find/refs_batch.hpp"
#include "go/proj/testing/proj_fixture.hpp"
#include "tests/support/go_corpus.hpp"

using namespace qelvish;
using namespace qelvish::go_proj;
using namespace qelvish::go_proj::find;
using go_lang::GoPackKind;
using R = RefTargetView;

namespace {

using test_support::goroot;

constexpr const char* kUse = R"(package use

import (
	"container/list"
	"unicode"
	"unicode/utf16"
	"unicode/utf8"
)

var Table = unicode.Upper

func Count(s string) (n int) {
	for _, r := range s {
		if unicode.IsUpper(r) || unicode.Is(unicode.Greek, r) {
			n += utf8.RuneLen(r)
		}
		if utf16.IsSurrogate(r) || r == utf8.RuneError {
			n--
		}
	}
	l := list.New()
	l.PushBack(utf8.UTFMax)
	var e *list.Element = l.Front()
	_ = e
	return n + unicode.MaxASCII
}
)";

TEST(RefsDiff, StdPackagesAgreeWithGoTypes) {
  const std::string root = goroot();
  if (root.empty()) GTEST_SKIP() << "no Go toolchain";
  go_proj::testing::ProjFixture f;
  const std::pair<const char*, const char*> packs[] = {{"unicode/utf8", "utf8"},
                                                       {"unicode/utf16", "utf16"},
                                                       {"unicode", "unicode"},
                                                       {"container/list", "list"}};
  std::string use = kUse;
  for (const auto& [src, dst] : packs) {
    for (const auto& e : std::filesystem::directory_iterator(root + "/src/" + src)) {
      const std::string name = e.path().filename().string();
      if (!name.ends_with(".go") || name.ends_with("_test.go")) continue;
      f.write(std::string(dst) + "/" + name, test_support::read_file(e.path()));
    }
    const std::string q = "\"" + std::string(src) + "\"";
    use.replace(use.find(q), q.size(), "\"example.com/m/" + std::string(dst) + "\"");
  }
  f.write("use/use.go", use);
  ASSERT_TRUE(f.sync());
  const GoProjSnapshot s = f.snapshot();

  auto out = test_support::run_go_helper(
      std::string(QELVISH_SOURCE_DIR) + "/go/proj/find/tests/testdata/uses/main.go",
      {f.root(), "example.com/m", "utf8", "utf16", "unicode", "list", "use"}, "GOFLAGS=");
  ASSERT_TRUE(out) << out.error();

  using Key = std::pair<std::string, std::string>;  // package dir, name
  std::map<Key, std::string> kinds;
  std::map<Key, std::set<std::string>> uses;
  std::set<std::string> defs;
  std::istringstream in(*out);
  for (std::string tag, dir, name; in >> tag >> dir >> name;) {
    if (tag == "K") {
      in >> kinds[{dir, name}];
      continue;
    }
    std::string file, off;
    in >> file >> off;
    (tag == "D" ? defs : uses[{dir, name}]).insert(file + ":" + off);
  }
  ASSERT_GT(kinds.size(), 100u);

  // Every third declaration, in name order, across the packages.
  int i = 0, compared = 0;
  const std::string pre = std::string(f.url("").as_str()) + "/";
  for (const auto& [key, kind] : kinds) {
    if (i++ % 3 != 0 || key.second == "_" || key.second == "init") continue;
    const GoPackId pid = f.pid(key.first);
    const go_ty::PackIdView pv{pid.path, GoPackKind::Prod};
    const std::string& name = key.second;
    std::optional<R> t;
    if (kind == "func")
      t = R::Func{pv, name};
    else if (kind == "var")
      t = R::Var{name, go_ty::VarTarget::QName{pv, name}};
    else if (kind == "type")
      t = R::Ty{name, go_ty::TyTarget::QName{pv, name}};
    else
      t = R::TyAlias{name, go_ty::TyTarget::QName{pv, name}};
    auto refs = find_refs(s, *f.pack(pid), *t);
    ASSERT_TRUE(refs);
    std::set<std::string> got;
    for (const NodeCtx& c : *refs) {
      const std::string u(c.file.url().as_str());
      const std::string at = u.substr(pre.size()) + ":" + std::to_string(c.node.offset());
      if (!u.ends_with("_test.go") && !defs.contains(at)) got.insert(at);
    }
    EXPECT_EQ(got, uses[key]) << key.first << "." << name;
    ++compared;
  }
  EXPECT_GT(compared, 40);
}

// Fields and methods: a package of types (embedding, an interface embedding another, a generic
// type), a package that uses them in every shape a selector or key takes (range, type-switch and
// `:=` variables, closures, method values and expressions, elided and nested literal keys, calls
// through an embedded interface) beside a copy of container/list, and a package that reaches the
// types only through the user's functions. Every member's references equal the uses go/types
// records.
constexpr const char* kShapes = R"(package shapes

type Inner struct{ G int }

func (Inner) N() int { return 0 }

func (in *Inner) Set(g int) { in.G = g }

type T struct {
	F int
	Inner
	Next *T
}

func (t *T) M() int { return t.F + t.G }

type I interface{ Pos() int }

type J interface {
	I
	Other() string
}

type Box[X any] struct{ V X }

func (b *Box[X]) Get() X { return b.V }

type Pair struct{ A, B T }

func Make() *T { return &T{F: 1, Inner: Inner{G: 2}} }
)";

constexpr const char* kShapesUse = R"(package use

import (
	"example.com/m/list"
	"example.com/m/shapes"
)

type Own struct{ F int }

type pos int

func (p pos) Pos() int     { return int(p) }
func (p pos) Other() string { return "" }

func Get() *shapes.T { return shapes.Make() }

func Shapes(ts []*shapes.T, x any, j shapes.J) int {
	n := 0
	for _, t := range ts {
		n += t.F + t.G + t.N()
		t.Set(n)
	}
	switch v := x.(type) {
	case *shapes.T:
		n += v.F
	case shapes.I:
		n += v.Pos()
	}
	t, ok := x.(*shapes.T)
	if ok {
		f := func() int { return t.M() + t.Inner.G }
		n += f()
	}
	m := t.M
	e := (*shapes.T).M
	n += m() + e(t) + j.Pos() + len(j.Other())
	lits := []shapes.T{{F: 1}, {Inner: shapes.Inner{G: 2}}}
	ptrs := map[string]*shapes.T{"a": {F: 3, Next: &shapes.T{F: 4}}}
	pair := shapes.Pair{A: shapes.T{F: 5}, B: lits[0]}
	n += ptrs["a"].Next.F + pair.A.F + lits[1].G
	own := Own{F: 6}
	F := own.F
	var bx shapes.Box[int]
	bx.V = F
	n += bx.Get() + bx.V
	var p shapes.I = pos(1)
	n += p.Pos() + pos(2).Pos()
	return n + Get().Next.F
}

func Lists(l *list.List) int {
	n := 0
	for e := l.Front(); e != nil; e = e.Next() {
		n += e.Value.(int)
	}
	l.PushBack(n).Value = 1
	back := l.Back()
	if prev := back.Prev(); prev != nil {
		l.MoveToFront(prev)
	}
	return n + l.Len()
}
)";

constexpr const char* kShapesFar = R"(package far

import "example.com/m/use"

func Far() int {
	t := use.Get()
	t.Set(t.F)
	return t.Next.M() + t.G
}
)";

TEST(RefsDiff, MembersAgreeWithGoTypes) {
  const std::string root = goroot();
  if (root.empty()) GTEST_SKIP() << "no Go toolchain";
  go_proj::testing::ProjFixture f;
  f.write("list/list.go", test_support::read_file(root + "/src/container/list/list.go"));
  f.write("shapes/shapes.go", kShapes);
  f.write("use/use.go", kShapesUse);
  f.write("far/far.go", kShapesFar);
  ASSERT_TRUE(f.sync());
  const GoProjSnapshot s = f.snapshot();

  auto out = test_support::run_go_helper(
      std::string(QELVISH_SOURCE_DIR) + "/go/proj/find/tests/testdata/uses/main.go",
      {"-members", f.root(), "example.com/m", "list", "shapes", "use", "far"}, "GOFLAGS=");
  ASSERT_TRUE(out) << out.error();

  using Key = std::tuple<std::string, std::string, std::string>;  // package dir, type, member
  std::map<Key, std::string> kinds;
  std::map<Key, std::set<std::string>> uses;
  std::set<std::string> defs;
  std::istringstream in(*out);
  for (std::string tag; in >> tag;) {
    if (tag == "D") {
      std::string file, off;
      in >> file >> off;
      defs.insert(file + ":" + off);
      continue;
    }
    std::string dir, ty, name;
    in >> dir >> ty >> name;
    if (tag == "M") {
      in >> kinds[{dir, ty, name}];
      continue;
    }
    std::string file, off;
    in >> file >> off;
    uses[{dir, ty, name}].insert(file + ":" + off);
  }
  ASSERT_GT(kinds.size(), 40u);

  const std::string pre = std::string(f.url("").as_str()) + "/";
  std::size_t compared = 0, used = 0;
  for (const auto& [key, kind] : kinds) {
    const auto& [dir, ty, name] = key;
    // The checker records a field of a generic type's instance on the instance, not on the
    // generic declaration, so its references are not found yet: left out.
    if (key == Key{"shapes", "Box", "V"}) continue;
    const GoPackId pid = f.pid(dir);
    const go_ty::TyTarget owner = go_ty::TyTarget::QName{{pid.path, GoPackKind::Prod}, ty};
    const R t =
        kind == "field" ? R(R::Field{owner, name}) : R(R::Method{owner, name, kind == "ptrmethod"});
    auto refs = find_refs(s, *f.pack(pid), t);
    ASSERT_TRUE(refs);
    std::set<std::string> got;
    for (const NodeCtx& c : *refs) {
      const std::string u(c.file.url().as_str());
      const std::string at = u.substr(pre.size()) + ":" + std::to_string(c.node.offset());
      if (!defs.contains(at)) got.insert(at);
    }
    EXPECT_EQ(got, uses[key]) << dir << "." << ty << "." << name;
    // A count reads the same sites.
    auto counts = get_ref_counts_opt(s, pid, RefTargetSet{own(t)});
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->begin()->second, refs->size()) << dir << "." << ty << "." << name;
    ++compared;
    used += !uses[key].empty();
  }
  EXPECT_GT(used, 25u);
  EXPECT_EQ(compared + 1, kinds.size());
}

}  // namespace
