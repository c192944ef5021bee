#pragma once
// The rebuilding skeleton of every walk that rebuilds a type (substitution and binding of type
// variables, alias expansion, type-variable resolution, ...): descend through every composite
// variant, let the walk replace the types it cares about, intern the rebuilt description under the
// input's constant kind. A walk that passes the bounds of limits.hpp puts an error type where it
// stopped.

#include <cstdint>
#include <optional>
#include <vector>

#include "go/ty/table/table.hpp"
#include "go/ty/ty/limits.hpp"

namespace qelvish::go_ty {

// Derived provides `std::optional<TyId> special(TyId id, const TyData& plain)`: the replacement
// of a type (its description seen through Cnst), or none to rebuild it as usual.
template <typename Derived>
class TyRebuild {
 public:
  explicit TyRebuild(TyTable& t) : t_(t) {}

  TyId ty(TyId id) {
    if (depth_ >= kMaxTyDepth) return t_.mk_ty(TyData::Err{kTyTooDeep});
    if (++steps_ > kMaxTySteps) return t_.mk_ty(TyData::Err{kTyTooLarge});
    ++depth_;
    auto mark = static_cast<Derived*>(this)->on_enter();
    TyId r = ty_inner(id);
    static_cast<Derived*>(this)->on_leave(mark, id, r);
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
      parts.push_back({t_.str(p.name), c ? std::optional<TyId>(ty(*c)) : std::nullopt});
    }
    std::vector<TyId> params = list(s.params);
    std::vector<TyId> results = list(s.results);
    return t_.mk_sign_from_parts(parts, params, results);
  }

  // Copied out first: interning grows the store the list lives in.
  std::vector<TyId> list(TyList l) {
    auto items = t_.ty_list(l);
    std::vector<TyId> v(items.begin(), items.end());
    for (TyId& e : v) e = ty(e);
    return v;
  }

 protected:
  // Hooks around each type's walk; the defaults do nothing.
  int on_enter() { return 0; }
  void on_leave(int, TyId, TyId) {}

  TyTable& t_;

 private:
  TyId ty_inner(TyId id) {
    {
      TyData plain = t_.data_of(id);
      if (std::optional<TyId> r = static_cast<Derived*>(this)->special(id, plain)) return *r;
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

  int depth_ = 0;
  std::uint32_t steps_ = 0;
};

}  // namespace qelvish::go_ty
