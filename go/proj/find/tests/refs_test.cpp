// Reference search, counts and the batch search over a small project: a declaring package with
// in-package and external tests, a direct importer, an indirect one, and an unrelated package
// that reuses the names; and a module with a vendored dependency.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include <absl/container/flat_hash_set.h>

#include "core/fs/tests/test_util.hpp"
#include "go/proj/find/refs_batch.hpp"
#include "go/proj/find/search_trees.hpp"
#include "go/proj/testing/proj_fixture.hpp"

using namespace qelvish;
using namespace qelvish::go_proj;
using namespace qelvish::go_proj::find;
using go_lang::GoPackKind;
using R = RefTargetView;
using T = go_ty::TyTarget;
using V = go_ty::VarTarget;
using Lines = std::vector<std::string>;

namespace {

// "rel:line" of every reference, in the order of `refs`.
Lines ref_lines_in_order(const go_proj::testing::ProjFixture& f, const std::vector<NodeCtx>& refs) {
  Lines out;
  const std::string pre = std::string(f.url("").as_str()) + "/";
  for (const NodeCtx& c : refs) {
    const std::string u(c.file.url().as_str());
    const core::SharedStr text = c.file.text();
    const auto line = 1 + std::count(text->begin(), text->begin() + c.node.offset(), '\n');
    out.push_back(u.substr(pre.size()) + ":" + std::to_string(line));
  }
  return out;
}

// The same, sorted.
Lines ref_lines(const go_proj::testing::ProjFixture& f, const std::vector<NodeCtx>& refs) {
  Lines out = ref_lines_in_order(f, refs);
  std::sort(out.begin(), out.end());
  return out;
}

class Refs : public ::testing::Test {
 protected:
  void SetUp() override {
    f.write("a/a.go", R"(package a

type T struct{ F int }

func (T) M() {}

func Exported() int { return unexp() }

func unexp() int { return 1 }

var V = T{F: 1}

func local() {
	x := 1
	x++
	_ = x
}
)");
    f.write("a/a_test.go", "package a\n\nfunc use() {\n\t_ = unexp()\n\t_ = Exported()\n}\n");
    f.write(
        "a/ext_test.go",
        "package a_test\n\nimport \"example.com/m/a\"\n\nfunc use() {\n\t_ = a.Exported()\n}\n");
    f.write("b/b.go", R"(package b

import "example.com/m/a"

func B() {
	a.Exported()
	var t a.T
	t.M()
	_ = t.F
}

var Get = a.V
)");
    f.write("c/c.go", R"(package c

import "example.com/m/b"

func C() {
	b.Get.M()
	Exported := 1
	_ = Exported
	_ = len("x")
}
)");
    f.write("d/d.go", "package d\n\nfunc unexp() int { return 2 }\n\nvar _ = unexp()\n");
    // Files another build configuration would build: searched, never checked with the rest.
    f.write("a/a_other.go",
            "//go:build ignore\n\npackage a\n\nfunc other() { _ = unexp() }\n\nvar V = 2\n");
    f.write(
        "b/b_other.go",
        "//go:build ignore\n\npackage b\n\nimport \"example.com/m/a\"\n\nvar _ = a.Exported()\n");
    ASSERT_TRUE(f.sync());
    s = f.snapshot();
    a = *f.pack(f.pid("a"));
  }

  go_ty::PackIdView av() const { return {pa, GoPackKind::Prod}; }

  Lines lines(const std::vector<NodeCtx>& refs) const { return ref_lines(f, refs); }
  Lines refs(const R& t) {
    auto r = find_refs(s, a, t);
    EXPECT_TRUE(r.has_value());
    return r ? lines(*r) : Lines{};
  }
  static bool has(const Lines& l, std::string_view x) {
    return std::find(l.begin(), l.end(), x) != l.end();
  }
  static bool any_in(const Lines& l, std::string_view file) {
    return std::any_of(l.begin(), l.end(),
                       [&](const std::string& x) { return x.starts_with(file); });
  }

  go_proj::testing::ProjFixture f;
  GoProjSnapshot s;
  std::string pa = "example.com/m/a";
  go_lang::GoPack a = go_lang::GoPack::make({}, "", {});
};

TEST_F(Refs, ExportedFunction) {
  const Lines l = refs(R::Func{av(), "Exported"});
  for (auto want : {"a/a_test.go:5", "a/ext_test.go:6", "b/b.go:6"})
    EXPECT_TRUE(has(l, want)) << want;
  // c declares a local of the same name and does not import a.
  EXPECT_FALSE(any_in(l, "c/")) << ::testing::PrintToString(l);
}

TEST_F(Refs, LeftOutFilesAreSearched) {
  EXPECT_TRUE(has(refs(R::Func{av(), "Exported"}), "b/b_other.go:7"));
  const Lines u = refs(R::Func{av(), "unexp"});
  EXPECT_TRUE(has(u, "a/a_other.go:5")) << ::testing::PrintToString(u);
  EXPECT_TRUE(has(u, "a/a.go:7"));
  // The built files alone make the package: the left-out file's V declares nothing there.
  auto other = f.file("a/a_other.go");
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->second.in_build());
  EXPECT_TRUE(other->first.counts(*a.file_by_url(f.url("a/a.go"))));
}

TEST_F(Refs, MembersAcrossPackages) {
  const Lines m = refs(R::Method{T::QName{av(), "T"}, "M", false});
  EXPECT_TRUE(has(m, "b/b.go:8")) << ::testing::PrintToString(m);
  // Through a value of an intermediate package.
  EXPECT_TRUE(has(m, "c/c.go:6")) << ::testing::PrintToString(m);
  const Lines fl = refs(R::Field{T::QName{av(), "T"}, "F"});
  EXPECT_TRUE(has(fl, "b/b.go:9")) << ::testing::PrintToString(fl);
  // A composite-literal key.
  EXPECT_TRUE(has(fl, "a/a.go:11")) << ::testing::PrintToString(fl);
}

TEST_F(Refs, UnexportedStaysInItsPath) {
  const Lines l = refs(R::Func{av(), "unexp"});
  EXPECT_TRUE(has(l, "a/a.go:7"));
  EXPECT_TRUE(has(l, "a/a_test.go:4"));
  EXPECT_FALSE(any_in(l, "d/")) << ::testing::PrintToString(l);
}

TEST_F(Refs, LocalsAndImports) {
  const url::Url u = f.url("a/a.go");
  auto x = f.id_at("a/a.go", "x := 1");
  ASSERT_TRUE(x);
  auto decl = x->parent();  // the identifier expression declares x
  const Lines l = refs(R::Var{"x", V::Local{u, decl->id()}});
  EXPECT_TRUE(has(l, "a/a.go:15"));
  EXPECT_TRUE(has(l, "a/a.go:16"));
  EXPECT_FALSE(any_in(l, "b/"));

  // An imported package name is used all over its file.
  auto b = f.file("b/b.go");
  ASSERT_TRUE(b);
  auto off = f.offset("b/b.go", "\"example.com/m/a\"");
  auto spec = b->second.ast().tokens_at_offset(*off).back().parent();
  ASSERT_TRUE(spec);
  auto r = find_refs(s, b->first, R::Var{"a", V::Pack{pa, f.url("b/b.go"), spec->id()}});
  ASSERT_TRUE(r);
  const Lines il = lines(*r);
  for (auto want : {"b/b.go:6", "b/b.go:7", "b/b.go:12"})
    EXPECT_TRUE(has(il, want)) << ::testing::PrintToString(il);

  EXPECT_TRUE(refs(R::Var{"_", V::Blank{}}).empty());
  EXPECT_TRUE(refs(R::Field{T::Anon{go_ty::TyId{1}}, "F"}).empty());
}

