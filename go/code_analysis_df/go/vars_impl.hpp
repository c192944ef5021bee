/*
 * Finds, from syntax and resolver results, which variables a function declares and which of them
 * an expression reads or shares. The declaration collectors produce the keys; local_var_key leads
 * from a use back to such a key, and the Builder's has_var then drops locals that this function
 * does not track. The variables must therefore be registered with the Builder before expressions
 * are queried, or their references are lost. Expression references come from a recursive walk that
 * asks lvalue_root_var whose storage is exposed. Results are appended to the caller's vector, so
 * the order of the walk is part of the result.
 */
#pragma once
// Definitions of go/vars.hpp; included only by the instantiation files.

#include "go/code_analysis_df/go/vars.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::df {

namespace df_syn {
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using go_ty::syn::is;
using go_ty::syn::is_tok;

using go_ty::syn::expr_child;
using go_ty::syn::is_expr;
using go_ty::syn::is_stmt;
// The expression children of a node, with the members of ExprList children in their place.
template <typename N, typename F>
void for_each_expr_flat(const N& n, F&& f) {
  // Only one level of list is opened. For a call `g(a, b)` whose arguments sit in an ExprList, the
  // callback gets g, a and b in that order.
  for (std::optional<N> c = n.first_child(); c; c = c->next_sibling()) {
    if (is(*c, GoNodeKind::ExprList)) {
      for (std::optional<N> e = c->first_child(); e; e = e->next_sibling())
        if (is_expr(*e)) f(*e);
    } else if (is_expr(*c)) {
      f(*c);
    }
  }
}
// The expressions of an optional ExprList.
template <typename N, typename F>
void for_each_list_expr(const std::optional<N>& list, F&& f) {
  if (!list) return;
  for (std::optional<N> e = list->first_child(); e; e = e->next_sibling())
    if (is_expr(*e)) f(*e);
}
template <typename N>
std::optional<N> first_stmt_child(const N& n) {
  for (std::optional<N> c = n.first_child(); c; c = c->next_sibling())
    if (is_stmt(*c)) return c;
  return std::nullopt;
}
// The flag of assign_side picks the side: false is the left, true the right.
template <typename N>
std::optional<N> assign_lhs(const N& n) {
  return go_ty::syn::assign_side(n, false);
}
template <typename N>
std::optional<N> assign_rhs(const N& n) {
  return go_ty::syn::assign_side(n, true);
}
// The node handle of an optional typed view.
template <typename T>
auto node_of(const std::optional<T>& t) -> std::optional<typename T::Node> {
  if (!t) return std::nullopt;
  return t->node();
}
}  // namespace df_syn

template <typename TC>
void VarQueries<TC>::collect_id_list_vars(const Ref& node, std::vector<VarKey>& out) {
  using namespace df_syn;
  auto list = go_ty::syn::child(node, GoNodeKind::IdList);
  if (!list) return;
  for (std::optional<Ref> t = list->first_child(); t; t = t->next_sibling())
    if (is_tok(*t, GoTokenKind::Id) && std::string_view(t->text()) != "_") out.push_back(t->id());
}

template <typename TC>
void VarQueries<TC>::collect_param_list_vars(const Ref& list, std::vector<VarKey>& out) {
  using namespace df_syn;
  for (std::optional<Ref> s = list.first_child(); s; s = s->next_sibling())
    if (is(*s, GoNodeKind::ParamSpec)) collect_id_list_vars(*s, out);
}

template <typename TC>
std::pair<std::vector<VarKey>, std::vector<VarKey>> VarQueries<TC>::collect_sign_vars(
    const Ref& sign) {
  using namespace df_syn;
  std::vector<VarKey> all, results;
  if (auto params = go_ty::syn::child(sign, GoNodeKind::ParamList)) {
    collect_param_list_vars(*params, all);
    // Index 1 is the second ParamList, which holds the results. For `(a, b int) (r int)` the pair
    // is {a, b, r} and {r}; a ParamSpec without an IdList adds nothing.
    if (auto res = go_ty::syn::child(sign, GoNodeKind::ParamList, 1)) {
      collect_param_list_vars(*res, results);
      all.insert(all.end(), results.begin(), results.end());
    }
  }
  return {std::move(all), std::move(results)};
}

