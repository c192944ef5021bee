/*
 * Turns assignments, typed variable specs, calls, composite literals and if/for conditions into
 * assignment points and passes each one to a sink. One pass over the descendants of the root
 * dispatches on node kind, and a handler per kind pairs target types with source types. Source
 * types are read from the checker's memo, so the declarations under the root must already have
 * been checked; a missing type drops the point or the position. Handlers share no state beyond the
 * checker, its type table and the sink, so each node is handled independently of the others.
 * Multi-value calls and comma-ok pairs are flattened before a point is sent.
 */
#pragma once
// Definitions of walk_assign_pts (assign_pts.hpp).

#include <string>
#include <string_view>
#include <utility>

#include <absl/container/flat_hash_map.h>

#include "go/ty/check/assign_pts.hpp"
#include "go/ty/check/expr_ops.hpp"
#include "go/ty/check/ty_conv.hpp"
#include "go/ty/rel/underlying.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ty {

namespace assign_detail {

using core::RawRef;
using K = go_lang::GoNodeKind;
using T = go_lang::GoTokenKind;

// Index, type assertion and receive expressions are typed as their comma-ok pair.
inline bool comma_ok_form(const RawRef& e) {
  return syn::is(e, K::IdxExpr) || syn::is(e, K::TyAssertExpr) || syn::is(e, K::RecvExpr);
}

// True for an empty tuple too, which tuple_elems alone can't tell from a type that is no tuple.
inline bool is_tuple(const TyTable& t, TyId ty) {
  return t.data_of(ty).is<TyData::Tuple>();
}

// Gives an empty span both for a non-tuple and for a tuple without elements. The elements are
// fetched from the table, not from the local copy `d`.
inline std::span<const TyId> tuple_elems(const TyTable& t, TyId ty) {
  const TyData d = t.data_of(ty);
  if (const auto* tu = d.get_if<TyData::Tuple>()) return t.ty_list(tu->elems);
  return {};
}

// A point carries owned nodes, while the walk itself works on borrowed references.
inline go_lang::Expr<core::RawNode> owned_expr(const RawRef& e) {
  return go_lang::Expr<core::RawNode>::from_node(e.to_owned());
}

// The binary operator inside a compound assignment token. `=` and `:=` give none, so assign() must
// deal with them before it asks here.
inline std::optional<go_lang::BinOp> compound_op(T k) {
  using go_lang::BinOp;
  switch (k) {
    case T::PlusAssign:
      return BinOp::Plus;
    case T::MinusAssign:
      return BinOp::Minus;
    case T::MultAssign:
      return BinOp::Mult;
    case T::DivAssign:
      return BinOp::Div;
    case T::ModAssign:
      return BinOp::Mod;
    case T::BitAndAssign:
      return BinOp::BitAnd;
    case T::BitOrAssign:
      return BinOp::BitOr;
    case T::BitXorAssign:
      return BinOp::BitXor;
    case T::LShiftAssign:
      return BinOp::LShift;
    case T::RShiftAssign:
      return BinOp::RShift;
    case T::BitAndNotAssign:
      return BinOp::BitAndNot;
    default:
      return std::nullopt;
  }
}

// Each handler builds its own AssignPt and moves it into the sink, so nothing carries over from
// one node to the next.
template <typename C>
class AssignWalk {
 public:
  AssignWalk(TyChecker<core::SharedLayer, C>& cx, AssignPtSink sink)
      : cx_(cx), t_(cx.table), sink_(sink) {}

  // Looks at this one node and does not descend. In `x = f(y)` the assignment and the call are
  // separate nodes, and each gives its own point when the walk reaches it.
  void node(const RawRef& n) {
    if (n.is_token()) return;
    if (syn::is(n, K::AssignStmt))
      assign(n);
    else if (syn::is(n, K::VarDecl))
      var_decl(n);
    else if (syn::is(n, K::AppExpr))
      call(n);
    else if (syn::is(n, K::CompLitExpr))
      comp_lit(n);
    else if (syn::is(n, K::IfStmt))
      cond(n, go_lang::IfStmt<RawRef>::from_node(n).cond());
    else if (syn::is(n, K::ForStmt))
      cond(n, go_lang::ForStmt<RawRef>::from_node(n).cond());
  }