TEST_F(Refs, BuiltinInEveryActivePackage) {
  const Lines l = refs(R::Func{{"builtin", GoPackKind::Prod}, "len"});
  EXPECT_TRUE(has(l, "c/c.go:9")) << ::testing::PrintToString(l);
}

// A universe name is searched in the workspace's own packages: the standard library uses it
// everywhere, and a search through it took seconds per request.
TEST(RefsScan, BuiltinUsesOfTheStandardLibraryAreLeftOut) {
  go_proj::testing::ProjFixture f;
  f.write_std("strs/strs.go", "package strs\n\nfunc N(s string) int { return len(s) }\n");
  f.write("a/a.go", "package a\n\nimport \"strs\"\n\nvar n = len(\"x\") + strs.N(\"y\")\n");
  ASSERT_TRUE(f.sync());
  const GoProjSnapshot s = f.snapshot();
  ASSERT_TRUE(f.pack(GoPackId{"strs", GoPackKind::Prod})) << "the stand-in package is loaded";
  auto r = find_refs(s, *f.pack(f.pid("a")), R::Func{{"builtin", GoPackKind::Prod}, "len"});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(ref_lines(f, *r), Lines{"a/a.go:5"});
}

TEST_F(Refs, Cancelled) {
  auto r = find_refs(s, a, R::Method{T::QName{av(), "T"}, "M", false}, [] { return true; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, kCancelledMsg);
  RefTargetSet set{own(R::Func{av(), "Exported"})};
  auto c = get_ref_counts_opt(s, f.pid("a"), set, [] { return true; });
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message, kCancelledMsg);
}

TEST_F(Refs, CountsAndBatchAgreeWithSearch) {
  const R targets[] = {
      R::Func{av(), "Exported"},
      R::Func{av(), "unexp"},
      R::Method{T::QName{av(), "T"}, "M", false},
      R::Field{T::QName{av(), "T"}, "F"},
      R::Ty{"T", T::QName{av(), "T"}},
      R::Var{"V", V::QName{av(), "V"}},
      R::Func{av(), "Unused"},
  };
  RefTargetSet set;
  for (const R& t : targets) set.insert(own(t));
  auto counts = get_ref_counts_opt(s, f.pid("a"), set);
  ASSERT_TRUE(counts);
  const RefsByTarget batch = find_refs_batch(s, f.pid("a"), set).value();
  EXPECT_EQ(counts->size(), set.size());
  EXPECT_EQ(batch.size(), set.size());
  for (const R& t : targets) {
    auto r = find_refs(s, a, t);
    ASSERT_TRUE(r);
    const std::string name(ref_name(t));
    EXPECT_EQ(counts->at(own(t)), r->size()) << name;
    EXPECT_EQ(lines(batch.at(own(t))), lines(*r)) << name;
  }
  EXPECT_EQ(counts->at(own(R::Func{av(), "Unused"})), 0u);
  EXPECT_GT(counts->at(own(R::Method{T::QName{av(), "T"}, "M", false})), 1u);
}

// The list form: each distinct target once, in the order of first appearance, with the batch's
// references (an unreferenced target included, with none).
TEST_F(Refs, BatchListKeepsFirstOrderAndDropsRepeats) {
  const R order[] = {R::Func{av(), "Unused"}, R::Ty{"T", T::QName{av(), "T"}},
                     R::Func{av(), "Unused"}, R::Func{av(), "Exported"},
                     R::Ty{"T", T::QName{av(), "T"}}};
  std::vector<RefTarget> list;
  RefTargetSet set;
  for (const R& t : order) {
    list.push_back(own(t));
    set.insert(own(t));
  }
  const RefsByTarget batch = find_refs_batch(s, f.pid("a"), set).value();
  const auto got = find_refs_batch_list(s, f.pid("a"), list).value();
  ASSERT_EQ(got.size(), 3u);
  const R want[] = {order[0], order[1], order[3]};
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(view(got[i].first), want[i]) << i;
    EXPECT_EQ(lines(got[i].second), lines(batch.at(own(want[i])))) << i;
  }
  EXPECT_TRUE(got[0].second.empty());
  EXPECT_FALSE(got[1].second.empty());
}

// A search reads only the files that mention the name; what the other files declare (a
// variable's inferred type, a field's type, a generic type's parameters) still types the uses.
TEST_F(Refs, UsesTypedByFilesNotRead) {
  f.write("p/types.go", R"(package p

type Inner struct{ Deep int }

type Outer struct {
	Inner
	List []Item
}

type Box[K comparable, V any] struct{ m map[K]V }
)");
  f.write("p/item.go", "package p\n\ntype Item struct{ Name string }\n");
  f.write("p/vars.go", R"(package p

var Global = mk()

func mk() Outer { return Outer{} }

func keep(x any) {}
)");
  f.write("p/methods.go", R"(package p

func (b *Box[K, V]) Put(k K, v V) {
	keep(k)
	b.m[k] = v
}
)");
  f.write("p/use.go", R"(package p

func use() {
	_ = Global.Deep
	_ = Global.List[0].Name
	_ = Item{Name: "x"}
	keep(Global)
}
)");
  f.write("q/q.go", R"(package q

import "example.com/m/p"

var _ = p.Global.Inner.Deep
)");
  ASSERT_TRUE(f.sync());
  s = f.snapshot();
  a = *f.pack(f.pid("p"));
  const go_ty::PackIdView pv{"example.com/m/p", GoPackKind::Prod};
  const struct {
    R target;
    Lines want;
  } cases[] = {
      {R::Field{T::QName{pv, "Inner"}, "Deep"}, {"p/use.go:4", "q/q.go:5"}},
      {R::Field{T::QName{pv, "Item"}, "Name"}, {"p/use.go:5", "p/use.go:6"}},
      {R::Func{pv, "keep"}, {"p/methods.go:4", "p/use.go:7"}},
      {R::Var{"Global", V::QName{pv, "Global"}},
       {"p/use.go:4", "p/use.go:5", "p/use.go:7", "q/q.go:5"}},
  };
  for (const auto& c : cases) EXPECT_EQ(refs(c.target), c.want) << ref_name(c.target);
  // Matched one file per checker, as a large package is matched in runs of its files: the names
  // and types the other runs declare come from the stub, and counts and batches sum the runs.
  struct RunSize {
    std::size_t was = set_search_run_bytes(1);
    ~RunSize() { set_search_run_bytes(was); }
  } one_file_runs;
  RefTargetSet set;
  for (const auto& c : cases) set.insert(own(c.target));
  auto counts = get_ref_counts_opt(s, f.pid("p"), set);
  ASSERT_TRUE(counts);
  const RefsByTarget batch = find_refs_batch(s, f.pid("p"), set).value();
  for (const auto& c : cases) {
    const std::string name(ref_name(c.target));
    EXPECT_EQ(refs(c.target), c.want) << name;
    EXPECT_EQ(counts->at(own(c.target)), c.want.size()) << name;
    EXPECT_EQ(lines(batch.at(own(c.target))), c.want) << name;
  }
}