// Recurses through statements only and never enters an expression, which is what keeps the locals
// of function literals out. Keys are added in source order. Each nested statement adds one to the
// depth, and a statement at depth 401 adds nothing.
template <typename TC>
void VarQueries<TC>::collect_stmt_vars(const TC& tc, const Ref& stmt, std::vector<VarKey>& out,
                                       int depth) {
  using namespace df_syn;
  if (depth > kMaxDfDepth || stmt.is_token()) return;
  auto sub = [&](const std::optional<Ref>& s) {
    if (s) collect_stmt_vars(tc, *s, out, depth + 1);
  };
  auto block_children = [&](const Ref& block) {
    for (std::optional<Ref> c = block.first_child(); c; c = c->next_sibling())
      if (is_stmt(*c)) collect_stmt_vars(tc, *c, out, depth + 1);
  };
  switch (static_cast<GoNodeKind>(stmt.kind().kind)) {
    case GoNodeKind::AssignStmt: {
      if (!go_ty::syn::is_short_decl_op(stmt)) return;
      for_each_list_expr(assign_lhs(stmt), [&](const Ref& e) {
        if (!is(e, GoNodeKind::IdExpr)) return;
        auto tok = go_ty::syn::id_token(e);
        // A `:=` declares just the names the resolver did not bind to an earlier variable: with x
        // already in the same scope, `x, y := f()` adds only y. The key is the id of the IdExpr,
        // not of its token, unlike the keys from collect_id_list_vars.
        if (tok && !tc.resolution.interned_ref_of_node(*tok)) out.push_back(e.id());
      });
      return;
    }
    case GoNodeKind::BlockStmt:
      block_children(stmt);
      return;
    case GoNodeKind::IfStmt: {
      // The unchecked views here and in the cases below rely on the switch having matched the node
      // kind already.
      auto v = go_lang::IfStmt<Ref>::unchecked(stmt);
      sub(node_of(v.init()));
      sub(node_of(v.then_block()));
      sub(node_of(v.else_block()));
      sub(node_of(v.else_if()));
      return;
    }
    case GoNodeKind::SwitchStmt: {
      auto v = go_lang::SwitchStmt<Ref>::unchecked(stmt);
      sub(node_of(v.init()));
      auto body = go_ty::syn::child(stmt, GoNodeKind::BlockStmt);
      if (!body) return;
      // The tag is only inspected for its form and never collected, so the v of `switch v :=
      // x.(type)` gets no key. Without a variable the tag is no AssignStmt, and the body takes the
      // ordinary path.
      bool ty_switch = false;
      if (auto tag = v.tag_stmt(); tag && is(tag->node(), GoNodeKind::AssignStmt)) {
        if (auto rhs = assign_rhs(tag->node()))
          if (auto first = expr_child(*rhs)) ty_switch = is(*first, GoNodeKind::TySwitchGuardExpr);
      }
      if (!ty_switch) return sub(body);
      for (std::optional<Ref> c = body->first_child(); c; c = c->next_sibling())
        if (is_stmt(*c) && !is(*c, GoNodeKind::SwitchCaseStmt))
          collect_stmt_vars(tc, *c, out, depth + 1);
      return;
    }
    case GoNodeKind::SelectStmt:
      sub(go_ty::syn::child(stmt, GoNodeKind::BlockStmt));
      return;
    case GoNodeKind::SelectCaseStmt:
      sub(first_stmt_child(stmt));
      return;
    case GoNodeKind::ForStmt: {
      // The init statement comes first, so `for i := 0; i < n; i++` adds i before the locals of
      // the body.
      auto v = go_lang::ForStmt<Ref>::unchecked(stmt);
      sub(node_of(v.init()));
      sub(node_of(v.post()));
      sub(node_of(v.body()));
      return;
    }
    case GoNodeKind::VarDecl:
      // Constants are never written: they are not tracked.
      if (go_lang::VarDecl<Ref>::unchecked(stmt).is_const()) return;
      for (std::optional<Ref> c = stmt.first_child(); c; c = c->next_sibling())
        if (is(*c, GoNodeKind::VarSpec)) collect_id_list_vars(*c, out);
      return;
    default:
      return;
  }
}

// Gives none for a name that a `:=` is just declaring, because the resolver has no entry for its
// token. The key found may belong to a local of another function, such as the one around a
// literal, so callers in this header pair it with has_var.
template <typename TC>
std::optional<VarKey> VarQueries<TC>::local_var_key(const TC& tc, const Ref& id_token) {
  const go_ty::DeclRef* d = tc.resolution.interned_ref_of_node(id_token);
  if (!d) return std::nullopt;
  const auto* var = d->template get_if<go_ty::DeclRef::Var>();
  if (!var) return std::nullopt;
  const auto* local = std::get_if<go_ty::InternedVarTarget::Local>(&var->target.v);
  if (!local) return std::nullopt;
  return local->id;
}

