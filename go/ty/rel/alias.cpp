/*
 * Rewrites a type so that alias names give way to what they stand for. Expander walks the type
 * through TyRebuild and steps in at names and instances: it looks up the alias declaration,
 * expands its body with the reference on the in-progress list, and puts the result in place of the
 * name. Two memos on the context save work across calls: alias lookups in other packages, and
 * types known to come back unchanged.
 */
#include "go/ty/rel/alias.hpp"

#include <algorithm>
#include <string>

#include "go/ty/cx/ty_ctx_memo.hpp"
#include "go/ty/rel/generic.hpp"
#include "go/ty/rel/rel_util.hpp"
#include "go/ty/ty/rebuild.hpp"

namespace qelvish::go_ty {

bool AliasInProgress::contains(TyId t) const {
  return std::find(refs.begin(), refs.end(), t) != refs.end();
}

std::optional<GenericId> lookup_named_alias(TyCtx& cx, TyId ty, const TyData::Named& n) {
  if (is_cur_pack(cx, n.path, n.kind)) return cx.lookup_pack_alias(cx.pack_id(), n.name);
  auto& memo = cx.rel_memo->foreign_alias_decls;
  // A stored empty result counts as a hit, so a foreign type that is no alias is not looked up
  // again.
  if (auto it = memo.find(ty); it != memo.end()) return it->second;
  std::optional<GenericId> r = cx.lookup_pack_alias(GoPackId{std::string(n.path), n.kind}, n.name);
  memo.emplace(ty, r);
  return r;
}

std::optional<GenericId> alias_decl_of_ty(TyCtx& cx, TyId ty) {
  TyData d = cx.table.data_of(ty);
  if (const auto* n = d.get_if<TyData::Named>())
    return lookup_named_alias(cx, strip_cnst(cx.table, ty), *n);
  if (const auto* l = d.get_if<TyData::Local>()) return cx.alias_decl_ty(l->file, l->node);
  return std::nullopt;
}

namespace {

class Expander : public TyRebuild<Expander> {
 public:
  Expander(TyCtx& cx, AliasInProgress& s) : TyRebuild(cx.table), cx_(cx), s_(s) {}

  // Counts the things that make a result depend on more than the type itself: aliases, types of
  // the current package, errors. A subtree walked without any is alias-free for good.
  int on_enter() { return deps_; }
  // An equal counter means that nothing was counted below this type. In a struct with an `int` and
  // an alias field, the alias raises the counter past the struct's mark, so the struct is not
  // remembered.
  void on_leave(int mark, TyId in, TyId out) {
    if (mark == deps_ && in == out) cx_.rel_memo->alias_free.insert(in);
  }

  std::optional<TyId> special(TyId id, const TyData& d) {
    if (s_.contains(id)) {
      ++deps_;
      return mk_err(t_, "Loop in type aliases");
    }
    if (cx_.rel_memo->alias_free.contains(id)) return id;
    switch (d.kind()) {
      case TyKind::Named:
      case TyKind::Local: {
        if (d.is<TyData::Local>()) ++deps_;
        if (const auto* n = d.get_if<TyData::Named>(); n && is_cur_pack(cx_, n->path, n->kind))
          ++deps_;
        std::optional<GenericId> g = alias_decl_of_ty(cx_, id);
        if (!g) return id;
        const GenericDecl decl = t_.generic(*g);
        // A generic alias named without arguments stays a name; inst() relies on that to find the
        // declaration through the base.
        if (!decl.tparams.empty()) return id;
        ++deps_;
        std::uint8_t k = t_.cnst_kind_of(id);
        // The list holds only the current path. For `type A = []A` the inner `A` is found on it
        // and becomes the error, while two fields of type `A` side by side expand one after the
        // other without a clash.
        s_.refs.push_back(id);
        TyId r = ty(decl.body);
        s_.refs.pop_back();
        return t_.with_cnst_kind(r, k);
      }
      case TyKind::Inst:
        return inst(id, d.as<TyData::Inst>());
      default:
        return std::nullopt;
    }
  }

  std::optional<TyId> inst(TyId id, const TyData::Inst& in) {
    if (s_.contains(in.base)) {
      ++deps_;
      return mk_err(t_, "Loop in generic type aliases");
    }
    std::uint8_t k = t_.cnst_kind_of(id);
    TyId base_in = in.base;
    // Arguments are expanded before the base goes on the list, so nesting is no loop: with `type
    // P[T any] = []T`, `P[P[int]]` first turns its argument into `[]int` and then becomes
    // `[][]int`.
    std::vector<TyId> args = list(in.args);
    TyList arg_list = t_.intern_ty_list(args);
    TyId base = ty(base_in);
    if (std::optional<GenericId> g = alias_decl_of_ty(cx_, base)) {
      ++deps_;
      const GenericDecl decl = t_.generic(*g);
      s_.refs.push_back(base);
      TyId body = ty(decl.body);
      s_.refs.pop_back();
      // The expanded body keeps the declaration's own type parameters, so that the arguments can
      // be put in for them afterwards.
      GenericId expanded = t_.intern_generic(GenericDecl{decl.tparams, body});
      return instantiate_generic(cx_, expanded, arg_list);
    }
    return t_.mk_ty(TyData::Inst{base, arg_list}, k);
  }

 private:
  TyCtx& cx_;
  AliasInProgress& s_;
  int deps_ = 0;
};

}  // namespace

TyId expand_aliases(TyCtx& cx, AliasInProgress& in_progress, TyId ty) {
  return Expander(cx, in_progress).ty(ty);
}

SignId expand_aliases_sign(TyCtx& cx, AliasInProgress& in_progress, SignId sign) {
  return Expander(cx, in_progress).sign(sign);
}

TyId expand_aliases_fresh(TyCtx& cx, TyId ty) {
  AliasInProgress s;
  return expand_aliases(cx, s, ty);
}

SignId expand_aliases_sign_fresh(TyCtx& cx, SignId sign) {
  AliasInProgress s;
  return expand_aliases_sign(cx, s, sign);
}

}  // namespace qelvish::go_ty