// A large package is matched in runs of consecutive files, side by side and largest first; a file
// larger than a run is a run of its own and a run never grows past the size with its last file.
// However the files fall into runs, the answer is the same references in the same order: by file,
// then by place.
TEST(RefsRuns, SameAnswerInFileOrderWhateverTheRuns) {
  go_proj::testing::ProjFixture f;
  f.write("p/a.go", "package p\n\ntype V struct{ Op int }\n\nfunc a(v *V) int { return v.Op }\n");
  std::string big = "package p\n\n// " + std::string(3000, 'x') + "\n\nfunc b(v *V) {\n";
  for (int i = 0; i < 3; ++i) big += "\tv.Op++\n";
  big += "}\n";
  f.write("p/b.go", big);
  f.write("p/c.go", "package p\n\nfunc c() V { return V{Op: 1} }\n");
  f.write("p/d.go", "package p\n\nfunc d(v V) bool { return v.Op == a(&v) }\n");
  f.write("q/q.go", "package q\n\nimport \"example.com/m/p\"\n\nvar _ = p.V{}.Op\n");
  ASSERT_TRUE(f.sync());
  const GoProjSnapshot s = f.snapshot();
  const GoPack p = *f.pack(f.pid("p"));
  const go_ty::PackIdView pv{"example.com/m/p", GoPackKind::Prod};
  // The answer in its order, but for the packages' order, which the index of names decides.
  const auto in_p = [&](const R& t) {
    auto r = find_refs(s, p, t);
    EXPECT_TRUE(r.has_value());
    Lines out;
    for (std::string& l : r ? ref_lines_in_order(f, *r) : Lines{})
      if (l.starts_with("p/")) out.push_back(std::move(l));
    return out;
  };
  struct Case {
    R target;
    Lines want;  // of p, by file, then by place
  };
  const Case cases[] = {
      {R::Field{T::QName{pv, "V"}, "Op"},
       {"p/a.go:5", "p/b.go:6", "p/b.go:7", "p/b.go:8", "p/c.go:3", "p/d.go:3"}},
      {R::Func{pv, "a"}, {"p/d.go:3"}},
  };
  const std::size_t was = set_search_run_bytes(SIZE_MAX);
  for (const Case& c : cases) EXPECT_EQ(in_p(c.target), c.want) << ref_name(c.target);
  {
    auto all = find_refs(s, p, cases[0].target);
    ASSERT_TRUE(all);
    const Lines l = ref_lines(f, *all);
    EXPECT_TRUE(std::find(l.begin(), l.end(), "q/q.go:5") != l.end());
  }
  // Runs of one file each; a.go, b.go (larger than a run) and c.go with d.go; a.go to c.go, which
  // leave no room for d.go, then d.go.
  for (const std::size_t run : {std::size_t{1}, std::size_t{200}, std::size_t{3200}}) {
    set_search_run_bytes(run);
    RefTargetSet set;
    for (const Case& c : cases) set.insert(own(c.target));
    auto counts = get_ref_counts_opt(s, f.pid("p"), set);
    ASSERT_TRUE(counts) << run;
    for (const Case& c : cases)
      EXPECT_EQ(in_p(c.target), c.want) << run << " " << ref_name(c.target);
    EXPECT_EQ(counts->at(own(cases[0].target)), cases[0].want.size() + 1) << run;  // and q's
    EXPECT_EQ(counts->at(own(cases[1].target)), cases[1].want.size()) << run;
  }
  set_search_run_bytes(was);
}

TEST(RefsScan, ImportCycleDoesNotHideImporters) {
  // x imports y1..y4 and z; each y imports x back; z imports the declaring package d. Every y
  // reaches d through x, whichever import of x is explored first.
  go_proj::testing::ProjFixture f;
  f.write("d/d.go", "package d\n\ntype T struct{}\n\nfunc (T) M() {}\n");
  f.write("z/z.go", "package z\n\nimport \"example.com/m/d\"\n\nvar V d.T\n");
  std::string xs = "package x\n\nimport (\n\t\"example.com/m/z\"\n";
  for (int i = 1; i <= 4; ++i) xs += "\t\"example.com/m/y" + std::to_string(i) + "\"\n";
  xs += ")\n\nvar V = z.V\n";
  for (int i = 1; i <= 4; ++i) xs += "var _ = y" + std::to_string(i) + ".Y\n";
  f.write("x/x.go", xs);
  for (int i = 1; i <= 4; ++i) {
    const std::string n = std::to_string(i);
    f.write("y" + n + "/y.go",
            "package y" + n +
                "\n\nimport \"example.com/m/x\"\n\nvar Y = 1\n\nfunc use() { x.V.M() }\n");
  }
  ASSERT_TRUE(f.sync());
  const GoProjSnapshot s = f.snapshot();
  DepsCtx cx{f.pid("d"), &s, {}, {}};
  absl::flat_hash_set<GoPackId> path;
  EXPECT_TRUE(depends_on_decl_pack(cx, f.pid("x"), path));
  for (int i = 1; i <= 4; ++i) {
    path.clear();
    EXPECT_TRUE(depends_on_decl_pack(cx, f.pid("y" + std::to_string(i)), path)) << i;
  }
  path.clear();
  EXPECT_FALSE(depends_on_decl_pack(cx, f.pid("nope"), path));

  // Counting: every y's use of M is counted.
  const go_ty::PackIdView dv{"example.com/m/d", GoPackKind::Prod};
  RefTargetSet set{own(R::Method{T::QName{dv, "T"}, "M", false})};
  auto counts = get_ref_counts_opt(s, f.pid("d"), set);
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->begin()->second, 4u);
}

