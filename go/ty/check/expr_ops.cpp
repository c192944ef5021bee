#include "go/ty/check/expr_ops.hpp"

#include <algorithm>
#include <string>

#include <absl/container/inlined_vector.h>

#include "go/ty/rel/alias.hpp"
#include "go/ty/rel/eq.hpp"
#include "go/ty/rel/ty_set.hpp"
#include "go/ty/rel/ty_vars.hpp"
#include "go/ty/rel/underlying.hpp"
#include "go/ty/ty/visit.hpp"

namespace qelvish::go_ty {

namespace {

using go_lang::BinOp;

// Chains of pointers and type-set nesting longer than this are not followed (type T *T is one).
constexpr int kMaxChain = 64;

bool basic_like(TyCtx& cx, TyId ty, int depth, absl::InlinedVector<TyId, 8>& path) {
  if (depth > kMaxChain) return false;
  TyTable& t = cx.table;
  const TyId u = strip_cnst(t, underlying_ty(cx, ty));
  if (std::find(path.begin(), path.end(), u) != path.end()) return false;
  const TyData d = t.data_of(u);
  switch (d.kind()) {
    case TyKind::Basic:
      return true;
    case TyKind::Tilde:
      return basic_like(cx, d.as<TyData::Tilde>().ty, depth + 1, path);
    case TyKind::Intfc:
    case TyKind::Union: {
      const bool any_of = d.kind() == TyKind::Intfc;
      const TyList l = any_of ? d.as<TyData::Intfc>().embedded : d.as<TyData::Union>().terms;
      if (any_of && l.empty()) return false;
      // The walk interns (underlying types of instances), so the list is copied out first.
      const auto span = t.ty_list(l);
      const std::vector<TyId> items(span.begin(), span.end());
      path.push_back(u);
      bool result = !any_of;
      for (TyId e : items) {
        const bool r = basic_like(cx, e, depth + 1, path);
        if (any_of && r) {
          result = true;
          break;
        }
        if (!any_of && !r) {
          result = false;
          break;
        }
      }
      path.pop_back();
      return result;
    }
    default:
      return false;
  }
}

bool is_shift(BinOp op) {
  return op == BinOp::LShift || op == BinOp::RShift;
}

}  // namespace

TyId missing_ty(TyTable& t) {
  return t.mk_ty(TyData::Err{""});
}

TyId untyped_ty(TyTable& t, ConstKind k) {
  return t.mk_ty(TyData::Untyped{}, k);
}

TyId untyped_value_ty(TyTable& t, ConstKind k) {
  return t.mk_ty(TyData::Untyped{cnst_byte(k)});
}

TyId comma_ok_ty(TyTable& t, TyId v) {
  return t.mk_ty(TyData::Tuple{t.intern_ty_pair(v, untyped_value_ty(t, ConstKind::Bool))});
}

std::optional<TyId> default_ty_of_kind(TyTable& t, std::uint8_t cnst) {
  switch (cnst) {
    case cnst_byte(ConstKind::String):
      return t.mk_ty(TyData::Basic{BasicKind::String});
    case cnst_byte(ConstKind::Bool):
      return t.mk_ty(TyData::Basic{BasicKind::Bool});
    case cnst_byte(ConstKind::Int):
      return t.mk_ty(TyData::Basic{BasicKind::Int});
    case cnst_byte(ConstKind::Rune):
      return t.mk_ty(TyData::Basic{BasicKind::Int32});
    case cnst_byte(ConstKind::Float):
      return t.mk_ty(TyData::Basic{BasicKind::Float64});
    case cnst_byte(ConstKind::Complex):
      return t.mk_ty(TyData::Basic{BasicKind::Complex128});
    default:
      return std::nullopt;
  }
}

bool is_basic_like(TyCtx& cx, TyId ty) {
  absl::InlinedVector<TyId, 8> path;
  return basic_like(cx, ty, 0, path);
}

TyId bin_op_ty(TyCtx& cx, BinOp op, TyId l, TyId r) {
  TyTable& t = cx.table;
  const bool both_const = t.rec(l).kind == TyKind::Cnst && t.rec(r).kind == TyKind::Cnst;
  if (op >= BinOp::Eq && op <= BinOp::Gte)
    return both_const ? untyped_ty(t, ConstKind::Bool) : untyped_value_ty(t, ConstKind::Bool);
  const std::uint8_t ukl = untyped_kind_of(t, l), ukr = untyped_kind_of(t, r);
  if (op == BinOp::LogicOr || op == BinOp::LogicAnd) {
    // The operands' boolean type: a typed operand's, else an untyped boolean.
    if (ukl == kNoConst) return both_const ? l : strip_cnst(t, l);
    if (ukr == kNoConst) return both_const ? r : strip_cnst(t, r);
    return both_const ? untyped_ty(t, ConstKind::Bool) : untyped_value_ty(t, ConstKind::Bool);
  }
  const bool shift = is_shift(op);
  if (shift) {
    if (both_const) return l;
    // An untyped constant shifted by a variable amount is an untyped value: it takes the type
    // it would have in its place without the shift.
    if (ukl != kNoConst && numeric_rank(ukl) > 0)
      return untyped_value_ty(t, static_cast<ConstKind>(ukl));
  }
  const TyId ul = underlying_ty(cx, l);
  const TyId ur = underlying_ty(cx, r);
  const TyData dl = t.data_of(ul);
  const TyData dr = t.data_of(ur);
  // A shift has the type of its left operand wherever the rules below would take the right.
  const TyId right = shift ? l : r;
  if (ukl != kNoConst) {
    if (ukr != kNoConst) {
      // Mixed untyped numbers take the larger kind ('a' + 1 is a rune, 1.5 + 'a' a float); an
      // untyped value that is no constant keeps the whole expression non-constant.
      const std::uint8_t k = numeric_rank(ukr) > numeric_rank(ukl) ? ukr : ukl;
      if (both_const) return k == ukl ? l : untyped_ty(t, static_cast<ConstKind>(k));
      return untyped_value_ty(t, static_cast<ConstKind>(k));
    }
    if (!is_basic_like(cx, r)) return missing_ty(t);
    return both_const ? right : strip_cnst(t, right);
  }
  if (ukr != kNoConst) {
    if (!is_basic_like(cx, l)) return missing_ty(t);
    return both_const ? l : strip_cnst(t, l);
  }
  if (dl.is<TyData::Err>()) return strip_cnst(t, right);
  if (dr.is<TyData::Err>()) return strip_cnst(t, l);
  if (!is_basic_like(cx, l) || !is_basic_like(cx, r)) return missing_ty(t);
  return both_const ? right : strip_cnst(t, right);
}

std::optional<SignId> callable_sign(TyCtx& cx, TyId ty) {
  for (int i = 0; i < kMaxChain; ++i) {
    const TyData d = cx.table.data_of(underlying_ty(cx, ty));
    if (const auto* p = d.get_if<TyData::Ptr>()) {
      ty = p->elem;
      continue;
    }
    if (const auto* f = d.get_if<TyData::Func>()) return f->sign;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<TyId> index_elem_ty(TyCtx& cx, TyId ty, bool assign_lhs) {
  TyTable& t = cx.table;
  for (int i = 0; i < kMaxChain; ++i) {
    auto [d, k] = t.data_of_with_cnst(underlying_ty(cx, ty));
    switch (d.kind()) {
      case TyKind::Arr:
        return d.as<TyData::Arr>().elem;
      case TyKind::Slice:
        return d.as<TyData::Slice>().elem;
      case TyKind::Ptr:
        ty = d.as<TyData::Ptr>().elem;
        continue;
      case TyKind::Map: {
        const TyId v = d.as<TyData::Map>().value;
        return assign_lhs ? v : comma_ok_ty(t, v);
      }
      case TyKind::Basic:
        if (d.as<TyData::Basic>().kind != BasicKind::String) return std::nullopt;
        return t.mk_ty(TyData::Basic{BasicKind::Uint8});
      case TyKind::Untyped:
        if (k != cnst_byte(ConstKind::String)) return std::nullopt;
        return t.mk_ty(TyData::Basic{BasicKind::Uint8});
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<TyId> slice_result_ty(TyCtx& cx, TyId ty) {
  TyTable& t = cx.table;
  const TyId base = deref_ptr_or_self(t, ty);
  auto [d, k] = t.data_of_with_cnst(underlying_ty(cx, base));
  switch (d.kind()) {
    case TyKind::Arr:
      return t.mk_ty(TyData::Slice{false, d.as<TyData::Arr>().elem});
    // Slicing a slice or a typed string keeps the operand's own (possibly named) type.
    case TyKind::Slice:
      return strip_cnst(t, base);
    case TyKind::Basic:
      if (d.as<TyData::Basic>().kind != BasicKind::String) return std::nullopt;
      return strip_cnst(t, base);
    case TyKind::Untyped:
      if (k != cnst_byte(ConstKind::String)) return std::nullopt;
      return t.mk_ty(TyData::Basic{BasicKind::String});
    default:
      return std::nullopt;
  }
}

std::optional<TyId> builtin_result_ty(TyCtx& cx, std::string_view name,
                                      std::span<const TyId> args) {
  if (name.size() < 3 || name.size() > 7) return std::nullopt;
  TyTable& t = cx.table;
  auto basic = [&](BasicKind k) { return t.mk_ty(TyData::Basic{k}); };
  if (name == "new" || name == "make") {
    if (args.empty()) return std::nullopt;
    const TyData d = t.data_of(args[0]);
    const auto* c = d.get_if<TyData::TyConst>();
    if (!c) return std::nullopt;
    return name == "make" ? c->ty : t.mk_ty(TyData::Ptr{c->ty});
  }
  if (name == "min" || name == "max") {
    if (args.empty()) return std::nullopt;
    std::uint8_t widest = cnst_byte(ConstKind::Int);
    for (TyId a : args) {
      auto [d, k] = t.data_of_with_cnst(a);
      const bool real_number =
          d.is<TyData::Untyped>() && numeric_rank(k) > 0 && k != cnst_byte(ConstKind::Complex);
      // The first operand that is no untyped number decides the type (min(x, 1) is x's type).
      if (!real_number) return a;
      if (numeric_rank(k) > numeric_rank(widest)) widest = k;
    }
    return untyped_ty(t, static_cast<ConstKind>(widest));
  }
  auto untyped_number = [](const TyData& d, std::uint8_t k) {
    return d.is<TyData::Untyped>() && numeric_rank(k) > 0;
  };
  if (name == "real" || name == "imag") {
    if (args.empty()) return std::nullopt;
    const TyId u = underlying_ty(cx, args[0]);
    auto [d, k] = t.data_of_with_cnst(u);
    if (const auto* b = d.get_if<TyData::Basic>()) {
      if (b->kind == BasicKind::Complex64) return basic(BasicKind::Float32);
      if (b->kind == BasicKind::Complex128) return basic(BasicKind::Float64);
      return std::nullopt;
    }
    if (untyped_number(d, k)) return t.with_cnst_kind(u, cnst_byte(ConstKind::Float));
    return std::nullopt;
  }
  if (name == "append") {
    if (args.empty()) return std::nullopt;
    if (!t.data_of(underlying_ty(cx, args[0])).is<TyData::Slice>()) return std::nullopt;
    return args[0];
  }
  if (name == "complex") {
    if (args.empty()) return std::nullopt;
    auto [d, k] = t.data_of_with_cnst(underlying_ty(cx, args[0]));
    auto complex_of = [&](const TyData& fd) -> std::optional<TyId> {
      const auto* b = fd.get_if<TyData::Basic>();
      if (!b) return std::nullopt;
      if (b->kind == BasicKind::Float32) return basic(BasicKind::Complex64);
      if (b->kind == BasicKind::Float64) return basic(BasicKind::Complex128);
      return std::nullopt;
    };
    if (d.is<TyData::Basic>()) return complex_of(d);
    if (!untyped_number(d, k)) return std::nullopt;
    if (args.size() > 1)
      if (auto c = complex_of(t.data_of(underlying_ty(cx, args[1])))) return c;
    return untyped_ty(t, ConstKind::Complex);
  }
  return std::nullopt;
}

namespace {

// The core type of a constraint, as inference uses it: the one underlying type that every type
// of its type set has, whether a term admits more than that type itself (~T), and whether the
// set holds exactly one type. None for a constraint without specific types (any, comparable,
// interfaces of methods only) and for type sets whose types differ in their underlying types.
struct CoreTerm {
  TyId ty;
  bool tilde = false;
  bool single = false;
};

std::optional<CoreTerm> core_term(TyCtx& cx, TyId c) {
  TyTable& t = cx.table;
  const TySet set = ty_set_of(cx, c);
  std::vector<TyId> terms;
  if (set.kind == TySetKind::Terms) {
    terms = set.terms;
  } else if (set.kind == TySetKind::Single) {
    // A constraint that is no interface (the implicit interface{ T } of [P T]).
    const TyData d = t.data_of(expand_aliases_fresh(cx, c));
    if (d.is<TyData::Intfc>() || d.is<TyData::Union>()) return std::nullopt;
    terms.push_back(c);
  }
  if (terms.empty()) return std::nullopt;
  std::optional<CoreTerm> core;
  for (TyId term : terms) {
    bool tilde = false;
    TyId ty = term;
    const TyData d = t.data_of(term);
    if (const auto* tl = d.get_if<TyData::Tilde>()) {
      tilde = true;
      ty = tl->ty;
    }
    const TyId u = strip_cnst(t, underlying_ty(cx, expand_aliases_fresh(cx, ty)));
    if (!core) {
      core = CoreTerm{tilde ? u : ty, tilde, terms.size() == 1};
      continue;
    }
    if (strip_cnst(t, underlying_ty(cx, core->ty)) != u) return std::nullopt;
    core->tilde = core->tilde || tilde;
  }
  if (core && core->tilde) core->ty = strip_cnst(t, underlying_ty(cx, core->ty));
  return core;
}

}  // namespace

std::vector<TyId> infer_ty_args(TyCtx& cx, SignId sign_id, std::span<const InferArg> args) {
  TyTable& t = cx.table;
  const Sign sign = t.sign(sign_id);
  const auto tparam_ids = t.param_list(sign.tparams);
  if (tparam_ids.empty()) return {};

  struct TParam {
    std::string name;
    std::optional<TyId> constraint;
  };
  std::vector<TParam> tparams;
  tparams.reserve(tparam_ids.size());
  for (ParamId pid : tparam_ids) {
    const Param& p = t.param(pid);
    tparams.push_back({std::string(t.str(p.name)), p.constraint()});
  }
  const auto param_span = t.ty_list(sign.params);
  std::vector<TyId> params(param_span.begin(), param_span.end());
  std::optional<TyId> tail;
  if (!params.empty()) {
    const TyData last = t.data_of(params.back());
    if (const auto* s = last.get_if<TyData::Slice>(); s && s->variadic) {
      tail = s->elem;
      params.pop_back();
    }
  }

  TyEqState st(cx);
  for (const TParam& p : tparams)
    if (!st.vars.index_of(p.name)) st.vars.insert(p.name);

  // The parameter type of argument i, and whether it comes from the variadic tail.
  auto param_of = [&](std::size_t i) -> std::optional<std::pair<TyId, bool>> {
    if (i < params.size()) return std::pair{params[i], false};
    if (tail) return std::pair{*tail, true};
    return std::nullopt;
  };

  // Argument pass.
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto p = param_of(i);
    if (!p) break;
    const InferArg& a = args[i];
    const TyData d = t.data_of(a.ty);
    if (d.is<TyData::Nil>() || d.is<TyData::Untyped>()) continue;
    if (const auto* f = d.get_if<TyData::Func>()) {
      const Sign fs = t.sign(f->sign);
      const std::size_t nfparams = fs.tparams.size();
      if (nfparams > 0) {
        // A generic function passed as a value: its own type parameters become fresh variables,
        // so that they never meet the callee's of the same name.
        std::vector<TyId> fresh;
        fresh.reserve(nfparams);
        for (std::size_t j = 0; j < nfparams; ++j) {
          std::string name = "#tv" + std::to_string(i) + "-" + std::to_string(j);
          if (!st.vars.index_of(name)) st.vars.insert(name);
          fresh.push_back(t.mk_ty(TyData::TyVar{name}));
        }
        const TyList fl = t.intern_ty_list(fresh);
        const SignId inst = instantiate_sign(t, fs, fl);
        ty_eq(st, p->first, t.mk_ty(TyData::Func{inst}));
        continue;
      }
    }
    if (p->second && a.spread) {
      if (const auto* s = d.get_if<TyData::Slice>()) ty_eq(st, p->first, s->elem);
      continue;
    }
    ty_eq(st, p->first, a.ty);
  }

  // Constraint pass: a constraint with a core type unifies with what its parameter is bound to
  // (binding the parameters inside it, as ~[]E does E), and decides an unbound parameter when it
  // admits exactly one type. A parameter is never bound to its constraint interface.
  for (const TParam& p : tparams) {
    if (!p.constraint) continue;
    auto core = core_term(cx, *p.constraint);
    if (!core) continue;
    const TyId v = t.mk_ty(TyData::TyVar{p.name});
    if (ty_var_is_bound(st, p.name) || (core->single && !core->tilde)) ty_eq(st, v, core->ty);
  }

  // Default pass: untyped arguments give a parameter still unbound the default type of the
  // largest kind among them (1 and 2.5 together give float64).
  std::vector<std::pair<std::string, std::uint8_t>> defaults;
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto p = param_of(i);
    if (!p) break;
    const TyData pd = t.data_of(p->first);
    const auto* tv = pd.get_if<TyData::TyVar>();
    if (!tv) continue;
    const std::uint8_t k = untyped_kind_of(t, args[i].ty);
    if (k == kNoConst) continue;
    auto it = std::find_if(defaults.begin(), defaults.end(),
                           [&](const auto& d) { return d.first == tv->name; });
    if (it == defaults.end())
      defaults.emplace_back(std::string(tv->name), k);
    else if (numeric_rank(k) > numeric_rank(it->second))
      it->second = k;
  }
  for (const auto& [name, k] : defaults) {
    if (ty_var_is_bound(st, name)) continue;
    if (auto def = default_ty_of_kind(t, k)) ty_eq(st, t.mk_ty(TyData::TyVar{name}), *def);
  }

  std::vector<TyId> out;
  out.reserve(tparams.size());
  for (const TParam& p : tparams) {
    TyVarVisiting visiting;
    out.push_back(resolve_ty_var(st, p.name, visiting));
  }
  return out;
}

}  // namespace qelvish::go_ty
