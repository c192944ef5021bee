/*
 * Computes which types a constraint admits and whether a type is comparable, and tests a type
 * against a constraint. TySetCalc walks a type recursively through declarations, fields and
 * embedded elements, keeping results in a memo that lasts for one ty_set_of call. Interfaces
 * gather one term set per restricting element and hand them to intersect_ty_sets. satisfies_ty_set
 * then compares two finished summaries, and looks at underlying types for ~ terms. Terms are
 * compared by id, so aliases have to be expanded before a term is stored or compared.
 */
#include "go/ty/rel/ty_set.hpp"

#include <algorithm>

#include <absl/container/flat_hash_map.h>

#include "go/ty/rel/alias.hpp"
#include "go/ty/rel/generic.hpp"
#include "go/ty/rel/underlying.hpp"
#include "go/ty/ty/limits.hpp"

namespace qelvish::go_ty {

namespace {

using Terms = std::vector<TyId>;  // ascending, no duplicates

// Inserts at the sorted position and drops duplicates; has_term's binary search depends on this
// order.
void add_term(Terms& s, TyId t) {
  auto it = std::lower_bound(s.begin(), s.end(), t);
  if (it == s.end() || *it != t) s.insert(it, t);
}

bool has_term(const Terms& s, TyId t) {
  return std::binary_search(s.begin(), s.end(), t);
}

class TySetCalc {
 public:
  explicit TySetCalc(TyCtx& cx) : cx_(cx), t_(cx.table) {}

  // The entry of `ty`, computed into the memo; `scope` is the type-parameter list of the
  // declaration whose body is examined.
  TySet compute(TyId ty, std::optional<RecList> scope) {
    // This also finds the provisional entry stored below, which is what ends a recursion through
    // the same id.
    if (auto it = memo_.find(ty); it != memo_.end()) return it->second;
    // Seen again while computing: a comparable single type at the point of recursion.
    memo_.insert_or_assign(ty, TySet{TySetKind::Single, {}, true});
    TySet r;
    // The memo cannot stop a chain of ever new instances, since each has its own id; the depth
    // limit does, and the type at the limit counts as not comparable.
    if (depth_ >= kMaxTyDepth) {
      r = TySet{TySetKind::Single, {}, false};
    } else {
      ++depth_;
      r = compute_new(ty, scope);
      --depth_;
    }
    // Replaces the provisional entry, so later lookups see the computed result.
    memo_.insert_or_assign(ty, r);
    return r;
  }

 private:
  TySet single(bool comparable) { return TySet{TySetKind::Single, {}, comparable}; }