// A dependency copied into vendor/ (listed by its modules.txt): its packages are searched like
// any other, and uses of a method are found through every way Go reaches it: promoted through
// one or more embedded pointers, on the declaring type itself, and for an interface method
// through interfaces embedding its interface, in the vendored packages (one of them imported only
// by a test of the module) and in the module's own.
TEST(RefsVendored, UsesInVendoredPackages) {
  fs::testing::TempDir dir;
  auto f = go_proj::testing::ProjFixture::open_folder(dir.root());
  f->write("go.mod", "module example.com/app\n\ngo 1.19\n\nrequire example.com/kit v1.0.0\n");
  f->write("vendor/modules.txt",
           "# example.com/kit v1.0.0\n## explicit; go 1.19\nexample.com/kit/cache\n"
           "example.com/kit/exporter\nexample.com/kit/solver\n");
  f->write("vendor/example.com/kit/cache/metadata.go", R"(package cache

type RefMetadata interface {
	ID() string
	GetCreatedAt() int
}

type cacheMetadata struct{ id string }

func (md *cacheMetadata) ID() string { return md.id }

func (md *cacheMetadata) GetCreatedAt() int { return 0 }
)");
  f->write("vendor/example.com/kit/cache/refs.go", R"(package cache

type Ref interface {
	RefMetadata
	Release() error
}

type ImmutableRef interface {
	Ref
	Clone() ImmutableRef
}

type cacheRecord struct {
	mutable bool
	*cacheMetadata
}

type immutableRef struct {
	*cacheRecord
}

func (sr *immutableRef) Release() error      { return nil }
func (sr *immutableRef) Clone() ImmutableRef { return sr }

func (sr *immutableRef) created() int {
	return sr.GetCreatedAt()
}
)");
  f->write("vendor/example.com/kit/cache/manager.go", R"(package cache

type deleteRecord struct {
	*cacheRecord
	released bool
}

func usage(toDelete []*deleteRecord, records map[string]*cacheRecord) (n int) {
	for _, cr := range toDelete {
		n += cr.GetCreatedAt()
	}
	for _, cr := range records {
		n += cr.GetCreatedAt()
	}
	return n
}

func initializeMetadata(m *cacheMetadata) bool {
	return m.GetCreatedAt() != 0
}
)");
  f->write("vendor/example.com/kit/exporter/writer.go", R"(package exporter

import "example.com/kit/cache"

func Write(layer cache.ImmutableRef) int { return layer.GetCreatedAt() }
)");
  f->write("app/app.go", R"(package app

import (
	"example.com/kit/cache"
	"example.com/kit/exporter"
)

func Use(r cache.ImmutableRef) int { return r.GetCreatedAt() + exporter.Write(r) }
)");
  f->write("vendor/example.com/kit/solver/solver.go", R"(package solver

import "example.com/kit/cache"

func Solve(r cache.ImmutableRef) int { return r.GetCreatedAt() }
)");
  f->write("app/app_test.go", R"(package app

import (
	"testing"

	"example.com/kit/solver"
)

func TestUse(t *testing.T) { _ = solver.Solve(nil) }
)");
  // The go tool lists the vendored module without downloading anything.
  ::setenv("GOPROXY", "off", 1);
  ::setenv("GOFLAGS", "", 1);
  ASSERT_TRUE(f->sync());
  const GoProjSnapshot s = f->snapshot();
  const GoPackId cache_id{"example.com/kit/cache", GoPackKind::Prod};
  auto cache = f->pack(cache_id);
  ASSERT_TRUE(cache) << "the vendored package is not loaded";
  const go_ty::PackIdView cv{cache_id.path, GoPackKind::Prod};
  auto where = [&](const R& t) {
    auto r = find_refs(s, *cache, t);
    EXPECT_TRUE(r.has_value());
    return r ? ref_lines(*f, *r) : Lines{};
  };
  const std::string kc = "vendor/example.com/kit/cache/";
  EXPECT_EQ(
      where(R::Method{T::QName{cv, "cacheMetadata"}, "GetCreatedAt", true}),
      (Lines{kc + "manager.go:10", kc + "manager.go:13", kc + "manager.go:19", kc + "refs.go:26"}));
  // The calls on the concrete types are uses of (*cacheMetadata).GetCreatedAt, as go/types
  // identifies them, not of the interface method that it implements.
  EXPECT_EQ(where(R::Method{T::QName{cv, "RefMetadata"}, "GetCreatedAt", false}),
            (Lines{"app/app.go:8", "vendor/example.com/kit/exporter/writer.go:5",
                   "vendor/example.com/kit/solver/solver.go:5"}));
}

// Members are searched only in the packages that reach the declaring package through imports,
// and only at selectors and keys: a reference must survive both cuts wherever it stands.
TEST(RefsScan, MembersFoundWhereverTheNarrowingLooks) {
  go_proj::testing::ProjFixture f;
  f.write("a/a.go", R"(package a

type Inner struct{ G int }

func (Inner) N() {}

type T struct {
	F int
	Inner
}

type I interface{ Pos() int }

type J interface{ I }
)");
  f.write("q/q.go", R"(package q

import "example.com/m/a"

func Get() *a.T { return nil }

func Intf() a.J { return nil }
)");
  // In-package tests that import nothing: they reach a through the package's own files.
  f.write("q/q_test.go", R"(package q

func use() {
	_ = Get().F
	_ = Get().G
	Get().N()
	_ = Intf().Pos()
	_ = Get(). // the name on the next line
		F
	_ = Get(). /* between */ Inner.G
}
)");
  f.write("q/ext_test.go", "package q_test\n\nimport \"example.com/m/q\"\n\nvar _ = q.Get().F\n");
  // A file the build leaves out imports what the package's built files do not.
  f.write("d/d.go", "package d\n\nfunc D() {}\n");
  f.write("d/d_other.go",
          "//go:build ignore\n\npackage d\n\nimport \"example.com/m/q\"\n\nvar _ = q.Get().F\n");
  // A file the build leaves out that imports nothing: it reaches a through the stub of the
  // package's built files.
  f.write("e/e.go", "package e\n\nimport \"example.com/m/q\"\n\nvar Val = q.Get\n");
  f.write("e/e_other.go", "//go:build ignore\n\npackage e\n\nvar _ = Val().F\n");
  // A package made only of such files.
  f.write("gen/gen.go", R"(//go:build ignore

package main

import "example.com/m/a"

func main() {
	var t a.T
	_ = t.F
	var j a.J
	j.Pos()
	_ = []a.T{{F: 1}}
}
)");
  // The same names on other types.
  f.write("r/r.go", R"(package r

type T struct{ F, G int }

func (T) Pos() int { return 0 }

func use() int {
	F := T{F: 1}
	return F.F + F.G + F.Pos()
}
)");
  ASSERT_TRUE(f.sync());
  const GoProjSnapshot s = f.snapshot();
  const go_ty::PackIdView av{"example.com/m/a", GoPackKind::Prod};
  const go_lang::GoPack a = *f.pack(f.pid("a"));
  const struct {
    R target;
    Lines want;
  } cases[] = {
      {R::Field{T::QName{av, "T"}, "F"},
       {"d/d_other.go:7", "e/e_other.go:5", "gen/gen.go:12", "gen/gen.go:9", "q/ext_test.go:5",
        "q/q_test.go:4", "q/q_test.go:9"}},
      {R::Field{T::QName{av, "Inner"}, "G"}, {"q/q_test.go:10", "q/q_test.go:5"}},
      {R::Field{T::QName{av, "T"}, "Inner"}, {"q/q_test.go:10"}},
      {R::Method{T::QName{av, "Inner"}, "N", false}, {"q/q_test.go:6"}},
      {R::Method{T::QName{av, "I"}, "Pos", false}, {"gen/gen.go:11", "q/q_test.go:7"}},
  };
  for (const auto& c : cases) {
    auto r = find_refs(s, a, c.target);
    ASSERT_TRUE(r);
    EXPECT_EQ(ref_lines(f, *r), c.want) << ref_name(c.target);
    auto counts = get_ref_counts_opt(s, f.pid("a"), RefTargetSet{own(c.target)});
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->begin()->second, r->size()) << ref_name(c.target);
  }
}

