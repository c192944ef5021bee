/*
 * Builds a one-file package from source text, gives a checker the package together with a stub
 * made from its type declarations, and lets a test pick names by selector and read their types as
 * text. Typing is lazy and recursive: the checker asks compute_expr_ty for an expression, which
 * goes back to the checker's memo for operands and to its declaration typing for names. The
 * checker's type table is the shared state, and every id compute_expr_ty returns belongs to it.
 * The specialisation of compute_expr_ty has to stand before the explicit instantiations at the
 * end.
 */
#pragma once
// Fixtures of the checker tests: a checker over a small package whose stub holds the package's
// own type declarations, and a small expression typer standing in for the real one, so that the
// checker's own behaviour (memo, loops, declarations, statements, Local types) is tested alone.
//
// The stand-in types literals, parentheses, identifiers (through the checker's declaration
// typing), calls of declared functions and conversions, &x and *x, type-switch guards, type
// expressions and function literals. `wrap(e)` types e and answers int; `__self` asks for the
// type of its parent expression, closing a dependency loop.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "go/ty/check/checker_impl.hpp"
#include "go/ty/check/local_impl.hpp"
#include "go/ty/check/stmt_impl.hpp"
#include "go/ty/resolve/resolve_impl.hpp"
#include "go/ty/tests/resolve_fixture.hpp"
#include "go/ty/ty/copy.hpp"
#include "go/ty/ty/text.hpp"

namespace qelvish::go_ty {
namespace testing {
// An empty type of its own, so that the specialised compute_expr_ty applies to this client and
// leaves other SilentClient users alone.
struct CheckTestClient : SilentClient {};
}  // namespace testing

using TestChecker = TyChecker<core::SharedLayer, testing::CheckTestClient>;

}  // namespace qelvish::go_ty

namespace qelvish::go_ty::testing {

using core::RawRef;
using go_lang::GoNodeKind;

// The stub of the package: its package-level type definitions and aliases, converted as the stub
// build converts them (type parameters as type variables).
inline StubBuilder stub_of(const go_lang::GoPack& pack, const StubProvider& prov) {
  StubBuilder b(pack.name(), pack.pid());
  auto res = resolve_pack(pack, prov);
  bool verbose = false;
  // The context writes into the builder's table, so the converted types outlive this local
  // resolution.
  TyConvCtx<core::SharedLayer> cx{res, b.table_mut(), prov, verbose, true};
  for (const auto& tree : res.trees) {
    auto root = core::RawRef::root_of(*tree);
    if (!root) continue;
    // Only direct children of the file root are visited, so a type declared inside a function body
    // does not enter the stub.
    for (auto d = root->first_child(); d; d = d->next_sibling()) {
      if (!syn::is(*d, GoNodeKind::TyDecl)) continue;
      for (auto s = d->first_child(); s; s = s->next_sibling()) {
        auto id = syn::id_token(*s);
        if (!id) continue;
        const std::string name = id->text_string();
        if (syn::is(*s, GoNodeKind::TyDefSpec))
          b.insert_ty(name, generic_from_ty_spec<core::SharedLayer>(cx, *s));
        else if (syn::is(*s, GoNodeKind::TyAliasSpec))
          b.insert_alias(name, generic_from_ty_spec<core::SharedLayer>(cx, *s));
      }
    }
  }
  return b;
}

// Member order matters: prov and pack are initialised before the checker is built from them, and
// cx, declared last, is destroyed first.
struct CheckFx {
  std::shared_ptr<MapProvider> prov;
  go_lang::GoPack pack;
  std::unique_ptr<TestChecker> cx;

  CheckFx(const std::string& src, bool detailed = false, std::vector<StubSpec> stubs = {},
          GoPackId pid = {"p", GoPackKind::Prod})
      : prov(provider(stubs)), pack(make_pack(pid, "p", {{"a.go", src}})) {
    cx = std::make_unique<TestChecker>(pack, stub_of(pack, *prov), *prov, detailed);
  }

