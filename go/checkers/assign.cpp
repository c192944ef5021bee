/*
 * Reports assignment points whose value count or value types do not fit their targets.
 * AssignChecker::check_decl walks the points under one top-level node, compares the counts, then
 * asks is_assignable about each position that both sides have. The test behind it goes from cheap
 * to costly: identical ids, expanded aliases, underlying types, rules for particular kinds of
 * type, and interface satisfaction last. Types are compared by id, so a value's constant kind has
 * to be stripped before its id can equal a target's.
 */
#include "go/checkers/assign.hpp"

#include <algorithm>

#include "go/lang/ast/ast.hpp"
#include "go/ty/check/assign_pts.hpp"
#include "go/ty/rel/alias.hpp"
#include "go/ty/rel/implements.hpp"
#include "go/ty/rel/underlying.hpp"
#include "go/ty/ty/text.hpp"

namespace qelvish::go_checkers {

using go_checker::Diag;
using go_ty::BasicKind;
using go_ty::ConstKind;
using go_ty::TyData;
using go_ty::TyId;

namespace {

// Assignability recurses through union members only; constraints nest shallowly.
constexpr int kMaxDepth = 32;

bool is_named(const go_ty::TyTable& t, TyId id) {
  const TyData d = t.data_of(id);
  return d.is<TyData::Named>() || d.is<TyData::Inst>() || d.is<TyData::Basic>();
}

// Works by exclusion: a kind added to BasicKind counts as numeric until it is listed here.
bool is_numeric_kind(BasicKind k) {
  return k != BasicKind::Bool && k != BasicKind::String && k != BasicKind::Comparable;
}

// unsafe.IntegerType stands for any integer type (the length arguments of unsafe.Slice and
// unsafe.String).
bool integer(go_checker::FileTyChecker& cx, TyId v) {
  const auto [d, k] = cx.table.data_of_with_cnst(go_ty::underlying_ty(cx, v));
  if (auto* b = d.get_if<TyData::Basic>())
    return is_numeric_kind(b->kind) && !go_ty::is_complex_kind(b->kind) &&
           b->kind != BasicKind::Float32 && b->kind != BasicKind::Float64;
  // An untyped value qualifies only by its constant kind, so 'a' passes and 2.0 does not, even
  // though its value is integral.
  return d.is<TyData::Untyped>() &&
         (k == go_ty::cnst_byte(ConstKind::Int) || k == go_ty::cnst_byte(ConstKind::Rune));
}

bool assignable(go_checker::FileTyChecker& cx, TyId v, TyId t, int depth) {
  go_ty::TyTable& tab = cx.table;
  if (v == t) return true;
  // A side whose type is unknown was reported where its error starts.
  if (go_ty::ty_is_unknown(cx, v) || go_ty::ty_is_unknown(cx, t)) return true;
  // From here on a target must be a plain type; one that carries a constant kind is refused.
  if (tab.data_of_with_cnst(t).second != go_ty::kNoConst) return false;
  const TyId v_plain = tab.with_cnst_kind(v, go_ty::kNoConst);
  if (v_plain == t) return true;
  const TyId ev = go_ty::expand_aliases_fresh(cx, v);
  const TyId et = go_ty::expand_aliases_fresh(cx, t);
  if (tab.with_cnst_kind(ev, go_ty::kNoConst) == et) return true;
  const TyData et_d = tab.data_of(et);
  if (auto* l = et_d.get_if<TyData::Local>())
    if (cx.underlying_of_local(l->file, l->node)) return true;
  if (auto* n = et_d.get_if<TyData::Named>())
    if (n->path == "unsafe" && n->kind == go_ty::GoPackKind::Prod &&
        (n->name == "ArbitraryType" || (n->name == "IntegerType" && integer(cx, ev))))
      return true;
  const TyId uv = go_ty::underlying_ty(cx, ev);
  const TyId ut = go_ty::underlying_ty(cx, et);
  // A []int value fits `type IDs []int` because one side is unnamed. With `type A int` and `type B
  // int` both sides are named, so the shared underlying type is not enough.
  if (tab.with_cnst_kind(uv, go_ty::kNoConst) == ut && (!is_named(tab, ev) || !is_named(tab, et)))
    return true;
  const TyData ut_d = tab.data_of(ut);
  if (auto* u = ut_d.get_if<TyData::Union>()) {
    // Running out of depth counts as not assignable, which bounds the recursion.
    if (depth >= kMaxDepth) return false;
    // Copied so that the loop does not depend on the table's own storage while the recursive calls
    // work on that table.
    const std::vector<TyId> terms(tab.ty_list(u->terms).begin(), tab.ty_list(u->terms).end());
    for (TyId m : terms)
      if (assignable(cx, ev, m, depth + 1)) return true;
    // A union is settled by its members alone; the rules below are not tried for it.
    return false;
  }
  if (auto* b = ut_d.get_if<TyData::Basic>(); b && b->kind == BasicKind::Comparable) return true;

  const TyData uv_d = tab.data_of(uv);
  if (auto* s = uv_d.get_if<TyData::Slice>()) {
    if (auto* ts = ut_d.get_if<TyData::Slice>(); ts && ts->elem == s->elem) return true;
  } else if (auto* c = uv_d.get_if<TyData::Chan>()) {
    // A chan int value fits <-chan int, but not the reverse: a directed channel only fits its own
    // direction.
    if (auto* tc = ut_d.get_if<TyData::Chan>();
        tc && tc->elem == c->elem && (tc->dir == c->dir || c->dir == go_ty::ChanDirection::Bidi))
      return true;
  } else if (uv_d.is<TyData::Nil>()) {
    return ut_d.is<TyData::Slice>() || ut_d.is<TyData::Ptr>() || ut_d.is<TyData::Func>() ||
           ut_d.is<TyData::Intfc>() || ut_d.is<TyData::Map>() || ut_d.is<TyData::Chan>();
  } else if (const std::uint8_t uk = go_ty::untyped_kind_of(tab, uv); uk != go_ty::kNoConst) {
    // Untyped constants, and untyped values that are no constant (comparisons, shifts of
    // untyped constants), take any type of their kind.
    if (auto* b = ut_d.get_if<TyData::Basic>()) {
      // Only basic targets are decided here. An untyped value with another target, such as 1
      // assigned to any, falls through to the interface test.
      switch (static_cast<ConstKind>(uk)) {
        case ConstKind::String:
          return b->kind == BasicKind::String;
        case ConstKind::Bool:
          return b->kind == BasicKind::Bool;
        case ConstKind::Int:
        case ConstKind::Rune:
        case ConstKind::Float:
        case ConstKind::Complex:
          // An untyped float or complex constant may still hold an integral (or real) value;
          // whether it does is not known here, so every numeric target is accepted.
          return is_numeric_kind(b->kind);
        case ConstKind::Unk:
          // A constant whose kind could not be computed: its error is reported elsewhere.
          return true;
      }
    }
  }
  // Passes the types themselves, not their underlying ones, because methods belong to the named
  // type.
  if (ut_d.is<TyData::Intfc>()) return go_ty::implements_intfc(cx, ev, et);
  return false;
}

}  // namespace

bool is_assignable(go_checker::FileTyChecker& cx, TyId v, TyId t) {
  return assignable(cx, v, t, 0);
}

void AssignChecker::check_decl(const go_checker::FileCheckCtx& ctx, go_checker::FileTyChecker& cx,
                               const core::RawRef& top, std::vector<Diag>& out) const {
  // Findings are gathered here and reach `out` only after the whole walk has ended.
  std::vector<Diag> diags;
  const auto stubs = ctx.snapshot.stub_provider();
  go_ty::walk_assign_pts(cx, top.to_owned(), [&](go_ty::AssignPt&& pt) {
    const std::size_t s = pt.lhs_tys.size(), v = pt.rhs_tys.size();
    // A value whose type is unknown (a call of something unknown) may stand for any number of
    // values: the counts are not judged.
    const bool unknown_values = std::any_of(pt.rhs_tys.begin(), pt.rhs_tys.end(),
                                            [&](TyId t) { return go_ty::ty_is_unknown(cx, t); });
    if (unknown_values && v != s) {
    } else if (v < s)
      diags.push_back(
          Diag::simple("Number of values on the left is more than on the right", pt.node.range()));
    else if (v > s)
      diags.push_back(Diag::simple("Number of values on the left and on the right doesn't match",
                                   pt.node.range()));
    // Positions present on both sides are checked even after a count mismatch: with three targets
    // and two values, 0 and 1 are still compared. A position without a target type is skipped.
    for (std::size_t i = 0; i < std::min(s, v); ++i) {
      if (!pt.lhs_tys[i]) continue;
      const TyId t = *pt.lhs_tys[i];
      const TyId val = pt.rhs_tys[i];
      if (is_assignable(cx, val, t)) continue;
      // Where the point allows an implicit address, a value of type T is tried again as *T, its
      // constant kind removed first.
      if (pt.implicit_addr &&
          is_assignable(
              cx, cx.table.mk_ty(TyData::Ptr{cx.table.with_cnst_kind(val, go_ty::kNoConst)}), t))
        continue;
      std::optional<core::RawRef> src;
      // One expression can yield several values: for a call returning two, rhs holds one entry, so
      // position 1 is reported on that call. If neither case applies, the whole point is marked.
      if (i < pt.rhs.size())
        src = core::RawRef(pt.rhs[i].node());
      else if (pt.rhs.size() == 1)
        src = core::RawRef(pt.rhs[0].node());
      const core::TextRange r = src ? src->range() : pt.node.range();
      Diag d = Diag::simple(
          "Not assignable: " + go_ty::ty_display_string(cx.pack_id().path, stubs, cx.table, val) +
              " -> " + go_ty::ty_display_string(cx.pack_id().path, stubs, cx.table, t),
          r);
      // Set afterwards because Diag::simple gives the finding its own general id.
      d.id = "not.assignable";
      diags.push_back(std::move(d));
    }
  });
  for (auto& d : diags) out.push_back(std::move(d));
}

}  // namespace qelvish::go_checkers