// One field name on many types across many function bodies, where the member a selector names
// is looked up once per operand type and name: each selector and key must still name the member
// of its own operand's type. A field of the same name on another type, a promoted one, one of a
// type declared inside each body (a distinct type per body) and local variables of that name
// are no references.
TEST(RefsScan, OneNameOnManyTypesInManyBodies) {
  go_proj::testing::ProjFixture f;
  f.write("a/a.go", R"(package a

type U struct{ Op int }

type T struct {
	Op int
	U
}

type V struct{ U }
)");
  std::string gen = "package a\n";
  Lines want_t, want_u;
  int line = 1;
  auto add = [&](const std::string& text, Lines* a, Lines* b = nullptr) {
    gen += text + "\n";
    ++line;
    for (Lines* l : {a, b})
      if (l) l->push_back("a/gen.go:" + std::to_string(line));
  };
  for (int i = 0; i < 160; ++i) {
    add("", nullptr);
    add("func f" + std::to_string(i) + "(t *T, u U, v V) int {", nullptr);
    add("\tOp := t.Op", &want_t);
    add("\ttype L struct{ Op int }", nullptr);
    add("\tl := L{Op: Op}", nullptr);
    add("\tx := u.Op + v.Op + l.Op", &want_u, &want_u);
    add("\ty := t.U.Op", &want_u);
    add("\treturn x + y + Op + T{Op: 1}.Op", &want_t, &want_t);
    add("}", nullptr);
  }
  f.write("a/gen.go", gen);
  f.write("b/b.go", R"(package b

import "example.com/m/a"

func B(t a.T, v *a.V) int {
	return t.Op + v.Op + t.U.Op
}
)");
  want_t.push_back("b/b.go:6");
  want_u.push_back("b/b.go:6");
  want_u.push_back("b/b.go:6");
  ASSERT_TRUE(f.sync());
  const GoProjSnapshot s = f.snapshot();
  const go_ty::PackIdView av{"example.com/m/a", GoPackKind::Prod};
  const go_lang::GoPack a = *f.pack(f.pid("a"));
  std::sort(want_t.begin(), want_t.end());
  std::sort(want_u.begin(), want_u.end());
  const struct {
    R target;
    Lines want;
  } cases[] = {
      {R::Field{T::QName{av, "T"}, "Op"}, want_t},
      {R::Field{T::QName{av, "U"}, "Op"}, want_u},
  };
  for (const auto& c : cases) {
    auto r = find_refs(s, a, c.target);
    ASSERT_TRUE(r);
    EXPECT_EQ(ref_lines(f, *r), c.want) << ref_name(c.target);
  }
}

// Members of types that only some packages can hold a value of: the packages that cannot are not
// scanned for them, and the counts (one target at a time, all at once, by place) still equal
// what the search finds. Each type below reaches other packages in one way, and each importer
// spells the members' names on types of its own as well.
TEST(RefsScan, MembersOfTypesOutsidePackagesCannotHold) {
  go_proj::testing::ProjFixture f;
  f.write("a/a.go", R"(package a

type hidden struct{}

func (*hidden) Fatalf() {}

func useHidden() { (&hidden{}).Fatalf() }

type shown struct{ Val int }

func (shown) Logf() {}

func New() shown { return shown{} }

type inner struct{}

func (inner) Call() {}

type Outer struct{ inner }

type deep struct{}

func (deep) Prog() {}

type mid struct{}

func (mid) Deep() *deep { return nil }

var Mid mid

type wrapped struct{}

func (wrapped) Run() {}

type Box[E any] struct{ V E }

func Wrap() Box[wrapped] { return Box[wrapped]{} }

type viaIntfc struct{}

func (viaIntfc) Debug() {}

type Debugger interface{ Debug() }

func Get() Debugger { return viaIntfc{} }

type Exp struct{}

func (Exp) Pos() {}
)");
  f.write("a/a_test.go", "package a\n\nfunc use() { (&hidden{}).Fatalf() }\n");
  // A test file of the package gives the external tests a way to the unexported type.
  f.write("a/export_test.go", "package a\n\nfunc NewHidden() *hidden { return &hidden{} }\n");
  f.write("a/ext_test.go",
          "package a_test\n\nimport \"example.com/m/a\"\n\nfunc use() { a.NewHidden().Fatalf() "
          "}\n");
  f.write("b/b.go", R"(package b

import "example.com/m/a"

func B() {
	a.New().Logf()
	o := a.Outer{}
	o.Call()
	a.Mid.Deep().Prog()
	a.Wrap().V.Run()
	a.Get().Debug()
	var e a.Exp
	e.Pos()
}

type T struct{}

func (T) Fatalf() {}

func use() { T{}.Fatalf() }

var Shown = a.New()
)");
  f.write("d/d.go", "package d\n\nimport . \"example.com/m/a\"\n\nfunc D() { New().Logf() }\n");
  // Imports b only, whose exported variable holds a value of a's shown.
  f.write("c/c.go", R"(package c

import "example.com/m/b"

func C() {
	b.Shown.Logf()
	_ = b.Shown.Val
}

type X struct{}

func (X) Pos()  {}
func (X) Call() {}

func use() {
	X{}.Pos()
	X{}.Call()
}
)");
  ASSERT_TRUE(f.sync());
  const GoProjSnapshot s = f.snapshot();
  const go_ty::PackIdView av{"example.com/m/a", GoPackKind::Prod};
  const go_lang::GoPack a = *f.pack(f.pid("a"));
  const GoPackId b = f.pid("b"), c = f.pid("c");
  const struct {
    R target;
    std::size_t count;
    bool in_b, in_c;  // whether the package is scanned
  } cases[] = {
      {R::Method{T::QName{av, "hidden"}, "Fatalf", true}, 3, false, false},
      {R::Func{av, "New"}, 3, true, false},
      {R::Method{T::QName{av, "shown"}, "Logf", false}, 3, true, true},
      {R::Field{T::QName{av, "shown"}, "Val"}, 1, false, true},
      {R::Method{T::QName{av, "inner"}, "Call", false}, 1, true, false},
      {R::Method{T::QName{av, "deep"}, "Prog", false}, 1, true, false},
      {R::Method{T::QName{av, "wrapped"}, "Run", false}, 1, true, false},
      // Called through the interface only.
      {R::Method{T::QName{av, "viaIntfc"}, "Debug", false}, 0, false, false},
      {R::Method{T::QName{av, "Debugger"}, "Debug", false}, 1, true, false},
      {R::Method{T::QName{av, "Exp"}, "Pos", false}, 1, true, false},
  };
  RefTargetSet all;
  for (const auto& c_ : cases) all.insert(own(c_.target));
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(ref_name(k.target)));
    auto r = find_refs(s, a, k.target);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), k.count) << ::testing::PrintToString(ref_lines(f, *r));
    const RefTargetSet one{own(k.target)};
    auto counts = get_ref_counts_opt(s, f.pid("a"), one);
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->begin()->second, k.count);
    const auto scan = get_packs_to_scan(s, f.pid("a"), one);
    EXPECT_EQ(scan.contains(b), k.in_b);
    EXPECT_EQ(scan.contains(c), k.in_c);
  }
  // All at once: each package is matched for the names of the members it can refer to.
  auto counts = get_ref_counts_opt(s, f.pid("a"), all);
  ASSERT_TRUE(counts);
  const auto scan = get_packs_to_scan(s, f.pid("a"), all);
  const std::vector<GoPackId> packs(scan.begin(), scan.end());
  const std::vector<RefTarget> targets(all.begin(), all.end());
  auto by = get_ref_counts_by_place(s, packs, targets);
  ASSERT_TRUE(by);
  std::vector<std::size_t> placed(targets.size());
  for (const FileRefCounts& fc : by->files)
    for (const DeclRefCounts& dc : fc.decls)
      for (const auto& [k, n] : dc.counts) placed[k] += n;
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(ref_name(k.target)));
    EXPECT_EQ(counts->at(own(k.target)), k.count);
    const auto i =
        std::size_t(std::find(targets.begin(), targets.end(), own(k.target)) - targets.begin());
    EXPECT_EQ(placed[i], k.count);
  }
}