bool is_pointer_like(const go_ty::TyTable& table, go_ty::TyId ty);

// Walks inward from the outermost selector or index to the name at the root, and gives up at the
// first step that leaves the variable's own storage. For `a.f[2]` with a a struct and f an array
// field it passes IdxExpr, SelExpr and IdExpr and gives a; if f is a slice, the index step already
// gives none.
template <typename TC>
std::optional<VarKey> VarQueries<TC>::lvalue_root_var(const TC& tc, const Builder& b,
                                                      const Ref& expr, int depth) {
  using namespace df_syn;
  if (depth > kMaxDfDepth || expr.is_token()) return std::nullopt;
  // An expression without a recorded type fails this test, so a selector on it has no root.
  auto value_kind = [&](const Ref& e) {
    auto ty = tc.node_ty(e);
    return ty && !is_pointer_like(tc.table, *ty);
  };
  switch (static_cast<GoNodeKind>(expr.kind().kind)) {
    case GoNodeKind::IdExpr: {
      auto tok = go_ty::syn::id_token(expr);
      if (!tok) return std::nullopt;
      auto k = local_var_key(tc, *tok);
      if (k && b.has_var(*k)) return k;
      return std::nullopt;
    }
    case GoNodeKind::ParensExpr: {
      auto inner = expr_child(expr);
      return inner ? lvalue_root_var(tc, b, *inner, depth + 1) : std::nullopt;
    }
    case GoNodeKind::SelExpr: {
      auto x = expr_child(expr);
      auto name = go_ty::syn::id_token(expr);
      if (!x || !name || !value_kind(*x)) return std::nullopt;
      const go_ty::DeclRef* d = tc.resolution.interned_ref_of_node(*name);
      // A selected name can also resolve to a method or a package member; only a field lies inside
      // the operand's storage.
      if (!d || !d->template get_if<go_ty::DeclRef::Field>()) return std::nullopt;
      return lvalue_root_var(tc, b, *x, depth + 1);
    }
    case GoNodeKind::IdxExpr: {
      auto x = expr_child(expr);
      if (!x) return std::nullopt;
      auto ty = tc.node_ty(*x);
      if (!ty || tc.table.data_of(*ty).kind() != go_ty::TyKind::Arr) return std::nullopt;
      return lvalue_root_var(tc, b, *x, depth + 1);
    }
    default:
      return std::nullopt;
  }
}

// Works upwards from the use: its type, the selector around it, then the method the selected name
// resolves to. Only a recorded pointer type rules it out at the start; a missing type does not. In
// `(v).M()` the parent of v is a ParensExpr, so the answer is false.
template <typename TC>
bool VarQueries<TC>::is_ptr_method_receiver(const TC& tc, const Ref& id_expr) {
  using namespace df_syn;
  if (auto ty = tc.node_ty(id_expr); ty && tc.table.data_of(*ty).kind() == go_ty::TyKind::Ptr)
    return false;
  auto sel = id_expr.parent();
  if (!sel || !is(*sel, GoNodeKind::SelExpr)) return false;
  auto name = go_ty::syn::id_token(*sel);
  if (!name) return false;
  const go_ty::DeclRef* d = tc.resolution.interned_ref_of_node(*name);
  const auto* m = d ? d->template get_if<go_ty::DeclRef::Method>() : nullptr;
  return m && m->ptr;
}