  RawRef root() const { return file_root(cx->resolution, "a.go"); }
  RawRef id(std::string_view sel) const {
    auto n = find_id(cx->resolution, "a.go", sel);
    // A bad selector fails the test without stopping it; the root is then returned so that callers
    // still hold a usable node.
    EXPECT_TRUE(n) << sel;
    return n ? *n : root();
  }
  // The IdExpr around an Id token, or the token itself.
  RawRef expr(std::string_view sel) const {
    RawRef t = id(sel);
    auto p = t.parent();
    return p && syn::is(*p, GoNodeKind::IdExpr) ? *p : t;
  }
  void check_all() {
    for (auto d = root().first_child(); d; d = d->next_sibling())
      if (go_lang::Decl<RawRef>::can_cast(*d)) cx->check_decl_on_demand(*d);
  }
  // The memoised type of a name token, after checking every declaration; its debug text.
  std::string ty_text(std::optional<TyId> t) const {
    return t ? ty_debug_string(cx->table, *t) : std::string("none");
  }
  std::string name_ty(std::string_view sel) {
    check_all();
    RawRef t = id(sel);
    // The type may be recorded in three places, tried in turn: as a spec name, on the token, or on
    // the IdExpr around it.
    if (auto s = cx->spec_name_ty(t)) return ty_text(s);
    if (auto m = cx->node_ty(t)) return ty_text(m);
    auto p = t.parent();
    if (p && syn::is(*p, GoNodeKind::IdExpr)) return ty_text(cx->node_ty(*p));
    return "none";
  }
  std::string dbg(TyId t) const { return ty_debug_string(cx->table, t); }
  Mk mk() { return Mk{cx->table}; }
};

}  // namespace qelvish::go_ty::testing

