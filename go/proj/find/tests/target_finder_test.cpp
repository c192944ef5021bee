// The target finder over a small project: package-level declarations through the navigation
// index and the stubs, file-local ones by node.

#include <gtest/gtest.h>

#include "go/lang/parser/kinds.hpp"
#include "go/proj/find/target_finder.hpp"
#include "go/proj/testing/proj_fixture.hpp"

using namespace qelvish;
using namespace qelvish::go_proj;
using namespace qelvish::go_proj::find;
using go_lang::GoNodeKind;
using go_lang::GoPackKind;
using R = RefTargetView;
using T = go_ty::TyTarget;
using V = go_ty::VarTarget;
using F = FoundTarget;

namespace {

class TargetFinder : public ::testing::Test {
 protected:
  void SetUp() override {
    f.write("a/a.go", R"(package a

import (
	"example.com/m/b"
)

type T struct {
	x, y int
	b.E
	*Inner
}

type Inner struct{ z int }

type Alias = T
type StructAlias = struct{ q int }
type Named Inner

type I interface {
	M()
	Shared()
}

func (t *T) Shared() {}
func (t Alias) ViaAlias() {}

type L1 = L2
type L2 = L1

var V, W = 1, 2

const C = 3

func F(p int) (r int) {
	z := p
loop:
	for {
		break loop
	}
	_ = z
	return r
}

type G[P any, Q comparable] struct{ f P }
)");
    f.write("a/a_test.go", "package a\n\nfunc (t T) InTest() {}\n");
    f.write("b/b.go", "package b\n\ntype E struct{}\n");
    ASSERT_TRUE(f.sync());
    s = f.snapshot();
  }

  GoPackId a() const { return f.pid("a"); }
  go_ty::PackIdView av() const { return {pa, GoPackKind::Prod}; }
  T::QName q(std::string_view name) const { return T::QName{av(), name}; }

  // The node at the start of a text, or its nth ancestor.
  core::RawNode at(std::string_view needle, int up = 0) const {
    auto off = f.offset("a/a.go", needle);
    EXPECT_TRUE(off) << needle;
    auto file = f.file("a/a.go");
    core::RawNode n = file->second.ast().tokens_at_offset(*off).back();
    for (int i = 0; i < up; ++i) n = *n.parent();
    return n;
  }
  std::string kind_of(const core::RawNode& n) const {
    return std::string(go_lang::node_kind_name(static_cast<GoNodeKind>(n.kind().kind)));
  }

  go_proj::testing::ProjFixture f;
  GoProjSnapshot s;
  std::string pa = "example.com/m/a";
};

TEST_F(TargetFinder, TypesAndAliases) {
  // A Ty target naming an alias finds the alias, a TyAlias target a definition.
  struct Case {
    R target;
    F::TyKind kind;
    std::string_view decl;
  };
  const Case cases[] = {
      {R::Ty{"T", q("T")}, F::TyKind::Def, "T struct {"},
      {R::TyAlias{"T", q("T")}, F::TyKind::Def, "T struct {"},
      {R::Ty{"Alias", q("Alias")}, F::TyKind::Alias, "Alias = T"},
  };
  for (const Case& c : cases) {
    auto r = find_target(s, c.target);
    ASSERT_TRUE(r) << c.decl;
    EXPECT_EQ(r->kind, F::Kind::Type);
    EXPECT_EQ(r->ty_kind, c.kind);
    EXPECT_EQ(r->decl.node, at(c.decl, 1)) << c.decl;
    EXPECT_EQ(found_name_token(*r), at(c.decl)) << c.decl;
  }
  EXPECT_FALSE(find_target(s, R::Ty{"Nope", q("Nope")}));
  EXPECT_FALSE(find_target(s, R::Ty{"E", T::QName{{"example.com/m/nope", GoPackKind::Prod}, "E"}}));

  // Type parameters only through their declaration's name.
  auto p = find_target(s, R::Ty{"Q", T::QNameTyVar{av(), "G", "Q"}});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->ty_kind, F::TyKind::TyParam);
  EXPECT_EQ(p->decl.node, at("Q comparable", 1));
  EXPECT_FALSE(find_target(s, R::Ty{"Q", T::QNameTyVar{av(), "Nope", "Q"}}));
}

TEST_F(TargetFinder, Fields) {
  auto x = find_target(s, R::Field{q("T"), "y"});
  ASSERT_TRUE(x);
  EXPECT_EQ(x->kind, F::Kind::Field);
  EXPECT_EQ(x->decl.node, at("x, y", 2));
  EXPECT_EQ(x->name, at("y int"));
  // Embedded fields by their type's name, with no name token.
  for (std::string_view emb : {"E", "Inner"}) {
    auto e = find_target(s, R::Field{q("T"), emb});
    ASSERT_TRUE(e) << emb;
    EXPECT_FALSE(e->name) << emb;
    EXPECT_EQ(kind_of(e->decl.node), "FieldSpec");
  }
  // Not through an alias or a defined type over another named struct.
  EXPECT_FALSE(find_target(s, R::Field{q("Alias"), "x"}));
  EXPECT_FALSE(find_target(s, R::Field{q("StructAlias"), "q"}));
  EXPECT_FALSE(find_target(s, R::Field{q("Named"), "z"}));
  EXPECT_FALSE(find_target(s, R::Field{T::Anon{go_ty::TyId{1}}, "x"}));
  // Through an alias of a struct type only when asked for it (a literal's key).
  auto q_field = find_alias_struct_field(s, R::Field{q("StructAlias"), "q"});
  ASSERT_TRUE(q_field);
  EXPECT_EQ(q_field->name, at("q int"));
  EXPECT_FALSE(find_alias_struct_field(s, R::Field{q("StructAlias"), "nope"}));
  EXPECT_FALSE(find_alias_struct_field(s, R::Field{q("Alias"), "x"}));
  EXPECT_FALSE(find_alias_struct_field(s, R::Field{q("T"), "y"}));
}

