#include "go/ty/ty/subst.hpp"

#include <optional>

#include "go/ty/ty/limits.hpp"

namespace qelvish::go_ty {

namespace {

// The shared skeleton. `Special` answers the replacement of a type whose description (seen
// through Cnst) is the walk's special case, or none to walk it as usual.
template <typename Special>
class Rebuild {
 public:
  Rebuild(TyTable& t, Special sp) : t_(t), sp_(std::move(sp)) {}

  TyId ty(TyId id) {
    if (depth_ >= kMaxTyDepth) return t_.mk_ty(TyData::Err{kTyTooDeep});
    if (++steps_ > kMaxTySteps) return t_.mk_ty(TyData::Err{kTyTooLarge});
    ++depth_;
    TyId r = ty_inner(id);
    --depth_;
    return r;
  }

  SignId sign(SignId id) {
    const Sign s = t_.sign(id);
    std::vector<TParamPart> parts;
    // Copied out: walking a constraint may intern parameter lists and grow their store.
    auto tparams = t_.param_list(s.tparams);
    const std::vector<ParamId> pids(tparams.begin(), tparams.end());
    for (ParamId pid : pids) {
      const Param p = t_.param(pid);
      auto c = p.constraint();
      // Texts of the table never move, so the view survives the interning below.
      parts.push_back({t_.str(p.name), c ? std::optional<TyId>(ty(*c)) : std::nullopt});
    }
    std::vector<TyId> params = list(s.params);
    std::vector<TyId> results = list(s.results);
    return t_.mk_sign_from_parts(parts, params, results);
  }

  // The list is copied out first: interning grows the store it lives in.
  std::vector<TyId> list(TyList l) {
    auto items = t_.ty_list(l);
    std::vector<TyId> v(items.begin(), items.end());
    for (TyId& e : v) e = ty(e);
    return v;
  }

 private:
  TyId ty_inner(TyId id) {
    {
      TyData plain = t_.data_of(id);
      if (std::optional<TyId> r = sp_(t_, plain, id)) return *r;
    }
    auto [d, k] = t_.data_of_with_cnst(id);
    switch (d.kind()) {
      case TyKind::Named:
      case TyKind::Local:
      case TyKind::Basic:
      case TyKind::TyVar:
      case TyKind::Pack:
      case TyKind::Nil:
      case TyKind::Untyped:
      case TyKind::Err:
      case TyKind::Cnst:
        return id;
      case TyKind::Arr: {
        auto a = d.as<TyData::Arr>();
        return t_.mk_ty(TyData::Arr{a.len, ty(a.elem)}, k);
      }
      case TyKind::Slice: {
        auto a = d.as<TyData::Slice>();
        return t_.mk_ty(TyData::Slice{a.variadic, ty(a.elem)}, k);
      }
      case TyKind::Ptr:
        return t_.mk_ty(TyData::Ptr{ty(d.as<TyData::Ptr>().elem)}, k);
      case TyKind::Chan: {
        auto c = d.as<TyData::Chan>();
        return t_.mk_ty(TyData::Chan{c.dir, ty(c.elem)}, k);
      }
      case TyKind::TyConst:
        return t_.mk_ty(TyData::TyConst{ty(d.as<TyData::TyConst>().ty)}, k);
      case TyKind::Tilde:
        return t_.mk_ty(TyData::Tilde{ty(d.as<TyData::Tilde>().ty)}, k);
      case TyKind::Map: {
        auto m = d.as<TyData::Map>();
        TyId key = ty(m.key);
        TyId value = ty(m.value);
        return t_.mk_ty(TyData::Map{key, value}, k);
      }
      case TyKind::Tuple: {
        auto v = list(d.as<TyData::Tuple>().elems);
        return t_.mk_ty(TyData::Tuple{t_.intern_ty_list(v)}, k);
      }
      case TyKind::Union: {
        auto v = list(d.as<TyData::Union>().terms);
        return t_.mk_ty(TyData::Union{t_.intern_ty_list(v)}, k);
      }
      case TyKind::Inst: {
        auto i = d.as<TyData::Inst>();
        TyId base = ty(i.base);
        auto v = list(i.args);
        return t_.mk_ty(TyData::Inst{base, t_.intern_ty_list(v)}, k);
      }
      case TyKind::Struct: {
        auto ids = t_.field_list(d.as<TyData::Struct>().fields);
        std::vector<FieldId> fids(ids.begin(), ids.end());
        std::vector<Field> fields;
        fields.reserve(fids.size());
        for (FieldId f : fids) {
          Field fr = t_.field(f);
          fr.ty = ty(fr.ty);
          fields.push_back(fr);
        }
        return t_.mk_ty(TyData::Struct{t_.intern_fields(fields)}, k);
      }
      case TyKind::Intfc: {
        auto i = d.as<TyData::Intfc>();
        auto emb = list(i.embedded);
        TyList embedded = t_.intern_ty_list(emb);
        auto ids = t_.method_list(i.methods);
        std::vector<MethodId> mids(ids.begin(), ids.end());
        std::vector<Method> methods;
        methods.reserve(mids.size());
        for (MethodId m : mids) {
          Method mr = t_.method(m);
          mr.sign = sign(mr.sign);
          methods.push_back(mr);
        }
        return t_.mk_ty(TyData::Intfc{embedded, t_.intern_methods(methods)}, k);
      }
      case TyKind::Func:
        return t_.mk_ty(TyData::Func{sign(d.as<TyData::Func>().sign)}, k);
    }
    return id;
  }

  TyTable& t_;
  Special sp_;
  int depth_ = 0;
  std::uint32_t steps_ = 0;
};

template <typename Special>
Rebuild(TyTable&, Special) -> Rebuild<Special>;

auto subst_special(const TyVarSubst& s) {
  return [&s](TyTable& t, const TyData& d, TyId id) -> std::optional<TyId> {
    const auto* v = d.get_if<TyData::TyVar>();
    if (!v) return std::nullopt;
    if (auto it = s.map.find(v->name); it != s.map.end()) return it->second;
    if (s.report_unresolved) {
      std::string msg = "Unresolved type variable ";
      msg += v->name;
      return t.mk_ty(TyData::Err{msg});
    }
    return id;
  };
}

auto bind_special(const TyVarBinding& b) {
  return [&b](TyTable& t, const TyData& d, TyId) -> std::optional<TyId> {
    const auto* v = d.get_if<TyData::TyVar>();
    if (!v) return std::nullopt;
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
    if (!s || !s->variadic) return std::nullopt;
    return t.mk_ty(TyData::Slice{false, s->elem});
  };
}

auto rename_special(const NamedTyRename& r) {
  return [&r](TyTable& t, const TyData& d, TyId id) -> std::optional<TyId> {
    const auto* n = d.get_if<TyData::Named>();
    if (!n) return std::nullopt;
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