namespace qelvish::go_ty {

// The stand-in expression typer of the test client.
template <>
inline TyId compute_expr_ty<core::SharedLayer, testing::CheckTestClient>(TestChecker& cx,
                                                                         const core::RawRef& e) {
  using K = go_lang::GoNodeKind;
  using core::RawRef;
  TyTable& t = cx.table;
  auto err = [&] { return t.mk_ty(TyData::Err{"Can't calculate expr type"}); };
  auto untyped = [&](ConstKind k) { return t.mk_ty(TyData::Untyped{}, k); };
  // Operands go through the memo, where loops are caught. A tuple is cut to its first element:
  // with f returning (int, string), (f()) is typed int.
  auto first = [&](const RawRef& n) { return tuple_first_or_self(t, cx.memo_node_ty(n)); };
  if (syn::is(e, K::IntLitExpr)) return untyped(ConstKind::Int);
  if (syn::is(e, K::RuneLitExpr)) return untyped(ConstKind::Rune);
  if (syn::is(e, K::FloatLitExpr)) return untyped(ConstKind::Float);
  if (syn::is(e, K::ImLitExpr)) return untyped(ConstKind::Complex);
  if (syn::is(e, K::StrLitExpr)) return untyped(ConstKind::String);
  if (syn::is(e, K::ParensExpr) || syn::is(e, K::TySwitchGuardExpr)) {
    auto in = syn::expr_child(e);
    return in ? first(*in) : err();
  }
  if (syn::is(e, K::AddrExpr)) {
    auto in = syn::expr_child(e);
    return in ? t.mk_ty(TyData::Ptr{first(*in)}) : err();
  }
  if (syn::is(e, K::FnLitExpr)) {
    auto sign = syn::child(e, K::FuncSign);
    if (!sign) return err();
    // The signature is checked before the body, whose statements may use the parameters.
    cx.check_sign(*sign);
    if (auto body = syn::child(e, K::BlockStmt)) cx.check_stmt(*body);
    return cx.ty_from_node(e);
  }
  if (syn::is(e, K::AppExpr)) {
    auto callee = syn::expr_child(e);
    if (!callee) return err();
    // Matched by text before any name lookup, so wrap needs no declaration. The arguments are
    // typed only for their effect on the memo; the answer is int even when one of them is an
    // error.
    if (std::string_view(callee->text()) == "wrap") {
      if (auto args = syn::child(e, K::ExprList))
        for (auto a = args->first_child(); a; a = a->next_sibling())
          if (syn::is_expr(*a)) cx.memo_node_ty(*a);
      return t.mk_ty(TyData::Basic{BasicKind::Int});
    }
    const TyId ct = cx.memo_node_ty(*callee);
    const TyData d = t.data_of(ct);
    // A callee that is itself a type makes this a conversion: T(x) has type T, and x is not typed
    // here.
    if (const auto* c = d.get_if<TyData::TyConst>()) return c->ty;
    if (const auto* f = d.get_if<TyData::Func>()) {
      const auto res = t.ty_list(t.sign(f->sign).results);
      // One result is returned bare; none or several become a tuple, so a call without results has
      // an empty tuple as its type.
      if (res.size() == 1) return res[0];
      return t.mk_ty(TyData::Tuple{t.sign(f->sign).results});
    }
    return err();
  }
  if (syn::is(e, K::IdExpr)) {
    auto tok = syn::id_token(e);
    if (!tok) return err();
    if (std::string_view(tok->text()) == "__self") {
      // The climb skips nodes that are not expressions, so in wrap(__self) it reaches the call
      // whose typing is still under way.
      auto p = e.parent();
      while (p && !syn::is_expr(*p)) p = p->parent();
      return p ? cx.memo_node_ty(*p) : err();
    }
    const DeclRef* r = cx.resolution.interned_ref_of_node(*tok);
    if (!r) return err();
    const RefTarget v = view_decl_ref(*r, cx.resolution.interner);
    // Wrapping the named type in TyConst is what lets the call and star branches tell a type from
    // a value.
    if (v.get_if<RefTarget::Ty>() || v.get_if<RefTarget::TyAlias>())
      return t.mk_ty(TyData::TyConst{cx.ty_from_node(e)});
    if (const auto* f = v.get_if<RefTarget::Func>()) {
      const GoPackId pid{std::string(f->pid.path), f->pid.kind};
      // The package's own stub holds only types and aliases, so a function of this package gets
      // its signature from the source.
      if (pid == cx.pack_id()) {
        auto n = cx.resolution.pack_decl_node_by_name(f->name);
        if (!n) return err();
        auto sign = syn::child(RawRef(*n), K::FuncSign);
        if (!sign) return err();
        TyConvCtx<core::SharedLayer> cc = cx.conv_ctx();
        return t.mk_ty(TyData::Func{sign_from_func_sign<core::SharedLayer>(cc, *sign)});
      }
      auto stub = cx.provider.get_stub(pid);
      auto fe = stub ? stub->lookup_func(f->name) : std::nullopt;
      // A signature id is valid only in the table that made it, hence the copy from the stub's
      // table.
      return fe ? t.mk_ty(TyData::Func{copy_sign(stub->table(), fe->func.sign, t)}) : err();
    }
    const auto* var = v.get_if<RefTarget::Var>();
    if (!var) return err();
    if (const auto* loc = std::get_if<VarTarget::Local>(&var->target.v)) {
      // Asked first and by the use, not the declaration: in Go, x of switch x := v.(type) has a
      // separate type in each clause.
      if (auto ts = cx.ts_clause_var_ty(*tok)) return *ts;
      auto n = cx.node_at(loc->url, loc->id);
      if (!n) return err();
      auto ty = cx.decl_node_ty(*n);
      return ty ? *ty : err();
    }
    if (const auto* q = std::get_if<VarTarget::QName>(&var->target.v)) {
      const GoPackId pid{std::string(q->pid.path), q->pid.kind};
      if (pid == cx.pack_id()) {
        auto n = cx.resolution.pack_decl_node_by_name(q->name);
        if (!n) return err();
        auto ty = cx.decl_node_ty(RawRef(*n));
        return ty ? *ty : err();
      }
      auto stub = cx.provider.get_stub(pid);
      auto ve = stub ? stub->lookup_var_const(q->name) : std::nullopt;
      return ve ? copy_ty(stub->table(), ve->ty, t) : err();
    }
    return err();
  }
  if (syn::is_type(e)) {
    if (syn::is(e, K::StarExpr)) {
      auto in = syn::expr_child(e);
      if (!in) return err();
      const TyId it = first(*in);
      // Star is read by its operand: a value of type *int gives int, while the type int gives the
      // type *int. Holding d by value keeps p and c valid while mk_ty adds to the table.
      const TyData d = t.data_of(it);
      if (const auto* p = d.get_if<TyData::Ptr>()) return p->elem;
      if (const auto* c = d.get_if<TyData::TyConst>())
        return t.mk_ty(TyData::TyConst{t.mk_ty(TyData::Ptr{c->ty})});
      return err();
    }
    return t.mk_ty(TyData::TyConst{cx.ty_from_node(e)});
  }
  return err();
}

// Explicit instantiation compiles all ordinary members for the test client, including those no
// test calls.
template class Resolver<core::SharedLayer, testing::CheckTestClient>;
template class TyChecker<core::SharedLayer, testing::CheckTestClient>;

}  // namespace qelvish::go_ty