template <typename TC>
void VarQueries<TC>::collect_expr_var_refs(const TC& tc, const Builder& b, const Ref& expr,
                                           std::vector<VarRef>& out, int depth) {
  using namespace df_syn;
  if (depth > kMaxDfDepth || expr.is_token()) return;
  auto visit = [&](const std::optional<Ref>& e) {
    if (e) collect_expr_var_refs(tc, b, *e, out, depth + 1);
  };
  // Adds nothing when the operand has no tracked root, for example `p.f` with p a pointer: the
  // storage exposed is then not that of p.
  auto share_root = [&](const Ref& operand, core::NodeId at) {
    if (auto k = lvalue_root_var(tc, b, operand)) out.push_back({at, VarRefKind::Share, *k});
  };
  const auto kind = static_cast<GoNodeKind>(expr.kind().kind);
  switch (kind) {
    case GoNodeKind::IdExpr: {
      auto tok = go_ty::syn::id_token(expr);
      if (!tok) return;
      if (auto k = local_var_key(tc, *tok); k && b.has_var(*k))
        out.push_back({expr.id(), VarRefKind::Read, *k});
      return;
    }
    case GoNodeKind::UnaryPlusExpr:
    case GoNodeKind::UnaryMinusExpr:
    case GoNodeKind::UnaryNotExpr:
    case GoNodeKind::UnaryBitCompExpr:
    case GoNodeKind::StarExpr:
    case GoNodeKind::RecvExpr:
      visit(expr_child(expr));
      return;
    case GoNodeKind::AddrExpr: {
      auto operand = expr_child(expr);
      // The operand is visited before the share is added. For `&x[i]` with x an array and i a
      // local, the result is a read of x, a read of i, then a share of x attributed to the
      // AddrExpr.
      visit(operand);
      if (operand) share_root(*operand, expr.id());
      return;
    }
    case GoNodeKind::ParensExpr:
    case GoNodeKind::CompLitExpr:
    case GoNodeKind::TyAssertExpr:
    case GoNodeKind::TySwitchGuardExpr:
      // The operand, the inner expression or the literal's value; types are no expressions.
      if (kind == GoNodeKind::CompLitExpr)
        visit(go_ty::syn::child(expr, GoNodeKind::CompLitValueExpr));
      else
        visit(expr_child(expr));
      return;
    case GoNodeKind::CompLitValueExpr:
      for (std::optional<Ref> el = expr.first_child(); el; el = el->next_sibling()) {
        if (!is(*el, GoNodeKind::KeyedElement)) continue;
        // At most two expression children, a key and a value or a value alone, are visited in
        // source order. An identifier used as key adds a reference only if the resolver bound it
        // to a tracked local.
        std::optional<Ref> first, second;
        for (std::optional<Ref> c = el->first_child(); c; c = c->next_sibling()) {
          if (!is_expr(*c)) continue;
          if (!first)
            first = c;
          else if (!second)
            second = c;
        }
        visit(first);
        visit(second);
      }
      return;
    case GoNodeKind::FnLitExpr: {
      // Even a plain read inside the literal counts as a share, since the literal can run long
      // after this expression is evaluated. The literal's own locals have keys too; has_var
      // filters them out.
      core::Descendants<Ref> d(expr);
      while (auto n = d.next()) {
        if (!is(*n, GoNodeKind::IdExpr)) continue;
        auto tok = go_ty::syn::id_token(*n);
        if (!tok) continue;
        if (auto k = local_var_key(tc, *tok); k && b.has_var(*k))
          out.push_back({n->id(), VarRefKind::Share, *k});
      }
      return;
    }
    case GoNodeKind::SelExpr: {
      auto x = expr_child(expr);
      if (!x) return;
      auto name = go_ty::syn::id_token(expr);
      if (!name) return visit(x);
      const go_ty::DeclRef* d = tc.resolution.interned_ref_of_node(*name);
      const auto* m = d ? d->template get_if<go_ty::DeclRef::Method>() : nullptr;
      if (!m || !m->ptr || m->recv_ty.tag() != 0) return visit(x);
      // A bare name whose address the call takes implicitly gives a share without a read. With M a
      // pointer method, `v.M()` on a struct v gives one share of v, `p.M()` on a pointer p gives
      // one read of p, and `a.b.M()` on nested structs reads a and then shares it.
      if (!(is(*x, GoNodeKind::IdExpr) && is_ptr_method_receiver(tc, *x))) visit(x);
      if (auto ty = tc.node_ty(*x); ty && !is_pointer_like(tc.table, *ty)) share_root(*x, x->id());
      return;
    }
    case GoNodeKind::IdxExpr:
    case GoNodeKind::AppExpr:
      for_each_expr_flat(expr,
                         [&](const Ref& e) { collect_expr_var_refs(tc, b, e, out, depth + 1); });
      return;
    case GoNodeKind::SliceExpr: {
      // Slicing an array yields a slice over the array's own storage, so the operand is shared
      // while the bounds are only read: `a[i:j]` gives read a, share a, read i, read j. A bare
      // name passes lvalue_root_var without a type test, so a tracked slice variable is marked as
      // shared here too.
      bool first = true;
      for (std::optional<Ref> c = expr.first_child(); c; c = c->next_sibling()) {
        if (!is_expr(*c)) continue;
        visit(c);
        if (first) share_root(*c, c->id());
        first = false;
      }
      return;
    }
    default:
      // Literals, binary expressions and types.
      if (go_lang::BinExpr<Ref>::can_cast(expr)) {
        // Both operands count as read, left before right, even for `a && b`, where b may not be
        // evaluated at run time.
        for (std::optional<Ref> c = expr.first_child(); c; c = c->next_sibling())
          if (is_expr(*c)) visit(c);
      }
      return;
  }
}

}  // namespace qelvish::df
