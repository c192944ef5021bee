/*
 * Replaces type variables by the types a unification bound to them. The entry functions each build
 * a Resolver over the caller's state and visiting stack; the rebuild walk calls special at a type,
 * and var resolves the bound type through the same walk. Failures do not stop the walk: they
 * become error types in the result.
 */
#include "go/ty/rel/ty_vars.hpp"

#include <algorithm>
#include <string>

#include "go/ty/rel/rel_util.hpp"
#include "go/ty/ty/rebuild.hpp"

namespace qelvish::go_ty {

namespace {

class Resolver : public TyRebuild<Resolver> {
 public:
  Resolver(TyEqState& st, TyVarVisiting& visiting)
      : TyRebuild(st.cx.table), st_(st), visiting_(visiting) {}

  std::optional<TyId> special(TyId, const TyData& d) {
    if (const auto* v = d.get_if<TyData::TyVar>()) return var(v->name);
    return std::nullopt;
  }

  TyId var(std::string_view name) {
    std::optional<std::size_t> root = st_.vars.root_of(name);
    if (!root) return no_subst(name);
    // The stack holds class roots, not names, so a cycle through another name of the same class is
    // caught too. With a bound to []b and b to *a, resolving a gives a slice of a pointer to the
    // loop error.
    if (std::find(visiting_.begin(), visiting_.end(), *root) != visiting_.end()) {
      std::string msg = "Loop in type equations with var ";
      msg += name;
      return mk_err(t_, msg);
    }
    auto it = st_.bindings.find(*root);
    if (it == st_.bindings.end()) return no_subst(name);
    TyId bound = it->second;
    visiting_.push_back(*root);
    TyId r = ty(bound);
    // Popping the root lets a variable occur twice side by side, as in map[K]K, without counting
    // as a loop.
    visiting_.pop_back();
    return r;
  }

 private:
  TyId no_subst(std::string_view name) {
    std::string msg = "There's no subst for var ";
    msg += name;
    return mk_err(t_, msg);
  }

  TyEqState& st_;
  TyVarVisiting& visiting_;
};

}  // namespace

TyId resolve_ty_var(TyEqState& st, std::string_view name, TyVarVisiting& visiting) {
  // The name may live in the table's interner or in the caller's text; copy it out before any
  // interning can happen.
  std::string n(name);
  return Resolver(st, visiting).var(n);
}

TyId resolve_ty_vars(TyEqState& st, TyVarVisiting& visiting, TyId ty) {
  return Resolver(st, visiting).ty(ty);
}

SignId resolve_ty_vars_sign(TyEqState& st, TyVarVisiting& visiting, SignId sign) {
  return Resolver(st, visiting).sign(sign);
}

bool ty_var_is_bound(TyEqState& st, std::string_view name) {
  std::optional<std::size_t> root = st.vars.root_of(name);
  return root && st.bindings.contains(*root);
}

}  // namespace qelvish::go_ty