 private:
  // Only a memo lookup: an expression that was never typed stays none here and is not typed on
  // demand.
  std::optional<TyId> recorded(const RawRef& e) const { return cx_.node_ty(e); }
  // For places that take exactly one value: a comma-ok expression is recorded as a pair, but here
  // only its value counts.
  TyId single(const RawRef& e, TyId ty) const {
    return comma_ok_form(e) ? tuple_first_or_self(t_, ty) : ty;
  }

  // One right-hand expression whose type is a non-empty tuple stands for its values.
  void expand_single_rhs(AssignPt& pt, const std::vector<RawRef>& rhs) {
    if (rhs.size() != 1 || pt.rhs_tys.empty()) return;
    const auto elems = tuple_elems(t_, pt.rhs_tys[0]);
    if (elems.empty()) return;
    if (comma_ok_form(rhs[0])) {
      // The number of targets decides whether the ok value is used. `v = m[k]` has one target, so
      // n = min(2, 1) = 1 and only the value type stays; `v, ok = m[k]` keeps both. Without
      // targets the value alone is kept.
      const std::size_t n = std::min(elems.size(), std::max<std::size_t>(pt.lhs_tys.size(), 1));
      pt.rhs_tys.assign(elems.begin(), elems.begin() + static_cast<std::ptrdiff_t>(n));
    } else {
      // A call keeps all its results even when their number differs from the targets, so the sink
      // can see the mismatch.
      pt.rhs_tys.assign(elems.begin(), elems.end());
    }
  }

  // Keeps the expressions in source order and skips other children, so indices match value
  // positions. A missing list gives an empty vector.
  static std::vector<RawRef> exprs_of(const std::optional<RawRef>& list) {
    std::vector<RawRef> out;
    if (!list) return out;
    for (auto c = list->first_child(); c; c = c->next_sibling())
      if (syn::is_expr(*c)) out.push_back(*c);
    return out;
  }

  void assign(const RawRef& n) {
    auto op = syn::assign_op_token(n);
    if (!op) return;
    const auto op_kind = static_cast<T>(op->kind().kind);
    const std::vector<RawRef> rhs = exprs_of(syn::assign_side(n, true));
    const std::vector<RawRef> lhs = exprs_of(syn::assign_side(n, false));
    AssignPt pt{{}, {}, {}, {}, n.to_owned(), false};
    for (const RawRef& e : rhs) {
      auto ty = recorded(e);
      if (!ty) return;  // not typed (broken code): no point
      pt.rhs_tys.push_back(*ty);
    }
    if (op_kind == T::Assign) {
      // An untyped target only leaves its own position unchecked, while an untyped source above
      // drops the whole point.
      for (const RawRef& e : lhs) pt.lhs_tys.push_back(recorded(e));
    } else if (op_kind == T::VarDclAssign) {
      for (const RawRef& e : lhs) {
        if (syn::is(e, K::IdExpr)) {
          auto tok = syn::id_token(e);
          // A plain name without an interned reference gets an empty target. The placeholder must
          // still be pushed, or later targets would shift against their sources.
          if (!tok || !cx_.resolution.interned_ref_of_node(*tok)) {
            pt.lhs_tys.push_back(std::nullopt);
            continue;
          }
        }
        pt.lhs_tys.push_back(recorded(e));
      }
    } else if (auto bop = compound_op(op_kind)) {
      // Every target type is needed here, because it is also the left operand of the operation;
      // the loop below dereferences it without a check.
      for (const RawRef& e : lhs) {
        auto ty = recorded(e);
        if (!ty) return;
        pt.lhs_tys.push_back(ty);
      }
      if (pt.rhs_tys.size() > pt.lhs_tys.size()) return;  // x += 1, 2: no point
      // The source of `x += y` is the type of `x + y`, not that of `y`, and it is checked against
      // the type of `x`. A tuple operand counts as its first element. The size test above keeps
      // lhs_tys[i] in range.
      for (std::size_t i = 0; i < pt.rhs_tys.size(); ++i) {
        const auto elems = tuple_elems(t_, pt.rhs_tys[i]);
        const TyId src = elems.empty() ? pt.rhs_tys[i] : elems[0];
        pt.rhs_tys[i] = bin_op_ty(cx_, *bop, *pt.lhs_tys[i], src);
      }
    } else {
      return;
    }
    for (const RawRef& e : lhs) pt.lhs.push_back(e.to_owned());
    for (const RawRef& e : rhs) pt.rhs.push_back(owned_expr(e));
    // Compound assignments are left out, since their source types were already reduced to one
    // result per position.
    if (op_kind == T::Assign || op_kind == T::VarDclAssign) expand_single_rhs(pt, rhs);
    sink_(std::move(pt));
  }