// In a package of another path, a file is read only where the declaring package's names or
// values can reach it: through an import of it, or for fields and methods through an import that
// reaches it or a declaration of the file's own package that leads to its types, declared in
// another file: a function, an alias, an embedded field, a type argument, a generic function, a
// method of a type of the package, an interface, a typed constant, a variable typed by its
// initialiser, a chain of such declarations. A file whose names lead nowhere near it is skipped;
// whatever is skipped, every answer is the one of reading every file that spells a name.
TEST(RefsScan, FilesLeftOutOnlyWhereNothingOfThePackageReaches) {
  go_proj::testing::ProjFixture f;
  f.write("a/a.go", R"(package a

type Kind int

func (Kind) String() string { return "" }

type Inner struct{ G int }

func (Inner) N() {}

type T struct {
	F int
	Inner
}

func (T) M() {}

func New() T { return T{} }

var V T
)");
  f.write("q/q.go", "package q\n\nimport \"example.com/m/a\"\n\nfunc Get() *a.T { return nil }\n");
  f.write("p/decls.go", R"(package p

import "example.com/m/a"

type alias = a.T

type Wrap struct{ a.T }

type Box[E any] struct{ V E }

var boxed = Box[a.T]{}

func First[E any](xs []E) E { return xs[0] }

var ts []a.T

type holder struct{ t a.T }

type maker struct{}

func (maker) build() a.T { return a.New() }

type getter interface{ Get() a.T }

const K = a.Kind(1)

func mk() a.T { return a.New() }
)");
  f.write("p/third.go", R"(package p

import "example.com/m/q"

var inferred = q.Get()

func useThird() { _ = q.Get().F }
)");
  f.write("p/chain.go", "package p\n\nfunc chain() holder { return holder{} }\n");
  f.write("p/use_func.go", "package p\n\nfunc useFunc() {\n\t_ = mk().F\n\tmk().M()\n}\n");
  f.write("p/use_alias.go", "package p\n\nfunc useAlias(x alias) { _ = x.F }\n");
  f.write("p/use_embed.go", R"(package p

func useEmbed(w Wrap) {
	_ = w.F
	w.M()
	_ = w.G
	w.N()
}
)");
  f.write("p/use_generic.go",
          "package p\n\nfunc useGeneric() {\n\t_ = boxed.V.F\n\t_ = "
          "First(ts).F\n}\n");
  f.write("p/use_method.go", R"(package p

func (h holder) get() int { return h.t.F }

func useMethod(m maker, g getter) {
	_ = m.build().F
	_ = g.Get().F
}
)");
  f.write("p/use_dot_a.go", R"(package p

import . "example.com/m/a"

func useDotA() {
	_ = New().F
	_ = V
	var k Kind
	_ = k
}
)");
  // The same names on a type of the package that leads nowhere near a.
  f.write("p/unrelated.go", R"(package p

type U struct{ F, G int }

func (U) M()             {}
func (U) String() string { return "" }

func useU() int {
	var u U
	u.M()
	New := u.F + u.G
	return New + len(u.String())
}
)");
  const std::pair<const char*, const char*> one_liners[] = {
      {"p/use_const.go", "package p\n\nfunc useConst() string { return K.String() }\n"},
      {"p/use_var.go", "package p\n\nfunc useVar() { _ = inferred.F }\n"},
      {"p/use_chain.go", "package p\n\nfunc useChain() { _ = chain().t.F }\n"},
      {"p/use_dot.go",
       "package p\n\nimport . \"example.com/m/q\"\n\nfunc useDot() { _ = Get().F }\n"},
      {"p/other.go", "//go:build ignore\n\npackage p\n\nfunc useOther() { _ = mk().F }\n"},
      {"p/p_test.go", "package p\n\nfunc useInTest() { _ = mk().F }\n"},
      // The external tests see the test variant, whose test file leads to a.
      {"p2/p2.go", "package p2\n\nfunc P2() {}\n"},
      {"p2/export_test.go",
       "package p2\n\nimport \"example.com/m/a\"\n\nfunc Made() a.T { return a.New() }\n"},
      {"p2/ext_test.go",
       "package p2_test\n\nimport \"example.com/m/p2\"\n\nfunc use() { _ = p2.Made().F }\n"},
  };
  for (const auto& [path, text] : one_liners) f.write(path, text);
  ASSERT_TRUE(f.sync());
  const GoProjSnapshot s = f.snapshot();
  const go_ty::PackIdView av{"example.com/m/a", GoPackKind::Prod};
  const go_lang::GoPack a = *f.pack(f.pid("a"));
  const std::vector<R> views = {
      R::Field{T::QName{av, "T"}, "F"},
      R::Field{T::QName{av, "Inner"}, "G"},
      R::Method{T::QName{av, "T"}, "M", false},
      R::Method{T::QName{av, "Inner"}, "N", false},
      R::Method{T::QName{av, "Kind"}, "String", false},
      R::Func{av, "New"},
      R::Var{"V", V::QName{av, "V"}},
      R::Ty{"Kind", T::QName{av, "Kind"}},
  };
  std::vector<RefTarget> targets;
  for (const R& t : views) targets.push_back(own(t));
  const RefTargetSet set(targets.begin(), targets.end());
  struct Answers {
    std::vector<Lines> refs, batch, by_place;
    std::vector<std::size_t> counts, placed;
  };
  // The references of a search that answers by place, as the editor's references request asks.
  const auto by_place = [&](const R& t) {
    std::mutex mu;
    Lines out;
    const std::string pre = std::string(f.url("").as_str()) + "/";
    const auto sites = [&](const go_lang::GoFile& file, std::uint32_t at) {
      const core::SharedStr text = file.text();
      const auto line = 1 + std::count(text->begin(), text->begin() + at, '\n');
      out.push_back(std::string(file.url().as_str()).substr(pre.size()) + ":" +
                    std::to_string(line));
    };
    auto done = find_refs_each(
        s, a, t,
        [&](std::size_t, std::vector<NodeCtx>&& found) {
          std::lock_guard lock(mu);
          for (const NodeCtx& c : found) sites(c.file, c.node.offset());
        },
        {},
        [&](std::size_t, std::vector<TextSites>&& files) {
          std::lock_guard lock(mu);
          for (const TextSites& fs : files)
            for (std::uint32_t at : fs.offsets) sites(fs.file, at);
        });
    EXPECT_TRUE(done.has_value());
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto answer = [&] {
    // Nothing kept by the other way's searches is read.
    search_trees().clear();
    Answers out;
    auto counts = get_ref_counts_opt(s, f.pid("a"), set);
    auto batch = find_refs_batch(s, f.pid("a"), set);
    const auto scan = get_packs_to_scan(s, f.pid("a"), set);
    auto by = get_ref_counts_by_place(s, std::vector<GoPackId>(scan.begin(), scan.end()), targets);
    EXPECT_TRUE(counts && batch && by);
    if (!counts || !batch || !by) return out;
    out.placed.resize(targets.size());
    for (const FileRefCounts& fc : by->files)
      for (const DeclRefCounts& dc : fc.decls)
        for (const auto& [k, n] : dc.counts) out.placed[k] += n;
    for (const R& t : views) {
      auto r = find_refs(s, a, t);
      EXPECT_TRUE(r);
      out.refs.push_back(r ? ref_lines(f, *r) : Lines{});
      out.by_place.push_back(by_place(t));
      out.batch.push_back(ref_lines(f, batch->at(own(t))));
      out.counts.push_back(counts->contains(own(t)) ? counts->at(own(t)) : SIZE_MAX);
    }
    return out;
  };
  struct Unfiltered {
    bool was = set_file_reach_filter(false);
    ~Unfiltered() { set_file_reach_filter(was); }
  };
  Answers every_file;
  {
    Unfiltered off;
    every_file = answer();
  }
  const Answers filtered = answer();
  // Each way for a value to reach a file of p or p2 is taken, and none of the same names on p's
  // own type counts.
  absl::flat_hash_set<std::string> files;
  for (const Lines& l : every_file.refs)
    for (const std::string& x : l) files.insert(x.substr(0, x.find(':')));
  for (const char* want :
       {"p/third.go", "p/use_func.go", "p/use_alias.go", "p/use_embed.go", "p/use_generic.go",
        "p/use_method.go", "p/use_const.go", "p/use_var.go", "p/use_chain.go", "p/use_dot.go",
        "p/use_dot_a.go", "p/other.go", "p/p_test.go", "p2/ext_test.go"})
    EXPECT_TRUE(files.contains(want)) << want;
  EXPECT_FALSE(files.contains("p/unrelated.go"));
  for (std::size_t i = 0; i < views.size(); ++i) {
    SCOPED_TRACE(std::string(ref_name(views[i])));
    ASSERT_LT(i, filtered.refs.size());
    EXPECT_EQ(filtered.refs[i], every_file.refs[i]);
    EXPECT_EQ(filtered.batch[i], every_file.batch[i]);
    EXPECT_EQ(filtered.by_place[i], every_file.refs[i]);
    EXPECT_EQ(every_file.by_place[i], every_file.refs[i]);
    EXPECT_EQ(filtered.counts[i], every_file.counts[i]);
    EXPECT_EQ(filtered.counts[i], every_file.refs[i].size());
  }
  EXPECT_EQ(filtered.placed, every_file.placed);
}

}  // namespace

