/*
 * Walks declarations, type syntax and statements so that the expressions in them get their types
 * recorded in `memos`. The walks return little: they call memo_node_ty for its effect, then
 * settle_untyped where the place of use decides the type of an untyped value, such as a channel's
 * element, a function's result or an assigned variable. That order matters, since a value is typed
 * before it is settled. Range clauses work the other way round: the type of the ranged expression
 * gives the types of the loop variables, which are written straight into the node map.
 */
#pragma once
// Definitions of TyChecker's walks over type syntax and statements, and of range clauses.

#include <vector>

#include "go/ty/check/checker_impl.hpp"
#include "go/ty/rel/underlying.hpp"

namespace qelvish::go_ty {

// ---- type syntax ----

template <typename L, typename C>
void TyChecker<L, C>::check_ty_decl(const Ref& decl) {
  using K = syn::GoNodeKind;
  for (std::optional<Ref> spec = decl.first_child(); spec; spec = spec->next_sibling()) {
    if (syn::is(*spec, K::TyDefSpec)) {
      // Type parameters are checked for their constraints, which are type expressions as well.
      if (auto params = syn::child(*spec, K::TyParamList)) check_ty_params(*params);
      if (auto ty = syn::type_child(*spec)) check_ty_expr(*ty);
    } else if (syn::is(*spec, K::TyAliasSpec)) {
      if (auto ty = syn::type_child(*spec)) check_ty_expr(*ty);
    }
  }
}

template <typename L, typename C>
void TyChecker<L, C>::check_ty_params(const Ref& list) {
  using K = syn::GoNodeKind;
  for (std::optional<Ref> p = list.first_child(); p; p = p->next_sibling()) {
    if (!syn::is(*p, K::TyParamDecl)) continue;
    auto elem = syn::child(*p, K::TyElem);
    if (!elem) continue;
    // A constraint such as `~int | string` has several type terms under one element, so the loop
    // goes through its children.
    for (std::optional<Ref> t = elem->first_child(); t; t = t->next_sibling())
      if (syn::is_type(*t)) check_ty_expr(*t);
  }
}

template <typename L, typename C>
void TyChecker<L, C>::check_sign(const Ref& sign) {
  using K = syn::GoNodeKind;
  // The first parameter list holds the parameters and a second one the parenthesized results, as
  // in `func(a int) (n int, err error)`.
  for (int i = 0; i < 2; ++i) {
    auto list = syn::child(sign, K::ParamList, i);
    if (!list) continue;
    for (std::optional<Ref> p = list->first_child(); p; p = p->next_sibling())
      if (syn::is(*p, K::ParamSpec))
        if (auto ty = syn::type_child(*p)) check_ty_expr(*ty);
  }
  // A single result without parentheses, as in `func() error`, is a type directly under the
  // signature.
  if (auto ty = syn::type_child(sign)) check_ty_expr(*ty);
}

template <typename L, typename C>
void TyChecker<L, C>::check_ty_expr(const Ref& ty) {
  using K = syn::GoNodeKind;
  using V = go_lang::TypeVariant;
  // Bounds the recursion on deeply nested syntax: below the limit of depth the rest of the type is
  // left unchecked.
  DepthGuard g(depth_);
  if (g.too_deep()) return;
  switch (syn::type_variant(ty)) {
    case V::TyInstType:
      if (auto base = syn::type_child(ty)) check_ty_expr(*base);
      // The type arguments stand in an expression list, so children that are not types are
      // filtered out.
      if (auto args = syn::child(ty, K::ExprList))
        for (std::optional<Ref> a = args->first_child(); a; a = a->next_sibling())
          if (syn::is_type(*a)) check_ty_expr(*a);
      return;
    case V::ParensType:
    case V::PtrType:
    case V::SliceType:
    case V::ChanType:
    case V::UndType:
      if (auto inner = syn::type_child(ty)) check_ty_expr(*inner);
      return;
    case V::ArrayType:
      if (auto elem = syn::type_after(ty, syn::GoTokenKind::RightSquare)) check_ty_expr(*elem);
      // The length is an expression, not a type: in `[N]int` the constant N gets its type here.
      if (auto len = syn::expr_after(ty, syn::GoTokenKind::LeftSquare)) memo_node_ty(*len);
      return;
    case V::MapType:
      // Key and value are both type children of the map type; the bracket before each tells them
      // apart.
      if (auto key = syn::type_after(ty, syn::GoTokenKind::LeftSquare)) check_ty_expr(*key);
      if (auto val = syn::type_after(ty, syn::GoTokenKind::RightSquare)) check_ty_expr(*val);
      return;
    case V::StructType:
      for (std::optional<Ref> f = ty.first_child(); f; f = f->next_sibling())
        if (syn::is(*f, K::FieldSpec))
          if (auto t = syn::type_child(*f)) check_ty_expr(*t);
      return;
    case V::FnType:
      if (auto sign = syn::child(ty, K::FuncSign)) check_sign(*sign);
      return;
    case V::IntfcType:
      for (std::optional<Ref> e = ty.first_child(); e; e = e->next_sibling()) {
        if (syn::is(*e, K::MethodElem)) {
          if (auto sign = syn::child(*e, K::FuncSign)) check_sign(*sign);
        } else if (syn::is(*e, K::TyElem)) {
          for (std::optional<Ref> t = e->first_child(); t; t = t->next_sibling())
            if (syn::is_type(*t)) check_ty_expr(*t);
        }
      }
      return;
    default:
      return;
  }
}

// ---- statements ----

template <typename L, typename C>
void TyChecker<L, C>::check_stmt(const Ref& stmt) {
  using K = syn::GoNodeKind;
  using V = go_lang::StmtVariant;
  DepthGuard g(depth_);
  if (g.too_deep()) return;
  switch (go_lang::Stmt<Ref>::variant_of(stmt.kind())) {
    case V::ExprStmt:
    case V::IncDecStmt:
    case V::GoStmt:
    case V::DeferStmt:
      if (auto e = syn::expr_child(stmt)) memo_node_ty(*e);
      return;
    case V::SendStmt: {
      std::optional<TyId> elem;
      // The element type is looked up through the channel's underlying type, so a defined channel
      // type works too. If the operand is no channel, `elem` stays empty and the value is typed
      // without being settled.
      if (auto ch = syn::expr_before(stmt, syn::GoTokenKind::ChanDir)) {
        const TyData d = table.data_of(underlying_ty(*this, memo_node_ty(*ch)));
        if (const auto* c = d.template get_if<TyData::Chan>()) elem = c->elem;
      }
      if (auto v = syn::expr_after(stmt, syn::GoTokenKind::ChanDir)) {
        memo_node_ty(*v);
        // In `ch <- 1` with a `chan float64`, the untyped 1 becomes a float64.
        if (elem) settle_untyped(*v, *elem);
      }
      return;
    }
    case V::AssignStmt:
      check_assign(stmt);
      return;
    case V::RangeClauseStmt:
      check_range_clause(stmt);
      return;
    case V::ReturnStmt: {
      const std::vector<TyId> results = result_tys_around(stmt);
      std::size_t i = 0;
      if (auto list = syn::child(stmt, K::ExprList))
        for (std::optional<Ref> e = list->first_child(); e; e = e->next_sibling()) {
          if (!syn::is_expr(*e)) continue;
          memo_node_ty(*e);
          // Expressions and results are paired by position: with results (float64, string),
          // `return 1, "a"` settles 1 as float64. Expressions beyond the results are typed but not
          // settled.
          if (i < results.size()) settle_untyped(*e, results[i]);
          ++i;
        }
      return;
    }
    case V::SwitchCaseStmt:
      if (auto list = syn::child(stmt, K::ExprList))
        for (std::optional<Ref> e = list->first_child(); e; e = e->next_sibling())
          if (syn::is_expr(*e)) memo_node_ty(*e);
      return;
    case V::BlockStmt:
    case V::IfStmt:
    case V::SwitchStmt:
    case V::ForStmt:
      // Visits the statement children in source order and passes over children of other kinds.
      for (std::optional<Ref> c = stmt.first_child(); c; c = c->next_sibling())
        if (syn::is_stmt(*c)) check_stmt(*c);
      return;
    case V::SelectStmt:
      if (auto body = syn::child(stmt, K::BlockStmt)) check_stmt(*body);
      return;
    case V::SelectCaseStmt:
      for (std::optional<Ref> c = stmt.first_child(); c; c = c->next_sibling())
        if (syn::is_stmt(*c)) {
          check_stmt(*c);
          // The walk ends after the first statement child of the case.
          return;
        }
      return;
    case V::TyDecl:
      check_ty_decl(stmt);
      return;
    case V::VarDecl:
      check_var_decl_stmt(stmt);
      return;
    default:
      return;
  }
}

template <typename L, typename C>
void TyChecker<L, C>::check_var_decl_stmt(const Ref& decl) {
  // The keyword belongs to the whole declaration, so `const ( a = 1; b = 2 )` makes both specs
  // constant.
  const bool is_const = syn::token(decl, syn::GoTokenKind::KwConst).has_value();
  for (std::optional<Ref> spec = decl.first_child(); spec; spec = spec->next_sibling()) {
    if (!syn::is(*spec, syn::GoNodeKind::VarSpec)) continue;
    if (auto ty = syn::type_child(*spec)) check_ty_expr(*ty);
    check_decl_with_deps(is_const, *spec);
  }
}

template <typename L, typename C>
std::vector<TyId> TyChecker<L, C>::result_tys_around(const Ref& stmt) {
  using K = syn::GoNodeKind;
  // The innermost function wins: a return inside a function literal is matched with the literal's
  // results, not with those of the declaration around it. Outside a function the list is empty.
  for (std::optional<Ref> p = stmt.parent(); p; p = p->parent()) {
    if (!syn::is(*p, K::FnDecl) && !syn::is(*p, K::FnLitExpr)) continue;
    auto sign = syn::child(*p, K::FuncSign);
    if (!sign) return {};
    // The signature's function type is kept under its node for the function's other returns.
    const NodeKey key = node_key(*sign);
    TyId fn;
    if (auto it = memos->node_tys.find(key); it != memos->node_tys.end()) {
      fn = it->second;
    } else {
      TyConvCtx<L> cx = conv_ctx();
      fn = table.mk_ty(TyData::Func{sign_from_func_sign<L>(cx, *sign)});
      memos->node_tys[key] = fn;
    }
    const TyData f = table.data_of(fn);
    const auto* func = f.template get_if<TyData::Func>();
    if (!func) return {};
    const auto rs = table.ty_list(table.sign(func->sign).results);
    // The list is copied out of the table, because the caller goes on typing expressions, which
    // can intern more types, while it uses the result.
    return std::vector<TyId>(rs.begin(), rs.end());
  }
  return {};
}

template <typename L, typename C>
void TyChecker<L, C>::check_assign(const Ref& stmt) {
  // The right side is typed first for both forms of assignment. The expressions are collected to
  // be paired with the left side below.
  std::vector<Ref> rhs_exprs;
  if (auto rhs = syn::assign_side(stmt, true))
    for (std::optional<Ref> e = rhs->first_child(); e; e = e->next_sibling())
      if (syn::is_expr(*e)) {
        memo_node_ty(*e);
        rhs_exprs.push_back(*e);
      }
  auto lhs = syn::assign_side(stmt, false);
  if (!syn::is_short_decl_op(stmt)) {
    if (!lhs) return;
    std::vector<Ref> lhs_exprs;
    for (std::optional<Ref> e = lhs->first_child(); e; e = e->next_sibling())
      if (syn::is_expr(*e)) {
        memo_node_ty(*e);
        lhs_exprs.push_back(*e);
      }
    // Untyped values take the types of the places they are assigned to (x op= y as x op y; a
    // shift count keeps its own); the blank identifier gives the default type, a place of
    // unknown type none.
    const auto op = go_lang::assign_op(stmt);
    // In `x <<= 2` the count has no relation to the type of x, so nothing is settled from it.
    if (op == go_lang::AssignOp::LShiftAssign || op == go_lang::AssignOp::RShiftAssign) return;
    // The sides differ in length for `a, b = f()`, where one call supplies both values; there is
    // no pairing by position then.
    if (lhs_exprs.size() != rhs_exprs.size()) return;
    for (std::size_t i = 0; i < lhs_exprs.size(); ++i) {
      if (syn::is(lhs_exprs[i], syn::GoNodeKind::IdExpr) &&
          std::string_view(lhs_exprs[i].text()) == "_") {
        settle_untyped(rhs_exprs[i], std::nullopt);
        continue;
      }
      const std::optional<TyId> target = node_ty(lhs_exprs[i]);
      if (target && !table.data_of(*target).template is<TyData::Err>())
        settle_untyped(rhs_exprs[i], *target);
    }
    return;
  }
  if (lhs)
    for (std::optional<Ref> e = lhs->first_child(); e; e = e->next_sibling()) {
      if (!syn::is_expr(*e)) continue;
      if (syn::is(*e, syn::GoNodeKind::IdExpr)) {
        // A name the resolver bound to an earlier declaration keeps that declaration's type.
        auto tok = syn::id_token(*e);
        // A name without a reference is new in this statement and is left to check_short_var_decl.
        // In `a, err := f()` with an earlier err, err is typed here and a is not.
        if (!tok || !resolution.interned_ref_of_node(*tok)) continue;
      }
      memo_node_ty(*e);
    }
  check_short_var_decl(stmt);
}

// ---- range clauses ----

template <typename L, typename C>
void TyChecker<L, C>::check_range_clause(const Ref& stmt) {
  const NodeKey key = node_key(stmt);
  // An entry under the statement's own node marks the clause as done, so later requests do not
  // type the ranged expression again.
  if (memos->node_tys.contains(key)) return;
  std::vector<TyId> elems;
  // A failed insert means that typing the ranged expression led back to this clause. The inner run
  // records a loop error and leaves `elems` empty, which ends the recursion; when the outer run
  // finishes, it overwrites the entry with the real tuple.
  if (!memos->in_progress.insert(key).second) {
    memos->node_tys[key] = loop_err_ty(stmt);
  } else {
    const TyId tuple = range_iter_tys(stmt, elems);
    memos->node_tys[key] = expand(tuple);
    memos->in_progress.erase(key);
  }
  auto lhs = syn::child(stmt, syn::GoNodeKind::ExprList);
  if (!lhs) return;
  if (syn::is_short_decl_op(stmt)) {
    assign_range_lhs(*lhs, elems);
    return;
  }
  // With `=` the left-hand side names existing variables (or fields, index expressions): they
  // are typed as any other expression.
  for (std::optional<Ref> e = lhs->first_child(); e; e = e->next_sibling())
    if (syn::is_expr(*e)) memo_node_ty(*e);
}

namespace check_detail {
// Relies on the order of BasicKind: the fixed-width integer kinds must come first, up to Int64.
// Another kind placed before Int64 would be taken for an integer.
inline bool is_integer_kind(BasicKind k) {
  return k <= BasicKind::Int64 || k == BasicKind::Uint || k == BasicKind::Int ||
         k == BasicKind::UintPtr;
}
}  // namespace check_detail

// Fills `elems` with the types of the iteration values, none to two of them, and returns the same
// list as a tuple type. An expression that cannot be ranged over gives an empty tuple.
template <typename L, typename C>
TyId TyChecker<L, C>::range_iter_tys(const Ref& stmt, std::vector<TyId>& elems) {
  auto mk_tuple = [&] { return table.mk_ty(TyData::Tuple{table.intern_ty_list(elems)}); };
  auto range_expr = syn::expr_after(stmt, syn::GoTokenKind::KwRange);
  if (!range_expr) return mk_tuple();
  // An expression with several values, such as a map index with its comma-ok pair, is ranged over
  // by its first value.
  const TyId x = tuple_first_or_self(table, memo_node_ty(*range_expr));
  const TyId int_ty = table.mk_ty(TyData::Basic{BasicKind::Int});
  const auto [xd, xk] = table.data_of_with_cnst(x);
  // Typed integers are finished here; a typed string goes on to the underlying-type cases below.
  if (const auto* b = xd.template get_if<TyData::Basic>();
      b && check_detail::is_integer_kind(b->kind)) {
    // A typed constant ranges like its type: the loop variable is no constant.
    elems.push_back(strip_cnst(table, x));
    return mk_tuple();
  }
  // Untyped constants have no underlying type to ask, so their kind decides: `range 10` gives int,
  // and `range "ab"` gives int and int32 for the byte index and the rune. Kinds without a rule,
  // such as a float, give nothing.
  if (xd.template is<TyData::Untyped>()) {
    if (xk == cnst_byte(ConstKind::Int)) elems.push_back(int_ty);
    if (xk == cnst_byte(ConstKind::Rune))
      elems.push_back(table.mk_ty(TyData::Basic{BasicKind::Int32}));
    if (xk == cnst_byte(ConstKind::String)) {
      elems.push_back(int_ty);
      elems.push_back(table.mk_ty(TyData::Basic{BasicKind::Int32}));
    }
    return mk_tuple();
  }
  const TyId u = underlying_ty(*this, strip_cnst(table, x));
  const TyData ud = table.data_of(u);
  auto elem_of_seq = [&](const TyData& d) -> std::optional<TyId> {
    if (const auto* a = d.template get_if<TyData::Arr>()) return a->elem;
    if (const auto* s = d.template get_if<TyData::Slice>()) return s->elem;
    return std::nullopt;
  };
  if (auto e = elem_of_seq(ud)) {
    elems.push_back(int_ty);
    elems.push_back(*e);
  } else if (const auto* p = ud.template get_if<TyData::Ptr>()) {
    // One pointer level is followed, so ranging over a `*[3]string` gives int and string.
    if (auto e = elem_of_seq(table.data_of(underlying_ty(*this, p->elem)))) {
      elems.push_back(int_ty);
      elems.push_back(*e);
    }
  } else if (const auto* m = ud.template get_if<TyData::Map>()) {
    elems.push_back(m->key);
    elems.push_back(m->value);
  } else if (const auto* ch = ud.template get_if<TyData::Chan>()) {
    // A channel yields one value per iteration and has no index.
    elems.push_back(ch->elem);
  } else if (const auto* f = ud.template get_if<TyData::Func>()) {
    // A range over a function takes its types from the parameters of the yield function:
    // `func(yield func(string, int) bool)` gives string and int. A yield without parameters leaves
    // the list empty.
    const auto params = table.ty_list(table.sign(f->sign).params);
    if (!params.empty()) {
      const TyData yd = table.data_of(params[0]);
      if (const auto* y = yd.template get_if<TyData::Func>()) {
        const auto yp = table.ty_list(table.sign(y->sign).params);
        if (yp.size() == 1 || yp.size() == 2) elems.insert(elems.end(), yp.begin(), yp.end());
      }
    }
  } else if (const auto* b = ud.template get_if<TyData::Basic>()) {
    if (b->kind == BasicKind::String) {
      elems.push_back(int_ty);
      elems.push_back(table.mk_ty(TyData::Basic{BasicKind::Int32}));
    } else if (check_detail::is_integer_kind(b->kind)) {
      // A defined integer type ranges like its underlying type, giving values of itself.
      elems.push_back(strip_cnst(table, x));
    }
  }
  return mk_tuple();
}

// Writes the types by position, replacing entries already there, such as those left by a nested
// run of the same clause.
template <typename L, typename C>
void TyChecker<L, C>::assign_range_lhs(const Ref& lhs_list, std::span<const TyId> elems) {
  std::size_t i = 0;
  for (std::optional<Ref> e = lhs_list.first_child(); e; e = e->next_sibling()) {
    if (!syn::is_expr(*e)) continue;
    // More variables than values is possible in the syntax: in `for a, b := range ch` a gets the
    // element type and b the error type.
    const TyId t = i < elems.size() ? expand(elems[i]) : missing_ty();
    // The blank identifier counts as a position too, so in `for _, v := range s` the second type
    // goes to v.
    ++i;
    memos->node_tys[node_key(*e)] = t;
  }
}

}  // namespace qelvish::go_ty
