// Types from type-expression syntax, and the checker over types that refer to themselves and on
// the editable layer.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "go/ty/check/check_memos.hpp"
#include "go/ty/check/ty_conv.hpp"
#include "go/ty/resolve/syntax.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "go/ty/tests/resolve_fixture.hpp"
#include "go/ty/ty/text.hpp"

namespace qelvish::go_ty {
namespace {

using namespace testing;
using core::RawRef;
using go_lang::GoNodeKind;
using L = core::SharedLayer;

// A resolved package whose type declarations are converted on request.
struct ConvFx {
  std::shared_ptr<MapProvider> prov;
  go_lang::GoPack pack;
  ResolveResult<L> res;
  TyTable table;
  bool verbose = false;

  explicit ConvFx(const std::string& src, GoPackId pid = {"p", GoPackKind::Prod})
      : prov(provider({{"fmt", "fmt", GoPackKind::Prod, {"Stringer"}},
                       {"io", "io", GoPackKind::Prod, {"Reader"}},
                       {"pkg", "example.com/pkg", GoPackKind::Prod, {"T"}},
                       {"x", "example.com/x", GoPackKind::Prod, {"Y"}}})),
        pack(make_pack(std::move(pid), "p", {{"a.go", src}})),
        res(resolve_pack(pack, *prov)) {}