// A file over 10 MB keeps its function bodies as single tokens: a name spelled in one cannot be
// bound there, so a search of it fails rather than answer without those uses, and a count leaves
// it out. Names used only outside such bodies are searched as usual. Each huge file is one long
// comment, cheap to make and to parse.
class RefsHugeFiles : public ::testing::Test {
 protected:
  static std::string huge(std::string_view head, std::string_view tail) {
    std::string text(head);
    text += "\n// ";
    text.append(std::size_t{21} << 19, 'x');  // 10.5 MB
    text += "\n";
    text += tail;
    return text;
  }
  void SetUp() override {
    f.write("p/p.go",
            "package p\n\nconst C = 1\nconst D = 2\n\nvar c = 3\n\nfunc Small() int { return C + "
            "D + c }\n");
    // Line 5: the use of D; c only inside a body.
    f.write("p/big.go", huge("package p\n", "\nvar _ = D\n\nfunc Big(x int) { _ = c + x }\n"));
    // Line 7: the use of p.D; p.C only inside a body, the importer's only use of that name.
    f.write("q/q.go", huge("package q\n\nimport \"example.com/m/p\"\n",
                           "\nvar _ = p.D\n\nfunc Q() { _ = p.C }\n"));
    ASSERT_TRUE(f.sync());
    s = f.snapshot();
    p = *f.pack(f.pid("p"));
  }
  R target(std::string_view name) const {
    const go_ty::PackIdView pv{"example.com/m/p", GoPackKind::Prod};
    return R::Var{name, V::QName{pv, name}};  // names are literals: the view outlives them
  }
  static std::string msg(std::string_view file) {
    return "find: " + std::string(file) +
           " is larger than 10 MB: references inside its function bodies are not searched";
  }

  go_proj::testing::ProjFixture f;
  GoProjSnapshot s;
  go_lang::GoPack p = go_lang::GoPack::make({}, "", {});
};

TEST_F(RefsHugeFiles, NamesInSkippedBodiesFailTheSearch) {
  struct Case {
    std::string_view name;
    std::string_view file;  // the huge file whose body spells the name
  };
  // C: an exported name searched in the importers, found there only through the identifier
  // index; c: an unexported name searched in its own path.
  for (const Case& c : {Case{"C", "q.go"}, Case{"c", "big.go"}}) {
    SCOPED_TRACE(c.name);
    auto r = find_refs(s, p, target(c.name));
    ASSERT_FALSE(r) << ::testing::PrintToString(ref_lines(f, *r));
    EXPECT_EQ(r.error().message, msg(c.file));
    EXPECT_TRUE(is_skipped_bodies_error(r.error()));
    auto batch = find_refs_batch(s, f.pid("p"), RefTargetSet{own(target(c.name))});
    ASSERT_FALSE(batch);
    EXPECT_EQ(batch.error().message, msg(c.file));
  }
}