  void var_decl(const RawRef& decl) {
    for (auto spec = decl.first_child(); spec; spec = spec->next_sibling()) {
      if (!syn::is(*spec, K::VarSpec)) continue;
      const std::vector<RawRef> values = exprs_of(syn::child(*spec, K::ExprList));
      auto ty_node = syn::type_child(*spec);
      // Without a written type the names take the types of their values, so there is nothing to
      // check.
      if (values.empty() || !ty_node) continue;
      const TyId ty = cx_.ty_from_node(ty_node);
      AssignPt pt{{}, {}, {}, {}, spec->to_owned(), false};
      if (auto ids = syn::child(*spec, K::IdList))
        for (auto id = ids->first_child(); id; id = id->next_sibling())
          if (syn::is_tok(*id, T::Id)) {
            pt.lhs.push_back(id->to_owned());
            // One type serves all names: `var a, b int = 1, 2` gives the targets int, int.
            pt.lhs_tys.push_back(ty);
          }
      for (const RawRef& v : values) {
        auto vt = recorded(v);
        if (!vt) return;  // this spec and the later ones of the declaration yield nothing
        pt.rhs.push_back(owned_expr(v));
        pt.rhs_tys.push_back(*vt);
      }
      expand_single_rhs(pt, values);
      sink_(std::move(pt));
    }
  }

  // These builtins don't follow an ordinary parameter list; make and new, for instance, take a
  // type as first argument. The package path is tested as well as the name, so a user's own
  // function called `append` is still checked.
  bool is_builtin_alloc(const RawRef& callee) const {
    if (!syn::is(callee, K::IdExpr)) return false;
    auto tok = syn::id_token(callee);
    if (!tok) return false;
    const DeclRef* r = cx_.resolution.interned_ref_of_node(*tok);
    const auto* f = r ? r->template get_if<DeclRef::Func>() : nullptr;
    if (!f) return false;
    const auto& in = cx_.resolution.interner;
    if (in.get(f->pid.path) != "builtin") return false;
    const std::string_view name = in.get(f->name);
    return name == "append" || name == "make" || name == "new";
  }