  // The type expression of the declaration `type <name> ...`.
  RawRef ty_of(std::string_view name) {
    auto id = find_id(res, "a.go", name);
    EXPECT_TRUE(id) << name;
    auto spec = id->parent();
    return *syn::type_child(*spec);
  }
  TyId conv(std::string_view name, bool ty_vars = false) {
    TyConvCtx<L> cx{res, table, *prov, verbose, ty_vars};
    return ty_from_node<L>(cx, ty_of(name));
  }
  std::string dbg(TyId t) const { return ty_debug_string(table, t); }
};

TEST(TyConvTest, TypeExpressions) {
  ConvFx fx(R"(package p

import (
	"C"
	"fmt"
	"io"
	"example.com/pkg"
	"example.com/x"
)

type A4 [4]int
type A8 [8]int
type F func(a, b int, s ...string) (n int, err error)
type G func() error
type RecvOnly <-chan int
type SendOnly chan<- int
type Both chan int
type S struct {
	a, b int
	*pkg.T
	x.Y[int]
}
type I interface {
	~int | ~string
	M(x int) bool
	io.Reader
}
type One interface{ ~int }
type CInt C.int
type CChar C.char
type Nope fmt.Nope
var v int
type NotAType v
)");
  Mk m{fx.table};
  struct Row {
    std::string name;
    std::function<TyId()> want;
  };
  const TyId int_ = m.builtin("int");
  const std::vector<Row> rows = {
      // The length is not read: all arrays of one element type are one type.
      // Without a constant evaluator an integer literal still gives the length.
      {"A4", [&] { return m.arr(4, int_); }},
      {"A8", [&] { return m.arr(8, int_); }},
      {"F",
       [&] {
         return m.func({int_, int_, m.slice(m.builtin("string"), true)},
                       {int_, m.builtin("error")});
       }},
      {"G", [&] { return m.func({}, {m.builtin("error")}); }},
      {"RecvOnly", [&] { return m.chan(ChanDirection::Receive, int_); }},
      {"SendOnly", [&] { return m.chan(ChanDirection::Send, int_); }},
      {"Both", [&] { return m.chan(ChanDirection::Bidi, int_); }},
      {"S",
       [&] {
         return fx.table.mk_ty(TyData::Struct{fx.table.intern_fields_named(
             std::vector<FieldPart>{{"a", int_, false},
                                    {"b", int_, false},
                                    {"T", m.ptr(m.named("example.com/pkg", "T")), true},
                                    {"Y", m.inst(m.named("example.com/x", "Y"), {int_}), true}})});
       }},
      {"I",
       [&] {
         const TyId tilde_int = fx.table.mk_ty(TyData::Tilde{int_});
         const TyId tilde_str = fx.table.mk_ty(TyData::Tilde{m.builtin("string")});
         return m.intfc({m.uni({tilde_int, tilde_str}), m.named("io", "Reader")},
                        {{"M", m.sign({int_}, {m.builtin("bool")})}});
       }},
      // One term is not wrapped in a union.
      {"One", [&] { return m.intfc({fx.table.mk_ty(TyData::Tilde{int_})}, {}); }},
      // Every type of the pseudo-package "C" is one type.
      {"CInt", [&] { return m.named("C", "C"); }},
      {"CChar", [&] { return m.named("C", "C"); }},
      {"Nope", [&] { return m.err("Can't create type"); }},
      {"NotAType", [&] { return m.err("Can't create type"); }},
  };
  for (const Row& r : rows) EXPECT_EQ(fx.dbg(fx.conv(r.name)), fx.dbg(r.want())) << r.name;

  fx.verbose = true;
  EXPECT_EQ(fx.dbg(fx.conv("Nope")), fx.dbg(m.err("Can't create type for fmt.Nope")));
  TyConvCtx<L> cx{fx.res, fx.table, *fx.prov, fx.verbose, false};
  EXPECT_EQ(fx.dbg(ty_from_node<L>(cx, std::nullopt)), fx.dbg(m.err("No Type")));
}

TEST(TyConvTest, TypeParametersAreOnePerDeclaration) {
  ConvFx fx(
      "package p\ntype List[T any] struct {\n\tnext *List[T]\n\tv    T\n}\n"
      "func F[E any](a, b E) {}\n");
  // In the checker, both uses of T are the Local type of T's declaring node.
  const TyId body = fx.conv("List");
  const TyData d = fx.table.data_of(body);
  const auto* st = d.get_if<TyData::Struct>();
  ASSERT_TRUE(st);
  const auto fields = fx.table.field_list(st->fields);
  ASSERT_EQ(fields.size(), 2u);
  const TyData next = fx.table.data_of(fx.table.field_of(fields[0]).ty);
  const TyData inst = fx.table.data_of(next.get_if<TyData::Ptr>()->elem);
  const TyId t_in_next = fx.table.ty_list(inst.get_if<TyData::Inst>()->args)[0];
  const TyId t_in_v = fx.table.field_of(fields[1]).ty;
  EXPECT_EQ(t_in_next, t_in_v);
  const TyData loc = fx.table.data_of(t_in_v);
  ASSERT_TRUE(loc.is<TyData::Local>());
  auto decl = ancestor(find_id(fx.res, "a.go", "T"), GoNodeKind::TyParamDecl);
  ASSERT_TRUE(decl);
  EXPECT_EQ(loc.get_if<TyData::Local>()->node, decl->id());
  // In the stub build, a type variable by name.
  Mk m{fx.table};
  const TyId stub_body = fx.conv("List", true);
  EXPECT_NE(fx.dbg(stub_body).find(fx.dbg(m.tv("T"))), std::string::npos) << fx.dbg(stub_body);
}

TEST(TyConvTest, DeepNestingEndsInAnErrorType) {
  std::string src = "package p\ntype D " + std::string(5000, '*') + "int\n";
  ConvFx fx(src);
  const TyId t = fx.conv("D");
  // Somewhere down the chain the conversion stops with an error type instead of recursing on.
  EXPECT_NE(fx.dbg(t).find("err("), std::string::npos);
}

// The real checker over declarations that refer to themselves: every declaration is checked and
// every expression typed, without hanging or exhausting the stack.
TEST(CheckSelfRefTest, SelfReferentialTypesEnd) {
  using Checker = TyChecker<L, StubBuildClient>;
  const std::string src = R"(package p

type T *T
type S []S
type M map[M]M
type I interface{ I }
type F func(F) F

func use(t T, s S, m M, i I, f F) {
	_ = t()
	_ = T{}
	_ = []T{{}}
	_ = *t
	_ = **t
	_ = s[0][0]
	_ = S{{}, {{}}}
	_ = m[m][m]
	_ = f(f)(f)
	_ = i.I
	for x := range s {
		_ = x
	}
}
)";
  auto prov = provider();
  auto pack = make_pack({"p", GoPackKind::Prod}, "p", {{"a.go", src}});
  std::unique_ptr<Checker> cx = build_pack_stub<L, StubBuildClient>(pack, *prov, true);
  RawRef root = *tree_root(cx->resolution.trees[0]);
  for (auto d = root.first_child(); d; d = d->next_sibling())
    if (go_lang::Decl<RawRef>::can_cast(*d)) cx->check_decl_on_demand(*d);
  core::Descendants<RawRef> all(root);
  int untyped = 0;
  while (auto n = all.next()) {
    auto fn = ancestor(std::optional<RawRef>(*n), GoNodeKind::FnDecl);
    if (!fn || !syn::is_expr(*n) || syn::is_type(*n)) continue;
    if (ancestor(std::optional<RawRef>(*n), GoNodeKind::FuncSign)) continue;
    if (!cx->node_ty(*n)) ++untyped;
  }
  EXPECT_EQ(untyped, 0);
  EXPECT_TRUE(cx->memos->in_progress.empty());
  // s[0][0] is an S again.
  auto x = find_id(cx->resolution, "a.go", "x#1");
  ASSERT_TRUE(x);
  EXPECT_EQ(ty_debug_string(cx->table, *cx->node_ty(*x->parent())),
            ty_debug_string(cx->table, cx->table.mk_ty(TyData::Basic{BasicKind::Int})));
}

TEST(CheckEditableTest, CheckerOverEditableTrees) {
  using Checker = TyChecker<core::StLayer, SourceModClient>;
  auto prov = provider();
  auto pack = make_pack({"p", GoPackKind::Prod}, "p",
                        {{"a.go",
                          "package p\nfunc f(s []string) {\n\tfor i, v := range s {\n"
                          "\t\t_, _ = i, v\n\t}\n}\n"}});
  go_lang::StGoPack st = pack.convert_to_st();
  std::unique_ptr<Checker> cx = build_pack_stub<core::StLayer, SourceModClient>(st, *prov, false);
  core::StNode root = *cx->resolution.trees[0].root();
  for (auto d = root.first_child(); d; d = d->next_sibling())
    if (go_lang::Decl<core::StNode>::can_cast(*d)) cx->check_decl_on_demand(*d);
  auto v = find_id_in(root, "v#1");
  ASSERT_TRUE(v);
  auto t = cx->node_ty(*v->parent());
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, cx->table.mk_ty(TyData::Basic{BasicKind::String}));
#ifndef NDEBUG
  // Once a tree is edited, node ids may name other nodes: consulting the checker is a bug.
  auto i = find_id_in(root, "i#1");
  ASSERT_TRUE(i);
  i->parent()->detach();
  EXPECT_THROW(cx->node_ty(*v->parent()), core::FatalError);
#endif
}

}  // namespace
}  // namespace qelvish::go_ty