TEST_F(TargetFinder, Methods) {
  struct Case {
    R target;
    F::MethodKind kind;
    std::string_view decl;
    int up;
  };
  const Case cases[] = {
      // An interface's method element, though T declares a method of the same name.
      {R::Method{q("I"), "Shared", false}, F::MethodKind::MethodElem, "Shared()\n}", 1},
      {R::Method{q("T"), "Shared", true}, F::MethodKind::FnDecl, "func (t *T) Shared", 1},
      // ptr plays no part.
      {R::Method{q("T"), "Shared", false}, F::MethodKind::FnDecl, "func (t *T) Shared", 1},
      // Declared on an alias: found from the alias and from the type.
      {R::Method{q("Alias"), "ViaAlias", false}, F::MethodKind::FnDecl, "func (t Alias)", 1},
      {R::Method{q("T"), "ViaAlias", false}, F::MethodKind::FnDecl, "func (t Alias)", 1},
  };
  for (const Case& c : cases) {
    auto r = find_target(s, c.target);
    ASSERT_TRUE(r) << c.decl;
    EXPECT_EQ(r->kind, F::Kind::Method);
    EXPECT_EQ(r->method_kind, c.kind) << c.decl;
    EXPECT_EQ(r->decl.node, at(c.decl, c.up)) << c.decl;
  }
  // A test file's method on a production type, through the Test package.
  auto t = find_target(s, R::Method{q("T"), "InTest", false});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->decl.file.url(), f.url("a/a_test.go"));
  EXPECT_EQ(t->decl.pack.pid(), f.pid("a", GoPackKind::Test));

  EXPECT_FALSE(find_target(s, R::Method{q("L1"), "M", false}));  // an alias loop ends
  EXPECT_FALSE(find_target(s, R::Method{q("T"), "Nope", false}));
  EXPECT_FALSE(find_target(s, R::Method{T::Anon{go_ty::TyId{1}}, "M", false}));
}

TEST_F(TargetFinder, VarsFuncsAndLocals) {
  auto v = find_target(s, R::Var{"W", V::QName{av(), "W"}});
  ASSERT_TRUE(v);
  EXPECT_EQ(v->kind, F::Kind::VarSpec);
  EXPECT_EQ(v->name, at("W = 1"));
  EXPECT_EQ(kind_of(v->decl.node), "VarSpec");
  auto c = find_target(s, R::Var{"C", V::QName{av(), "C"}});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->kind, F::Kind::VarSpec);

  auto fn = find_target(s, R::Func{av(), "F"});
  ASSERT_TRUE(fn);
  EXPECT_EQ(fn->kind, F::Kind::Func);
  EXPECT_EQ(fn->decl.node, at("func F", 0).parent().value());

  const url::Url u = f.url("a/a.go");
  auto p = find_target(s, R::Var{"p", V::Local{u, at("p int").id()}});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->kind, F::Kind::Param);
  EXPECT_EQ(p->name, at("p int"));

  auto z = find_target(s, R::Var{"z", V::Local{u, at("z :=", 1).id()}});
  ASSERT_TRUE(z);
  EXPECT_EQ(z->kind, F::Kind::VarId);

  auto l = find_target(s, R::Label{"loop", u, at("loop:", 1).id()});
  ASSERT_TRUE(l);
  EXPECT_EQ(l->kind, F::Kind::Label);

  // The import spec of a package name.
  auto imp =
      find_target(s, R::Var{"b", V::Pack{"example.com/m/b", u, at("\"example.com/m/b\"", 1).id()}});
  ASSERT_TRUE(imp);
  EXPECT_EQ(imp->kind, F::Kind::Import);
  EXPECT_EQ(kind_of(imp->decl.node), "ImportSpec");

  EXPECT_FALSE(find_target(s, R::Var{"_", V::Blank{}}));
  EXPECT_FALSE(find_target(s, R::Label{"loop", u, core::NodeId{}}));
  EXPECT_FALSE(find_target(s, R::Label{"loop", f.url("a/gone.go"), at("loop:", 1).id()}));
  // A node that does not declare a variable.
  EXPECT_FALSE(find_target(s, R::Var{"x", V::Local{u, at("for {", 0).id()}}));
}

TEST_F(TargetFinder, ExtTargets) {
  using K = ExtRefTarget::Kind;
  auto r = find_ext_ref_target(s, {K::Method, f.pid("a"), "InTest", "T"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, F::Kind::Method);
  auto fld = find_ext_ref_target(s, {K::Field, f.pid("a"), "x", "T"});
  ASSERT_TRUE(fld);
  EXPECT_EQ(fld->name, at("x, y"));
  EXPECT_FALSE(find_ext_ref_target(s, {K::Func, f.pid("a"), "Gone"}));
}

}  // namespace