  void call(const RawRef& n) {
    auto callee = syn::expr_child(n);
    if (!callee || is_builtin_alloc(*callee)) return;
    auto ct = cx_.callee_ty(*callee);
    if (!ct) return;
    TyId u = underlying_ty(cx_, *ct);
    // A callee such as `m[k]` in `m[k](x)` is recorded as a comma-ok pair, so the function type is
    // its first element.
    if (const auto elems = tuple_elems(t_, u); !elems.empty()) u = elems[0];
    const TyData ud = t_.data_of(u);
    const auto* fn = ud.get_if<TyData::Func>();
    if (!fn) return;
    std::vector<TyId> fixed(t_.ty_list(t_.sign(fn->sign).params).begin(),
                            t_.ty_list(t_.sign(fn->sign).params).end());
    // For `func(a int, b ...string)`, fixed becomes [int] and variadic becomes string. Each
    // argument past the fixed ones is then matched against string.
    std::optional<TyId> variadic;
    if (!fixed.empty()) {
      const TyData last = t_.data_of(fixed.back());
      if (const auto* s = last.get_if<TyData::Slice>(); s && s->variadic) {
        variadic = s->elem;
        fixed.pop_back();
      }
    }
    const std::vector<RawRef> args = exprs_of(syn::child(n, K::ExprList));
    struct Arg {
      std::optional<TyId> ty;
      RawRef expr;
    };
    std::vector<Arg> pairs;
    for (const RawRef& a : args) {
      auto ty = recorded(a);
      // An empty pair carries no value type, so the argument counts as untyped.
      if (ty && comma_ok_form(a) && is_tuple(t_, *ty) && tuple_elems(t_, *ty).empty()) ty.reset();
      pairs.push_back(Arg{ty ? std::optional<TyId>(single(a, *ty)) : std::nullopt, a});
    }
    // In `f(g())` the results of g become the arguments one by one, while pt.rhs keeps the single
    // call as written. If g returns nothing, no arguments remain.
    if (args.size() == 1 && syn::is(args[0], K::AppExpr) &&
        !go_lang::followed_by_rest_args(args[0]) && pairs[0].ty && is_tuple(t_, *pairs[0].ty)) {
      const auto elems = tuple_elems(t_, *pairs[0].ty);
      std::vector<Arg> spread;
      for (TyId e : elems) spread.push_back(Arg{e, args[0]});
      pairs = std::move(spread);
    }
    AssignPt pt{{}, {}, {}, {}, n.to_owned(), false};
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      std::optional<TyId> target;
      if (i < fixed.size()) {
        target = fixed[i];
      } else if (variadic) {
        // In `f(1, s...)` the slice is passed whole, so its target is the variadic slice type and
        // not the element type.
        target = go_lang::followed_by_rest_args(pairs[i].expr)
                     ? t_.mk_ty(TyData::Slice{true, *variadic})
                     : *variadic;
      } else {
        // Arguments beyond the parameters of a non-variadic function have no target and add no
        // types, though pt.rhs still lists them.
        break;
      }
      // Skipping before either push keeps the two type lists parallel.
      if (!pairs[i].ty) continue;
      pt.lhs_tys.push_back(target);
      pt.rhs_tys.push_back(*pairs[i].ty);
    }
    // With too few arguments, the remaining parameters become targets without a source: `f(1)`
    // against three fixed parameters gives three targets and one source type, which exposes the
    // shortage.
    for (std::size_t i = pt.lhs_tys.size(); i < fixed.size(); ++i) pt.lhs_tys.push_back(fixed[i]);
    for (const RawRef& a : args) pt.rhs.push_back(owned_expr(a));
    sink_(std::move(pt));
  }

  // Builds the point of one element, with one target and one source. `lhs` is the field name in a
  // keyed struct element and none elsewhere.
  void elem_pt(const RawRef& elem, std::optional<RawRef> lhs, TyId target, const RawRef& value,
               TyId value_ty) {
    AssignPt pt{{}, {}, {}, {}, elem.to_owned(), false};
    if (lhs) pt.lhs.push_back(lhs->to_owned());
    pt.lhs_tys.push_back(target);
    pt.rhs.push_back(owned_expr(value));
    pt.rhs_tys.push_back(single(value, value_ty));
    pt.implicit_addr = syn::is(value, K::CompLitExpr) || syn::is(value, K::CompLitValueExpr);
    sink_(std::move(pt));
  }

