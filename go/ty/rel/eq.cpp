/*
 * Compares two types and solves type variables on the way. ty_eq strips constants, guards against
 * cycles and excess work, and hands the pair to eq_inner, which binds variables, compares equal
 * kinds part by part and leaves the rest to eq_underlying; the parts come back through ty_eq.
 * Variables found equal share a group in the DisjointSet, and TyEqState keeps at most one type per
 * group, stored under the group's root. The outermost ty_eq opens an undo log and rolls everything
 * back if the budget runs out; after a plain mismatch the bindings made so far stay.
 */
#include "go/ty/rel/eq.hpp"

#include "core/core/base/fatal.hpp"
#include "core/core/base/log.hpp"
#include "go/ty/rel/members.hpp"
#include "go/ty/rel/method_tys.hpp"
#include "go/ty/rel/underlying.hpp"
#include "go/ty/ty/visit.hpp"

namespace qelvish::go_ty {

namespace {
// Nesting of comparisons; deeper counts as running out of budget (the stack stays bounded).
constexpr int kMaxEqDepth = 400;
}  // namespace

// --- DisjointSet ---

std::size_t DisjointSet::insert(std::string_view value) {
  if (val_to_idx_.contains(value)) core::fatal("type equations: a type variable entered twice");
  std::size_t i = elems_.size();
  elems_.push_back(Elem{std::string(value), i, 0});
  val_to_idx_.emplace(std::string(value), i);
  return i;
}

std::optional<std::size_t> DisjointSet::index_of(std::string_view value) const {
  auto it = val_to_idx_.find(value);
  if (it == val_to_idx_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::size_t> DisjointSet::root_of(std::string_view value) {
  auto i = index_of(value);
  if (!i) return std::nullopt;
  return find(*i);
}

void DisjointSet::set_parent(std::size_t i, std::size_t p) {
  if (log_) log_->push_back(EqUndo{EqUndo::Kind::Parent, i, elems_[i].parent, std::nullopt});
  elems_[i].parent = p;
}

// Finds the root, then points the elements passed on the way straight at it. For the chain 0, 1,
// 2, 3 with root 3, find(0) relinks 0 and 1 to 3; 2 is there already and ends the loop. The
// relinks go through set_parent because a rollback that undid a union but not them would leave
// elements in the wrong group.
std::size_t DisjointSet::find(std::size_t i) {
  if (i >= elems_.size()) core::fatal("type equations: element index out of range");
  std::size_t root = i;
  while (elems_[root].parent != root) root = elems_[root].parent;
  while (elems_[i].parent != root && i != root) {
    std::size_t next = elems_[i].parent;
    set_parent(i, root);
    i = next;
  }
  return root;
}

// Hangs the root of lower rank under the other to keep chains short; on a tie `ri` stays root and
// its rank grows. Joining fresh elements 0 and 1 gives root 0 with rank 1. Bindings are not
// touched here, so the caller must move them to the returned root.
std::size_t DisjointSet::unite(std::size_t i, std::size_t j) {
  std::size_t ri = find(i);
  std::size_t rj = find(j);
  if (ri == rj) return ri;
  if (elems_[ri].rank < elems_[rj].rank) {
    set_parent(ri, rj);
    return rj;
  }
  set_parent(rj, ri);
  if (elems_[ri].rank == elems_[rj].rank) {
    if (log_) log_->push_back(EqUndo{EqUndo::Kind::Rank, ri, elems_[ri].rank, std::nullopt});
    ++elems_[ri].rank;
  }
  return ri;
}

// --- TyEqState ---

std::optional<TyId> TyEqState::binding_of(std::string_view name) {
  auto r = vars.root_of(name);
  if (!r) return std::nullopt;
  auto it = bindings.find(*r);
  if (it == bindings.end()) return std::nullopt;
  return it->second;
}

// `root` must be a current root, as binding_of looks only there; an empty `ty` removes the entry.
void TyEqState::set_binding(std::uint64_t root, std::optional<TyId> ty) {
  auto it = bindings.find(root);
  std::optional<TyId> old;
  if (it != bindings.end()) old = it->second;
  if (depth > 0) undo.push_back(EqUndo{EqUndo::Kind::Binding, root, 0, old});
  if (ty) {
    bindings.insert_or_assign(root, *ty);
  } else if (it != bindings.end()) {
    bindings.erase(it);
  }
}

void TyEqState::begin_top() {
  // New elements are not logged: the old count is enough to drop them from the end.
  elems_at_start = vars.size();
  undo.clear();
  vars.log_ = &undo;
}

void TyEqState::end_top(bool rollback) {
  vars.log_ = nullptr;
  if (rollback) {
    // Newest first, so that a slot changed several times ends with its oldest value.
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
      switch (it->kind) {
        case EqUndo::Kind::Parent:
          vars.elems_[it->idx].parent = it->old;
          break;
        case EqUndo::Kind::Rank:
          vars.elems_[it->idx].rank = it->old;
          break;
        case EqUndo::Kind::Binding:
          if (it->old_binding) {
            bindings.insert_or_assign(it->idx, *it->old_binding);
          } else {
            bindings.erase(it->idx);
          }
          break;
      }
    }
    // Elements go only after the replay, since log entries may still index them.
    while (vars.elems_.size() > elems_at_start) {
      vars.val_to_idx_.erase(vars.elems_.back().value);
      vars.elems_.pop_back();
    }
  }
  undo.clear();
}

// --- identity ---

namespace {

std::optional<TyId> take_binding(TyEqState& st, std::size_t root) {
  auto it = st.bindings.find(root);
  if (it == st.bindings.end()) return std::nullopt;
  TyId t = it->second;
  st.set_binding(root, std::nullopt);
  return t;
}

bool eq_vars(TyEqState& st, std::string_view na, std::string_view nb) {
  if (na == nb) return true;
  DisjointSet& v = st.vars;
  auto ia = v.index_of(na);
  auto ib = v.index_of(nb);
  if (!ia && !ib) {
    std::size_t x = v.insert(na);
    std::size_t y = v.insert(nb);
    v.unite(x, y);
    return true;
  }
  if (!ia) ia = v.insert(na);
  if (!ib) ib = v.insert(nb);
  std::size_t ra = v.find(*ia);
  std::size_t rb = v.find(*ib);
  // The bindings sit under the old roots, so both are taken out and one is stored under the new
  // root. If the variables already shared a group, the first take empties the slot, the second
  // finds nothing, and the binding goes back unchanged.
  std::size_t r = v.unite(ra, rb);
  std::optional<TyId> ba = take_binding(st, ra);
  std::optional<TyId> bb = take_binding(st, rb);
  if (ba) {
    st.set_binding(r, *ba);
    if (bb) return ty_eq(st, *ba, *bb);
    return true;
  }
  if (bb) st.set_binding(r, *bb);
  return true;
}

// The first type met becomes the variable's binding, and later ones are compared with it.
// `map[T]T` against `map[string]int` binds T to `string` at the key, then fails at the value.
bool eq_var_ty(TyEqState& st, std::string_view n, TyId other) {
  DisjointSet& v = st.vars;
  std::optional<std::size_t> root = v.root_of(n);
  if (root) {
    if (auto it = st.bindings.find(*root); it != st.bindings.end())
      return ty_eq(st, it->second, other);
  }
  std::size_t r = root ? *root : v.insert(n);
  st.set_binding(r, other);
  return true;
}

bool eq_structs(TyEqState& st, const TyData::Struct& a, const TyData::Struct& b) {
  TyTable& t = st.cx.table;
  if (a.fields.size() != b.fields.size()) return false;
  // Copied out: comparisons may intern and grow the stores.
  auto fa = t.field_list(a.fields);
  auto fb = t.field_list(b.fields);
  std::vector<FieldId> va(fa.begin(), fa.end());
  std::vector<FieldId> vb(fb.begin(), fb.end());
  bool r = true;
  // A mismatch does not end the loop, so variables in later fields still get their bindings.
  for (std::size_t i = 0; i < va.size(); ++i) {
    const Field x = t.field(va[i]);
    const Field y = t.field(vb[i]);
    if (t.str(x.name) != t.str(y.name)) r = false;
    if (!ty_eq(st, x.ty, y.ty)) r = false;
  }
  return r;
}

bool eq_inner(TyEqState& st, TyId a, TyId b) {
  TyTable& t = st.cx.table;
  TyData da = t.data_of(a);
  TyData db = t.data_of(b);
  const auto* va = da.get_if<TyData::TyVar>();
  const auto* vb = db.get_if<TyData::TyVar>();
  if (va && vb) return eq_vars(st, va->name, vb->name);
  if (va) return eq_var_ty(st, va->name, b);
  if (vb) return eq_var_ty(st, vb->name, a);
  if (da.kind() == db.kind()) {
    switch (db.kind()) {
      case TyKind::Arr: {
        const auto& x = da.as<TyData::Arr>();
        const auto& y = db.as<TyData::Arr>();
        // An unknown length may be either; two known lengths must agree.
        if (x.len && y.len && *x.len != *y.len) return false;
        return ty_eq(st, x.elem, y.elem);
      }
      case TyKind::Slice:
        return ty_eq(st, da.as<TyData::Slice>().elem, db.as<TyData::Slice>().elem);
      case TyKind::Struct:
        return eq_structs(st, da.as<TyData::Struct>(), db.as<TyData::Struct>());
      case TyKind::Ptr:
        return ty_eq(st, da.as<TyData::Ptr>().elem, db.as<TyData::Ptr>().elem);
      case TyKind::TyConst:
        return ty_eq(st, da.as<TyData::TyConst>().ty, db.as<TyData::TyConst>().ty);
      case TyKind::Chan:
        return ty_eq(st, da.as<TyData::Chan>().elem, db.as<TyData::Chan>().elem);
      case TyKind::Func: {
        const Sign sa = t.sign(da.as<TyData::Func>().sign);
        const Sign sb = t.sign(db.as<TyData::Func>().sign);
        // Generic signatures match only when they are the same id, which ty_eq has settled before
        // this point.
        if (!sa.tparams.empty() || !sb.tparams.empty()) return false;
        bool p = eq_ty_lists(st, sa.params, sb.params);
        bool r = eq_ty_lists(st, sa.results, sb.results);
        return p && r;
      }
      case TyKind::Map: {
        const auto x = da.as<TyData::Map>();
        const auto y = db.as<TyData::Map>();
        bool k = ty_eq(st, x.key, y.key);
        bool v = ty_eq(st, x.value, y.value);
        return k && v;
      }
      case TyKind::Tuple:
        return eq_ty_lists(st, da.as<TyData::Tuple>().elems, db.as<TyData::Tuple>().elems);
      default:
        break;
    }
  }
  return eq_underlying(st, a, b);
}

bool intfc_with_vars(const TyTable& t, TyId u) {
  if (!t.data_of(u).is<TyData::Intfc>()) return false;
  bool found = false;
  visit_ty(t, u, found);
  return found;
}

}  // namespace

bool ty_eq(TyEqState& st, TyId a, TyId b) {
  if (a == b) return true;
  // A constant's type compares as the plain type.
  a = strip_cnst(st.cx.table, a);
  b = strip_cnst(st.cx.table, b);
  if (a == b) return true;
  if (st.over_budget) return false;
  // Taken before the depth grows, so only the outermost call opens and closes the undo log.
  const bool top = st.depth == 0;
  if (top) st.begin_top();
  ++st.depth;
  bool r = false;
  std::pair<TyId, TyId> key{a, b};
  // A pair met again below itself is taken as equal, which lets recursive types end; a difference
  // elsewhere still fails the outer comparison.
  if (st.visiting_pairs.contains(key)) {
    r = true;
  } else if (++st.eq_ops > kMaxEqOps || st.depth > kMaxEqDepth) {
    static const log::Logger lg = log::get("qelvish_go_ty::eq");
    lg->warn(kEqBudgetMsg);
    // Nothing here clears the flag, so from then on two types with different ids compare as
    // unequal.
    st.over_budget = true;
  } else {
    st.visiting_pairs.insert(key);
    r = eq_inner(st, a, b);
    st.visiting_pairs.erase(key);
  }
  --st.depth;
  if (top) st.end_top(st.over_budget);
  return r && !st.over_budget;
}

bool eq_ty_lists(TyEqState& st, TyList a, TyList b) {
  const TyTable& t = st.cx.table;
  auto la = t.ty_list(a);
  auto lb = t.ty_list(b);
  std::size_t n = std::min(la.size(), lb.size());
  std::vector<TyId> va(la.begin(), la.begin() + n);
  std::vector<TyId> vb(lb.begin(), lb.begin() + n);
  bool r = true;
  for (std::size_t i = 0; i < n; ++i)
    if (!ty_eq(st, va[i], vb[i])) r = false;
  return r;
}

// Handles pairs that eq_inner has no case for, by replacing a named side with its underlying type.
// With `type M map[string]int`, M against `map[K]V` goes on as `map[string]int` against `map[K]V`,
// which binds K to `string` and V to `int`.
bool eq_underlying(TyEqState& st, TyId a, TyId b) {
  TyCtx& cx = st.cx;
  TyId ua = underlying_ty(cx, a);
  TyId ub = underlying_ty(cx, b);
  const TyTable& t = cx.table;
  // Method sets are taken from `a` and `b`, not from their underlying types, because a defined
  // type's own methods would be lost with its name.
  if (intfc_with_vars(t, ua)) return eq_method_sets(st, a, b);
  if (intfc_with_vars(t, ub)) return eq_method_sets(st, b, a);
  TyData da = t.data_of(a);
  TyData db = t.data_of(b);
  auto named_like = [](const TyData& d) {
    return d.is<TyData::Named>() || d.is<TyData::Local>() || d.is<TyData::Inst>();
  };
  switch (da.kind()) {
    case TyKind::Named:
    case TyKind::Local:
      // Without the `ua != a` test, a type that is its own underlying type would meet the same
      // pair again, which counts as equal.
      return ua != a && ty_eq(st, ua, b);
    case TyKind::Inst:
      if (const auto* ib = db.get_if<TyData::Inst>()) {
        const TyData::Inst ia = da.as<TyData::Inst>();
        const TyData::Inst ibv = *ib;
        bool bases = ty_eq(st, ia.base, ibv.base);
        bool args = eq_ty_lists(st, ia.args, ibv.args);
        return bases && args;
      }
      return ua != a && ty_eq(st, ua, b);
    default:
      return named_like(db) && ub != b && ty_eq(st, a, ub);
  }
}

// Compares the types of methods that both sides have; a name found on one side only does not
// affect the result. `interface{ Get() T }` against a type with `Get() int` binds T to `int`.
bool eq_method_sets(TyEqState& st, TyId a, TyId b) {
  std::vector<TyMember> ma = method_set_of(st.cx, a);
  std::vector<TyMember> mb = method_set_of(st.cx, b);
  absl::flat_hash_map<std::string, TyId> by_name = method_tys_by_name(mb);
  bool r = true;
  for (const TyMember& m : ma) {
    auto it = by_name.find(std::string(m.name()));
    if (it == by_name.end()) continue;
    if (!ty_eq(st, m.ty, it->second)) r = false;
  }
  return r;
}

}  // namespace qelvish::go_ty