TEST_F(RefsHugeFiles, NamesOutsideSkippedBodiesAreFound) {
  auto r = find_refs(s, p, target("D"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(ref_lines(f, *r), (Lines{"p/big.go:5", "p/p.go:8", "q/q.go:7"}));
  auto batch = find_refs_batch(s, f.pid("p"), RefTargetSet{own(target("D"))});
  ASSERT_TRUE(batch);
  EXPECT_EQ(ref_lines(f, batch->at(own(target("D")))), ref_lines(f, *r));
}

TEST_F(RefsHugeFiles, CountsLeaveOutNamesInSkippedBodies) {
  const R small = R::Func{{"example.com/m/p", GoPackKind::Prod}, "Small"};
  RefTargetSet set{own(target("C")), own(target("c")), own(target("D")), own(small)};
  auto counts = get_ref_counts_opt(s, f.pid("p"), set);
  ASSERT_TRUE(counts);
  EXPECT_FALSE(counts->contains(own(target("C"))));
  EXPECT_FALSE(counts->contains(own(target("c"))));
  EXPECT_EQ(counts->at(own(small)), 0u);
  auto d = find_refs(s, p, target("D"));
  ASSERT_TRUE(d);
  EXPECT_EQ(counts->at(own(target("D"))), d->size());
}

// Searches for fields and methods that the server answers by place keep, per unchanged file,
// the places found with the stubs of every package its package reaches: a search after an edit
// answers as a search that keeps nothing does.
class RefsKeptPlaces : public ::testing::Test {
 protected:
  void SetUp() override {
    write_a("type Wrap struct{ W Node }\n");
    f.write("m/m.go", R"(package m

import "example.com/m/a"

func Get() *a.Wrap { return nil }

func Node() *a.Node { return nil }
)");
    f.write("b/b.go", R"(package b

import (
	"example.com/m/a"
	"example.com/m/m"
)

func Use(n *a.Node, o a.Outer, i a.Opper, im a.Impl) {
	_ = n.Op
	_ = o.Op
	_ = i.Op()
	_ = im.Op()
	_ = a.Node{Op: 1}
	_ = []a.Outer{{Inner: a.Inner{Op: "x"}}}
	_ = m.Get().W.Op
	_ = m.Node().Op
}
)");
    f.write("b/b_other.go", R"(//go:build ignore

package b

import "example.com/m/m"

var _ = m.Get().W.Op
)");
    sync();
  }

  // The declaring package with `tail` after its fixed declarations.
  void write_a(std::string_view tail) {
    f.write("a/a.go", std::string(R"(package a

type Node struct{ Op int }

type Inner struct{ Op string }

// Outer.Op is the promoted Inner.Op.
type Outer struct{ Inner }

type Opper interface{ Op() int }

type Impl struct{}

func (Impl) Op() int { return 1 }

)") + std::string(tail));
  }
  void sync() {
    ASSERT_TRUE(f.sync());
    s = f.snapshot();
    a = *f.pack(f.pid("a"));
  }

  go_ty::PackIdView av() const { return {pa, GoPackKind::Prod}; }
  static bool has(const Lines& l, std::string_view x) {
    return std::find(l.begin(), l.end(), x) != l.end();
  }
  std::vector<R> targets() const {
    return {R::Field{T::QName{av(), "Node"}, "Op"}, R::Field{T::QName{av(), "Inner"}, "Op"},
            R::Method{T::QName{av(), "Opper"}, "Op", false},
            R::Method{T::QName{av(), "Impl"}, "Op", false}};
  }

  std::string place(const go_lang::GoFile& file, std::uint32_t at) const {
    const std::string pre = std::string(f.url("").as_str()) + "/";
    const std::string u(file.url().as_str());
    const core::SharedStr text = file.source_text();
    const auto nl = text->rfind('\n', at == 0 ? 0 : at - 1);
    const auto line = 1 + std::count(text->begin(), text->begin() + at, '\n');
    const auto col = 1 + at - (nl == std::string::npos || at == 0 ? 0 : nl + 1);
    return u.substr(pre.size()) + ":" + std::to_string(line) + ":" + std::to_string(col);
  }
  // The references as a search that keeps nothing finds them.
  Lines fresh(const R& t) {
    auto r = find_refs(s, a, t);
    EXPECT_TRUE(r.has_value());
    Lines out;
    if (r)
      for (const NodeCtx& c : *r) out.push_back(place(c.file, c.node.offset()));
    std::sort(out.begin(), out.end());
    return out;
  }
  // The references of a search answered by place, kept places read.
  Lines by_place(const R& t) {
    std::mutex mu;
    Lines out;
    auto done = find_refs_each(
        s, a, t,
        [&](std::size_t, std::vector<NodeCtx>&& sites) {
          std::lock_guard lock(mu);
          for (const NodeCtx& c : sites) out.push_back(place(c.file, c.node.offset()));
        },
        {},
        [&](std::size_t, std::vector<TextSites>&& files) {
          std::lock_guard lock(mu);
          for (const TextSites& fs : files)
            for (std::uint32_t at : fs.offsets) out.push_back(place(fs.file, at));
        });
    EXPECT_TRUE(done.has_value());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Every target twice by place (the second reads kept places), against a fresh search.
  void expect_fresh_answers(std::string_view when) {
    const std::vector<R> all = targets();
    for (std::size_t k = 0; k < all.size(); ++k) {
      const R& t = all[k];
      const Lines want = fresh(t);
      EXPECT_FALSE(want.empty()) << when << ": " << ref_name(t);
      EXPECT_EQ(by_place(t), want) << when << ": target " << k;
      EXPECT_EQ(by_place(t), want) << when << " (kept): target " << k;
    }
  }

  go_proj::testing::ProjFixture f;
  GoProjSnapshot s;
  std::string pa = "example.com/m/a";
  go_lang::GoPack a = go_lang::GoPack::make({}, "", {});
};

TEST_F(RefsKeptPlaces, SameAsFreshSearchAcrossEdits) {
  const R node_op = R::Field{T::QName{av(), "Node"}, "Op"};
  const R inner_op = R::Field{T::QName{av(), "Inner"}, "Op"};
  expect_fresh_answers("at first");
  EXPECT_TRUE(has(by_place(node_op), "b/b.go:15:16"));
  EXPECT_TRUE(has(by_place(node_op), "b/b_other.go:7:19"));

  // A body edit of the searching file moves its places.
  f.write("b/b.go", *f.file("b/b.go")->second.source_text() +
                        "\nfunc More(n *a.Node) int {\n"
                        "\treturn n.Op\n}\n");
  sync();
  expect_fresh_answers("after a body edit");
  EXPECT_TRUE(has(by_place(node_op), "b/b.go:20:11"));

  // The API of a package that b reaches only through m changes: b's and m's texts stay, and
  // `m.Get().W.Op` now selects Inner.Op.
  write_a("type Wrap struct{ W Inner }\n");
  sync();
  expect_fresh_answers("after an API edit two imports away");
  EXPECT_FALSE(has(by_place(node_op), "b/b.go:15:16"));
  EXPECT_TRUE(has(by_place(inner_op), "b/b.go:15:16"));
  EXPECT_TRUE(has(by_place(inner_op), "b/b_other.go:7:19"));

  // A directly imported package's API: m.Node() now returns an Outer.
  f.write("m/m.go", R"(package m

import "example.com/m/a"

func Get() *a.Wrap { return nil }

func Node() *a.Outer { return nil }
)");
  sync();
  expect_fresh_answers("after an imported API edit");
  EXPECT_FALSE(has(by_place(node_op), "b/b.go:16:15"));
  EXPECT_TRUE(has(by_place(inner_op), "b/b.go:16:15"));
}

// A field and a method of one name in unrelated types keep their places apart in one file.
TEST_F(RefsKeptPlaces, TargetsOfOneNameStayApart) {
  for (int round = 0; round < 2; ++round) {
    const Lines node = by_place(R::Field{T::QName{av(), "Node"}, "Op"});
    const Lines impl = by_place(R::Method{T::QName{av(), "Impl"}, "Op", false});
    EXPECT_TRUE(has(node, "b/b.go:9:8")) << round;
    EXPECT_FALSE(has(node, "b/b.go:12:9")) << round;
    EXPECT_TRUE(has(impl, "b/b.go:12:9")) << round;
    EXPECT_FALSE(has(impl, "b/b.go:9:8")) << round;
  }
}
