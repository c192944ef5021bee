#include "go/ty/rel/implements.hpp"

#include <string>
#include <vector>

#include "go/ty/rel/alias.hpp"
#include "go/ty/rel/eq.hpp"
#include "go/ty/rel/generic.hpp"
#include "go/ty/rel/impl_map.hpp"
#include "go/ty/rel/ty_set.hpp"
#include "go/ty/rel/underlying.hpp"
#include "go/ty/ty/names.hpp"
#include "go/ty/ty/subst.hpp"

namespace qelvish::go_ty {

namespace {

// The type parameters of the declaration behind a Named or Local type; empty for none.
std::vector<std::string> tparams_of(TyCtx& cx, TyId ty) {
  std::vector<std::string> out;
  auto g = generic_decl_of_named(cx, ty);
  if (!g) return out;
  const TyTable& t = cx.table;
  for (ParamId p : t.param_list(t.generic(*g).tparams)) out.emplace_back(t.str(t.param(p).name));
  return out;
}

TyList fresh_vars(TyTable& t, const std::vector<std::string>& names, std::string_view prefix) {
  std::vector<TyId> vars;
  vars.reserve(names.size());
  for (const std::string& n : names) {
    std::string v(prefix);
    v += n;
    vars.push_back(t.mk_ty(TyData::TyVar{v}));
  }
  return t.intern_ty_list(vars);
}

}  // namespace

std::optional<ImplMap> ty_or_ptr_implements_intfc(TyCtx& cx, TyId ty, TyId intfc) {
  TyTable& t = cx.table;
  const TyId plain = strip_cnst(t, ty);
  const TyData d = t.data_of(expand_aliases_fresh(cx, plain));
  if (d.is<TyData::Ptr>() || t.data_of(underlying_ty(cx, plain)).is<TyData::Intfc>())
    return ty_implements_intfc(cx, plain, intfc);
  return ty_implements_intfc(cx, t.mk_ty(TyData::Ptr{plain}), intfc);
}

std::optional<ImplMap> ty_implements_intfc(TyCtx& cx, TyId ty, TyId intfc) {
  TyTable& t = cx.table;
  if (!satisfies_ty_set(cx, ty, intfc)) return std::nullopt;

  std::vector<TyMember> own = method_set_of(cx, ty);
  absl::flat_hash_map<std::string_view, const TyMember*> by_name;
  for (const TyMember& m : own) by_name.emplace(m.name(), &m);

  // An unexported method name matches only a method of the same package. A method belongs to the
  // package of the type that declares it (the embedded struct that promotes it, the interface
  // that holds it); one of a type without a name (an interface or struct literal) counts as the
  // package of the named type around it, else the checked one.
  const GoPackId& checked = cx.pack_id();
  const std::pair<std::string_view, GoPackKind> here{checked.path, checked.kind};
  const auto np_ty = named_of(t, deref_ptr_or_self(t, ty)).value_or(here);
  const auto np_intfc = named_of(t, intfc).value_or(here);
  auto pack_of_member = [&](const TyMember& m, std::pair<std::string_view, GoPackKind> around) {
    const auto* md = m.decl.get_if<OwnedDeclRef::Method>();
    if (!md) return around;
    if (const auto* q = std::get_if<OwnedTyTarget::QName>(&md->recv_ty.v))
      return std::pair<std::string_view, GoPackKind>{q->pid.path, q->pid.kind};
    if (std::get_if<OwnedTyTarget::Local>(&md->recv_ty.v)) return here;
    return around;
  };
  // A package and its internal test files are one package; the external test package is another.
  auto same_pack = [](std::pair<std::string_view, GoPackKind> a,
                      std::pair<std::string_view, GoPackKind> b) {
    return a.first == b.first &&
           (a.second == GoPackKind::TestPack) == (b.second == GoPackKind::TestPack);
  };

  std::vector<TyMember> required = method_set_of(cx, intfc);
  auto matches = [&](const TyMember& req, const TyMember& impl) {
    return is_exported_name(req.name()) ||
           same_pack(pack_of_member(req, np_intfc), pack_of_member(impl, np_ty));
  };

  ImplMap out;
  if (required.empty()) return out;
  if (own.empty()) return std::nullopt;

  std::vector<std::string> ip = tparams_of(cx, intfc);
  // A *T candidate has the type parameters of T.
  std::vector<std::string> tp = tparams_of(cx, deref_ptr_or_self(t, ty));
  if (ip.empty() && tp.empty()) {
    for (const TyMember& m : required) {
      auto it = by_name.find(m.name());
      if (it == by_name.end() || !matches(m, *it->second)) return std::nullopt;
      if (expand_aliases_fresh(cx, m.ty) != expand_aliases_fresh(cx, it->second->ty))
        return std::nullopt;
      out.emplace(std::string(m.name()), *it->second);
    }
    return out;
  }

  // Either side generic: its type parameters become fresh variables, and every method pair is
  // unified in one state so that each variable meets one type throughout.
  TyList ivars = fresh_vars(t, ip, "I_");
  TyList tvars = fresh_vars(t, tp, "T_");
  // The interface's methods name its type parameters as variables of their own names.
  TyVarSubst isubst;
  {
    auto iv = t.ty_list(ivars);
    for (std::size_t i = 0; i < ip.size(); ++i) isubst.map.insert_or_assign(ip[i], iv[i]);
  }
  struct Pair {
    const TyMember* req;
    const TyMember* impl;
    TyId a;
    TyId b;
  };
  std::vector<Pair> pairs;
  for (const TyMember& m : required) {
    auto it = by_name.find(m.name());
    if (it == by_name.end() || !matches(m, *it->second)) return std::nullopt;
    TyId a = subst_ty_vars(t, isubst, m.ty);
    if (auto r = instantiate_inst(cx, a, ivars)) a = *r;
    TyId b = it->second->ty;
    if (auto r = instantiate_inst(cx, b, tvars)) b = *r;
    pairs.push_back(Pair{&m, it->second, a, b});
  }
  TyEqState st(cx);
  for (const Pair& p : pairs) {
    if (!ty_eq(st, p.a, p.b)) return std::nullopt;
    out.emplace(std::string(p.req->name()), *p.impl);
  }
  return out;
}

bool implements_intfc(TyCtx& cx, TyId ty, TyId intfc) {
  return ty_implements_intfc(cx, ty, intfc).has_value();
}

bool ty_or_ptr_implements(TyCtx& cx, TyId ty, TyId intfc) {
  return ty_or_ptr_implements_intfc(cx, ty, intfc).has_value();
}

}  // namespace qelvish::go_ty