  void comp_lit(const RawRef& n) {
    auto ty_node = syn::type_child(n);
    auto value = syn::child(n, K::CompLitValueExpr);
    if (!ty_node || !value) return;
    const TyId u = underlying_ty(cx_, cx_.ty_from_node(ty_node));
    const TyData ud = t_.data_of(u);
    std::optional<TyId> elem, key, val;
    // Fields are kept twice: in declaration order for positional elements, and by name for keyed
    // ones.
    std::vector<std::pair<std::string_view, TyId>> fields;
    absl::flat_hash_map<std::string_view, TyId> by_name;
    bool is_struct = false;
    if (const auto* a = ud.get_if<TyData::Arr>()) {
      elem = a->elem;
    } else if (const auto* s = ud.get_if<TyData::Slice>()) {
      elem = s->elem;
    } else if (const auto* m = ud.get_if<TyData::Map>()) {
      key = m->key;
      val = m->value;
    } else if (const auto* st = ud.get_if<TyData::Struct>()) {
      is_struct = true;
      for (FieldId f : t_.field_list(st->fields)) {
        const FieldView fv = t_.field_of(f);
        fields.emplace_back(fv.name, fv.ty);
        by_name[fv.name] = fv.ty;
      }
    }
    std::size_t p = 0;
    for (auto el = value->first_child(); el; el = el->next_sibling()) {
      if (!syn::is(*el, K::KeyedElement)) continue;
      // Counted before the tests that may skip an element, so one that can't be typed does not
      // shift the fields of those after it.
      const std::size_t pos = p++;
      std::optional<RawRef> first, second;
      for (auto c = el->first_child(); c; c = c->next_sibling()) {
        if (!syn::is_expr(*c)) continue;
        if (!first)
          first = c;
        else if (!second)
          second = c;
      }
      // A lone expression is the element's value; with two, the first is the key and the second
      // the value.
      if (!first) continue;
      if (second) {
        if (key) {
          auto kt = recorded(*first);
          auto vt = recorded(*second);
          // A map element gives two points, key then value, or neither when one of them is
          // untyped.
          if (!kt || !vt) continue;
          elem_pt(*el, std::nullopt, *key, *first, *kt);
          elem_pt(*el, std::nullopt, *val, *second, *vt);
        } else if (is_struct && !fields.empty() && syn::is(*first, K::IdExpr)) {
          const auto text = first->text();
          auto it = by_name.find(std::string_view(text));
          auto vt = recorded(*second);
          // A key that names no field of the struct yields no point.
          if (it == by_name.end() || !vt) continue;
          elem_pt(*el, *first, it->second, *second, *vt);
        }
        continue;
      }
      auto vt = recorded(*first);
      if (!vt) continue;
      if (is_struct) {
        // In `T{1, "a"}` the first element is matched with fields[0] and the second with
        // fields[1]. Elements beyond the last field yield no point.
        if (pos < fields.size()) elem_pt(*el, std::nullopt, fields[pos].second, *first, *vt);
      } else if (elem) {
        elem_pt(*el, std::nullopt, *elem, *first, *vt);
      }
    }
  }

  // A template because the if and for conditions come as optionals of whatever type their typed
  // node returns; only node() is needed. A `for` without a condition yields no point.
  template <typename E>
  void cond(const RawRef& stmt, const std::optional<E>& c) {
    if (!c) return;
    const RawRef e = c->node();
    auto ty = recorded(e);
    if (!ty) return;
    AssignPt pt{{}, {}, {}, {}, stmt.to_owned(), false};
    const TyId v = single(e, *ty);
    // Any boolean type is a condition, a named one too (type flag bool): its value then stands
    // for itself; everything else must be assignable to bool.
    const TyId plain = strip_cnst(t_, v);
    const TyData u = t_.data_of(strip_cnst(t_, underlying_ty(cx_, plain)));
    const auto* b = u.template get_if<TyData::Basic>();
    const bool boolean =
        b && b->kind == BasicKind::Bool && !t_.data_of(plain).is<TyData::Untyped>();
    // With `type flag bool`, a flag value gets flag as its target. An int, or a boolean that is
    // still untyped, gets bool.
    pt.lhs_tys.push_back(boolean ? plain : t_.mk_ty(TyData::Basic{BasicKind::Bool}));
    pt.rhs.push_back(owned_expr(e));
    pt.rhs_tys.push_back(v);
    sink_(std::move(pt));
  }

  TyChecker<core::SharedLayer, C>& cx_;
  TyTable& t_;
  AssignPtSink sink_;
};

}  // namespace assign_detail

// The checker must have typed the nodes below `root` beforehand. Points are sent during the walk,
// in the order it reaches their nodes.
template <typename C>
void walk_assign_pts(TyChecker<core::SharedLayer, C>& cx, const core::RawNode& root,
                     AssignPtSink sink) {
  assign_detail::AssignWalk<C> w(cx, sink);
  core::Descendants<core::RawRef> d{core::RawRef(root)};
  while (auto n = d.next()) w.node(*n);
}

}  // namespace qelvish::go_ty
