// Interface implementations and the interfaces of a type.

#include <gtest/gtest.h>

#include <algorithm>

#include "go/proj/find/intfc_impl.hpp"
#include "go/proj/find/refs_batch.hpp"
#include "go/proj/testing/proj_fixture.hpp"
#include "go/ty/stubbuild/stub_build.hpp"

using namespace qelvish;
using namespace qelvish::go_proj;
using namespace qelvish::go_proj::find;
using Lines = std::vector<std::string>;

namespace {

// Sorted names without their kind: a type reads "S", a method with a pointer receiver "S.N ptr".
Lines names(const ExtRefTargetSet& s) {
  Lines out;
  for (const auto& t : s) {
    std::string x = (t.ty_name.empty() ? "" : t.ty_name + ".") + t.name;
    if (t.ptr) x += " ptr";
    out.push_back(x);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// `cx` is built on `*prov`, so it is declared after it: members are destroyed in reverse order,
// and the checker goes before the provider it was given.
class Intfcs : public ::testing::Test {
 protected:
  void SetUp() override {
    f.write("i/i.go", R"(package i

type I interface {
	M()
	N(x int) int
}

type K interface {
	I
	Extra()
}

type S struct{}

func (S) M()            {}
func (*S) N(x int) int  { return x }

type E struct{ S }

type Wrong struct{}

func (Wrong) M()              {}
func (Wrong) N(x string) int  { return 0 }

type Fewer struct{}

func (Fewer) M()      {}
func (Fewer) N() int  { return 0 }

type EmbI struct{ I }

type Empty interface{}
type Union interface{ ~int | string }
type Other = I
type Named I

type Num interface {
	~int | ~float64
	M()
}

type MyInt int

func (MyInt) M() {}

type MyStr string

func (MyStr) M() {}
)");
    // `Outer` gets the methods of `S` through two embeddings, `i.E` and then `S`, and from another
    // package.
    f.write("j/j.go", "package j\n\nimport \"example.com/m/i\"\n\ntype Outer struct{ i.E }\n");
    ASSERT_TRUE(f.sync());
    s = f.snapshot();
    prov = std::make_unique<ProjStubProvider>(s.stub_provider());
    cx = go_ty::build_pack_stub<core::SharedLayer, go_ty::RefSearchClient>(*f.pack(f.pid("i")),
                                                                           *prov, false);
  }

  go_proj::testing::ProjFixture f;
  GoProjSnapshot s;
  std::unique_ptr<ProjStubProvider> prov;
  std::unique_ptr<go_ty::TyChecker<core::SharedLayer, go_ty::RefSearchClient>> cx;
};

TEST_F(Intfcs, Implementations) {
  auto r = find_intfc_impls(s, *cx, "I");
  ASSERT_TRUE(r);
  // `S` counts although `N` needs a pointer receiver. `K` includes the methods of `I` but is
  // itself an interface, so it is not listed. The method lists below hold only declared methods,
  // not the ones promoted into `E`, `EmbI` or `Outer`.
  EXPECT_EQ(names(r->types), (Lines{"E", "EmbI", "Outer", "S"}));
  ASSERT_EQ(r->methods.size(), 2u);
  EXPECT_EQ(names(r->methods.at("M")), (Lines{"S.M"}));
  EXPECT_EQ(names(r->methods.at("N")), (Lines{"S.N ptr"}));

  // A type set of non-pointer terms holds the type itself, never its pointer.
  auto num = find_intfc_impls(s, *cx, "Num");
  ASSERT_TRUE(num);
  // `MyStr` also has `M`, but its underlying type `string` is not among the terms of `Num`.
  EXPECT_EQ(names(num->types), (Lines{"MyInt"}));
  EXPECT_EQ(names(num->methods.at("M")), (Lines{"MyInt.M"}));

  for (const char* empty : {"Empty", "Union"}) {
    // An interface without methods gives a present but empty result. That differs from the names
    // below, an alias, a type defined from another interface, a struct and an undeclared name,
    // which give no result at all.
    auto e = find_intfc_impls(s, *cx, empty);
    ASSERT_TRUE(e) << empty;
    EXPECT_TRUE(e->types.empty() && e->methods.empty()) << empty;
  }
  for (const char* none : {"Other", "Named", "S", "Nope"})
    EXPECT_FALSE(find_intfc_impls(s, *cx, none)) << none;
}

TEST_F(Intfcs, InterfacesOfAType) {
  // `K` is missing because `S` has no `Extra`. `Empty` is missing too, although every Go type
  // satisfies it.
  EXPECT_EQ(names(find_ty_intfcs(s, *cx, "S")), (Lines{"I"}));
  EXPECT_TRUE(find_ty_intfcs(s, *cx, "Wrong").empty());
  EXPECT_EQ(names(find_ty_intfcs(s, *cx, "MyInt")), (Lines{"Num"}));
  EXPECT_TRUE(find_ty_intfcs(s, *cx, "Empty").empty());
  // Not itself.
  EXPECT_TRUE(find_ty_intfcs(s, *cx, "I").empty());
  EXPECT_TRUE(is_intfc_ty(s, "example.com/m/i", "K"));
  EXPECT_FALSE(is_intfc_ty(s, "example.com/m/i", "S"));
}

}  // namespace