  TySet compute_new(TyId ty, std::optional<RecList> scope) {
    TyId e = expand_aliases_fresh(cx_, ty);
    TyData d = t_.data_of(e);
    switch (d.kind()) {
      case TyKind::Named:
      case TyKind::Local: {
        auto g = generic_decl_of_named(cx_, e);
        if (!g) {
          // A type parameter is comparable when its constraint admits only comparable types
          // (comparable itself, or terms that all are); one constrained by any is not.
          if (const auto* l = d.get_if<TyData::Local>())
            if (auto c = cx_.underlying_of_local(l->file, l->node))
              return single(compute(*c, scope).comparable);
          // A name without a declaration counts as comparable, so it does not fail the
          // comparability test of a constraint.
          return single(true);
        }
        const GenericDecl decl = t_.generic(*g);
        // The scope switches to the declaration's own parameters, because the type variables in
        // its body are names from that list.
        return compute(decl.body, decl.tparams);
      }
      case TyKind::Basic:
        // comparable restricts to comparable types and names no specific type.
        if (d.as<TyData::Basic>().kind == BasicKind::Comparable)
          return TySet{TySetKind::Any, {}, true};
        return single(true);
      // The element is not examined, so type T struct{ next *T } ends here without coming back to
      // T.
      case TyKind::Ptr:
      case TyKind::Chan:
        return single(true);
      case TyKind::Struct: {
        auto ids = t_.field_list(d.as<TyData::Struct>().fields);
        // The ids are copied out first because computing a field's type can add entries to the
        // same table.
        std::vector<FieldId> fids(ids.begin(), ids.end());
        for (FieldId f : fids) {
          TySet fs = compute(t_.field(f).ty, scope);
          if (fs.kind != TySetKind::Single || !fs.comparable) return single(false);
        }
        return single(true);
      }
      case TyKind::Arr: {
        TySet es = compute(d.as<TyData::Arr>().elem, scope);
        return single(es.kind == TySetKind::Single && es.comparable);
      }
      case TyKind::Inst: {
        const TyData::Inst in = d.as<TyData::Inst>();
        auto r = instantiate_inst(cx_, in.base, in.args);
        // An instance that cannot be instantiated is treated like a missing declaration: a
        // comparable single.
        if (!r) return single(true);
        return compute(*r, std::nullopt);
      }
      // A variable is looked up by name in the scope's parameters. In [K comparable, V any], K
      // gives a comparable single and V one that is not. Without a scope, a matching name or a
      // constraint the answer is not comparable.
      case TyKind::TyVar: {
        bool comparable = false;
        if (scope) {
          std::string_view name = d.as<TyData::TyVar>().name;
          auto ps = t_.param_list(*scope);
          const std::vector<ParamId> pids(ps.begin(), ps.end());
          for (ParamId p : pids) {
            const Param pr = t_.param(p);
            if (pr.constraint() && t_.str(pr.name) == name) {
              comparable = compute(*pr.constraint(), scope).comparable;
              break;
            }
          }
        }
        return single(comparable);
      }
      case TyKind::Tilde:
        return single(compute(d.as<TyData::Tilde>().ty, scope).comparable);
      // The union becomes the one element of an interface without methods, so int | string gives
      // the terms int and string by the same code as a written constraint. intfc goes through a
      // union's terms itself, so this case is not entered again for the same union.
      case TyKind::Union: {
        TyList one = t_.intern_ty_list({e});
        TyId wrapped = t_.mk_ty(TyData::Intfc{one, t_.intern_id_list(std::span<const MethodId>())});
        return compute(wrapped, scope);
      }
      case TyKind::Intfc:
        return intfc(d.as<TyData::Intfc>(), scope);
      default:
        return single(false);
    }
  }

  // Each embedded element adds a term set, sets the comparable flag, or restricts nothing. The
  // sets are intersected at the end; the interface's own methods play no part.
  TySet intfc(const TyData::Intfc& in, std::optional<RecList> scope) {
    const TyId cmp = t_.mk_ty(TyData::Basic{BasicKind::Comparable});
    const TyId tilde_cmp = t_.mk_ty(TyData::Tilde{cmp});
    // comparable demands a property and lists no types, so it sets the flag and must not add a
    // term set.
    auto is_marker = [&](TyId x) { return x == cmp || x == tilde_cmp; };
    std::vector<Terms> sets;
    bool flag = false;
    auto elems = t_.ty_list(in.embedded);
    std::vector<TyId> items(elems.begin(), elems.end());
    for (TyId raw : items) {
      TyId el = expand_aliases_fresh(cx_, raw);
      if (is_marker(el)) {
        flag = true;
        continue;
      }
      TyData ed = t_.data_of(el);
      if (const auto* u = ed.get_if<TyData::Union>()) {
        auto ts = t_.ty_list(u->terms);
        std::vector<TyId> terms(ts.begin(), ts.end());
        Terms acc;
        bool any = false;
        for (TyId term : terms) {
          TyId te = expand_aliases_fresh(cx_, term);
          if (is_marker(te)) continue;
          TySet s = compute(term, scope);
          // A term that admits any type lifts the restriction of the whole union, so the terms
          // gathered so far are dropped and no set is pushed.
          if (s.kind == TySetKind::Any) {
            any = true;
            break;
          }
          if (s.kind == TySetKind::Terms) {
            // A constraint used as a term is flattened: if C stands for ~int | ~int8, then C |
            // string gives ~int, ~int8 and string.
            for (TyId x : s.terms) add_term(acc, x);
          } else {
            // The alias-expanded id is stored, so an alias and the type it names become one term.
            add_term(acc, te);
          }
        }
        if (!any) sets.push_back(std::move(acc));
        continue;
      }
      TySet s = compute(el, scope);
      if (s.kind == TySetKind::Any) {
        // An embedded constraint that demands comparable types passes the demand on.
        if (s.comparable) flag = true;
      } else if (s.kind == TySetKind::Terms) {
        sets.push_back(s.terms);
      } else {
        sets.push_back(Terms{el});
      }
    }
    std::optional<Terms> meet = intersect_ty_sets(t_, sets);
    // No set at all means no restriction to specific types, which differs from an empty
    // intersection, which admits nothing.
    if (!meet) return TySet{TySetKind::Any, {}, flag};
    bool comparable = true;
    for (TyId x : *meet) {
      if (!compute(x, scope).comparable) {
        comparable = false;
        break;
      }
    }
    return TySet{TySetKind::Terms, std::move(*meet), comparable};
  }

