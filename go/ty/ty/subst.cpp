/*
 * Replaces selected types inside a type or signature and interns the result. Each operation pairs
 * the common rebuilding walk with a small function that answers a replacement, or none to let the
 * walk descend. These functions hold their settings by reference, so the settings must live
 * through the walk, as they do in the calls at the end. Each call builds a new walk and so starts
 * with fresh depth and step counts.
 */
#include "go/ty/ty/subst.hpp"

#include <optional>

#include "go/ty/ty/rebuild.hpp"

namespace qelvish::go_ty {

namespace {

// The shared skeleton with the walk's special case as a function object: it answers the
// replacement of a type whose description (seen through Cnst) it cares about, or none.
template <typename Special>
class Rebuild : public TyRebuild<Rebuild<Special>> {
 public:
  Rebuild(TyTable& t, Special sp) : TyRebuild<Rebuild<Special>>(t), sp_(std::move(sp)) {}
  std::optional<TyId> special(TyId id, const TyData& plain) { return sp_(this->t_, plain, id); }

 private:
  Special sp_;
};

// Lets callers write Rebuild(t, f) although the type of a lambda cannot be named.
template <typename Special>
Rebuild(TyTable&, Special) -> Rebuild<Special>;

auto subst_special(const TyVarSubst& s) {
  return [&s](TyTable& t, const TyData& d, TyId id) -> std::optional<TyId> {
    const auto* v = d.get_if<TyData::TyVar>();
    if (!v) return std::nullopt;
    // The replacement is not walked again, so mapping T to []T turns T into []T and stops there.
    if (auto it = s.map.find(v->name); it != s.map.end()) return it->second;
    if (s.report_unresolved) {
      std::string msg = "Unresolved type variable ";
      msg += v->name;
      return t.mk_ty(TyData::Err{msg});
    }
    // The id still carries a constant wrapper if there was one; plain is only the description
    // beneath it.
    return id;
  };
}

auto bind_special(const TyVarBinding& b) {
  return [&b](TyTable& t, const TyData& d, TyId) -> std::optional<TyId> {
    const auto* v = d.get_if<TyData::TyVar>();
    if (!v) return std::nullopt;
    // The lookup uses the variable's name, but the Local type takes its name from the text of the
    // declaring node.
    if (auto it = b.decls.find(v->name); it != b.decls.end())
      return t.mk_ty(
          TyData::Local{b.pack.path, b.pack.kind, b.file, it->second.text, it->second.node});
    std::string msg = "Can't subst var ";
    msg += v->name;
    return t.mk_ty(TyData::Err{msg});
  };
}

auto strip_special() {
  return [](TyTable& t, const TyData& d, TyId) -> std::optional<TyId> {
    const auto* s = d.get_if<TyData::Slice>();
    // Answering none for a plain slice lets the walk go on into its element.
    if (!s || !s->variadic) return std::nullopt;
    return t.mk_ty(TyData::Slice{false, s->elem});
  };
}

auto rename_special(const NamedTyRename& r) {
  return [&r](TyTable& t, const TyData& d, TyId id) -> std::optional<TyId> {
    const auto* n = d.get_if<TyData::Named>();
    if (!n) return std::nullopt;
    // Name, path and package kind must all agree, so a type of the same name in the test variant
    // of a package keeps its id.
    if (n->name != r.name || n->path != r.pack.path || n->kind != r.pack.kind) return id;
    return t.mk_ty(TyData::Named{r.pack.path, r.pack.kind, r.new_name});
  };
}

}  // namespace

TyId subst_ty_vars(TyTable& t, const TyVarSubst& s, TyId id) {
  return Rebuild(t, subst_special(s)).ty(id);
}
SignId subst_ty_vars_sign(TyTable& t, const TyVarSubst& s, SignId id) {
  return Rebuild(t, subst_special(s)).sign(id);
}
std::vector<TyId> subst_ty_list(TyTable& t, const TyVarSubst& s, std::span<const TyId> tys) {
  std::vector<TyId> v(tys.begin(), tys.end());
  // A new walk for each element gives each its own step budget, so one huge type does not turn the
  // later ones into errors.
  for (TyId& e : v) e = Rebuild(t, subst_special(s)).ty(e);
  return v;
}
TyId bind_ty_vars(TyTable& t, const TyVarBinding& b, TyId id) {
  return Rebuild(t, bind_special(b)).ty(id);
}
SignId bind_ty_vars_sign(TyTable& t, const TyVarBinding& b, SignId id) {
  return Rebuild(t, bind_special(b)).sign(id);
}
TyId strip_variadic(TyTable& t, TyId id) {
  return Rebuild(t, strip_special()).ty(id);
}
SignId strip_variadic_sign(TyTable& t, SignId id) {
  return Rebuild(t, strip_special()).sign(id);
}
TyId rename_named_ty(TyTable& t, const NamedTyRename& r, TyId id) {
  return Rebuild(t, rename_special(r)).ty(id);
}
SignId rename_named_ty_sign(TyTable& t, const NamedTyRename& r, SignId id) {
  return Rebuild(t, rename_special(r)).sign(id);
}

}  // namespace qelvish::go_ty