  TyCtx& cx_;
  TyTable& t_;
  absl::flat_hash_map<TyId, TySet> memo_;
  int depth_ = 0;
};

// Finds what x and the set b have in common, as the narrower of the two: x int against ~int gives
// int, and x ~int against int gives int as well.
std::optional<TyId> ty_set_member(const Terms& b, TyTable& t, TyId x) {
  if (has_term(b, x)) return x;
  if (has_term(b, t.mk_ty(TyData::Tilde{x}))) return x;
  const TyData xd = t.data_of(x);
  if (const auto* tl = xd.get_if<TyData::Tilde>(); tl && has_term(b, tl->ty)) return tl->ty;
  return std::nullopt;
}

}  // namespace

// Folds the sets into the last one. For {~int, string} and {int} it starts with int, finds ~int in
// the first set and keeps int.
std::optional<std::vector<TyId>> intersect_ty_sets(TyTable& t,
                                                   std::span<const std::vector<TyId>> sets) {
  if (sets.empty()) return std::nullopt;
  Terms acc = sets.back();
  for (std::size_t i = 0; i + 1 < sets.size(); ++i) {
    Terms next;
    // add_term is needed again because a match can replace x by another id: int and ~int met with
    // {int} both become int, which must appear once and in order.
    for (TyId x : acc)
      if (auto m = ty_set_member(sets[i], t, x)) add_term(next, *m);
    acc = std::move(next);
  }
  return acc;
}

TySet ty_set_of(TyCtx& cx, TyId ty) {
  return TySetCalc(cx).compute(ty, std::nullopt);
}

bool satisfies_ty_set(TyCtx& cx, TyId ty, TyId constraint) {
  TySet a = ty_set_of(cx, ty);
  TySet b = ty_set_of(cx, constraint);
  // Comparability is tested before the terms, so a constraint of just comparable is decided here
  // and passes the next line as Any.
  if (b.comparable && !a.comparable) return false;
  if (b.kind != TySetKind::Terms) return true;
  TyTable& t = cx.table;
  // Terms are matched by id, so a constant wrapper on the type has to come off first.
  const TyId plain = strip_cnst(t, ty);
  const TyId expanded = expand_aliases_fresh(cx, plain);
  std::optional<TyId> under;
  for (TyId d : b.terms) {
    if (d == plain || d == expanded) return true;
    const TyData dd = t.data_of(d);
    if (const auto* tl = dd.get_if<TyData::Tilde>()) {
      // Computed at the first ~ term and reused for later ones. For type M int against ~int |
      // string, M equals no term, but its underlying int equals the type inside ~int, so it
      // satisfies; against int | string it does not.
      if (!under) under = strip_cnst(t, underlying_ty(cx, plain));
      if (expand_aliases_fresh(cx, tl->ty) == *under) return true;
    }
  }
  return false;
}

}  // namespace qelvish::go_ty
