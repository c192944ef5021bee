#include "go/ty/ty/copy.hpp"

#include <string>
#include <vector>

#include "go/ty/ty/limits.hpp"

namespace qelvish::go_ty {

namespace {

class Copier {
 public:
  Copier(const TyTable& src, TyTable& dst) : s_(src), d_(dst) {
    QELVISH_ASSERT(&src != &dst, "go_ty: copy into the table it reads");
  }

  TyId ty(TyId id) {
    if (depth_ >= kMaxTyDepth) return d_.mk_ty(TyData::Err{kTyTooDeep});
    if (++steps_ > kMaxTySteps) return d_.mk_ty(TyData::Err{kTyTooLarge});
    ++depth_;
    TyId r = ty_inner(id);
    --depth_;
    return r;
  }

  SignId sign(SignId id) {
    const Sign s = s_.sign(id);
    // Views of the source's texts stay valid: the source is not changed by the copy.
    std::vector<TParamPart> parts;
    for (ParamId pid : s_.param_list(s.tparams)) {
      const Param& p = s_.param(pid);
      auto c = p.constraint();
      parts.push_back({s_.str(p.name), c ? std::optional<TyId>(ty(*c)) : std::nullopt});
    }
    std::vector<TyId> params = list(s.params);
    std::vector<TyId> results = list(s.results);
    return d_.mk_sign_from_parts(parts, params, results);
  }

  GenericId generic(GenericId id) {
    const GenericDecl g = s_.generic(id);
    TyId body = ty(g.body);
    std::vector<TParamPart> parts;
    for (ParamId pid : s_.param_list(g.tparams)) {
      const Param& p = s_.param(pid);
      auto c = p.constraint();
      std::optional<TyId> dc = c ? std::optional<TyId>(ty(*c)) : std::nullopt;
      parts.push_back({s_.str(p.name), dc});
    }
    RecList tps = d_.intern_params(parts);
    return d_.intern_generic(GenericDecl{tps, body});
  }

 private:
  std::vector<TyId> list(TyList l) {
    auto items = s_.ty_list(l);
    std::vector<TyId> out;
    out.reserve(items.size());
    for (TyId e : items) out.push_back(ty(e));
    return out;
  }

  TyId ty_inner(TyId id) {
    auto [d, k] = s_.data_of_with_cnst(id);
    switch (d.kind()) {
      // Leaves: texts are views into the source, interned into the destination by mk_ty.
      case TyKind::Named:
      case TyKind::Local:
      case TyKind::TyVar:
      case TyKind::Pack:
      case TyKind::Err:
      case TyKind::Basic:
      case TyKind::Nil:
      case TyKind::Untyped: return d_.mk_ty(d, k);
      case TyKind::Arr: {
        auto a = d.as<TyData::Arr>();
        return d_.mk_ty(TyData::Arr{a.len, ty(a.elem)}, k);
      }
      case TyKind::Slice: {
        auto a = d.as<TyData::Slice>();
        return d_.mk_ty(TyData::Slice{a.variadic, ty(a.elem)}, k);
      }
      case TyKind::Ptr: return d_.mk_ty(TyData::Ptr{ty(d.as<TyData::Ptr>().elem)}, k);
      case TyKind::Chan: {
        auto c = d.as<TyData::Chan>();
        return d_.mk_ty(TyData::Chan{c.dir, ty(c.elem)}, k);
      }
      case TyKind::TyConst:
        return d_.mk_ty(TyData::TyConst{ty(d.as<TyData::TyConst>().ty)}, k);
      case TyKind::Tilde: return d_.mk_ty(TyData::Tilde{ty(d.as<TyData::Tilde>().ty)}, k);
      case TyKind::Map: {
        auto m = d.as<TyData::Map>();
        TyId key = ty(m.key);
        TyId value = ty(m.value);
        return d_.mk_ty(TyData::Map{key, value}, k);
      }
      case TyKind::Func: return d_.mk_ty(TyData::Func{sign(d.as<TyData::Func>().sign)}, k);
      case TyKind::Inst: {
        auto i = d.as<TyData::Inst>();
        TyId base = ty(i.base);
        auto args = list(i.args);
        return d_.mk_ty(TyData::Inst{base, d_.intern_ty_list(args)}, k);
      }
      case TyKind::Tuple: {
        auto elems = list(d.as<TyData::Tuple>().elems);
        return d_.mk_ty(TyData::Tuple{d_.intern_ty_list(elems)}, k);
      }
      case TyKind::Union: {
        auto terms = list(d.as<TyData::Union>().terms);
        return d_.mk_ty(TyData::Union{d_.intern_ty_list(terms)}, k);
      }
      case TyKind::Struct: {
        std::vector<FieldPart> parts;
        for (FieldId f : s_.field_list(d.as<TyData::Struct>().fields)) {
          FieldView fv = s_.field_of(f);
          parts.push_back({fv.name, ty(fv.ty), fv.embedded});
        }
        return d_.mk_ty(TyData::Struct{d_.intern_fields_named(parts)}, k);
      }
      case TyKind::Intfc: {
        auto i = d.as<TyData::Intfc>();
        auto emb = list(i.embedded);
        TyList embedded = d_.intern_ty_list(emb);
        std::vector<MethodPart> parts;
        for (MethodId m : s_.method_list(i.methods)) {
          const Method& mr = s_.method(m);
          parts.push_back({s_.str(mr.name), sign(mr.sign)});
        }
        return d_.mk_ty(TyData::Intfc{embedded, d_.intern_methods_named(parts)}, k);
      }
      case TyKind::Cnst: break;
    }
    core::fatal("explicit panic");
  }

  const TyTable& s_;
  TyTable& d_;
  int depth_ = 0;
  std::uint32_t steps_ = 0;
};

}  // namespace

TyId copy_ty(const TyTable& src, TyId id, TyTable& dst) { return Copier(src, dst).ty(id); }

SignId copy_sign(const TyTable& src, SignId id, TyTable& dst) {
  return Copier(src, dst).sign(id);
}

GenericId copy_generic(const TyTable& src, GenericId id, TyTable& dst) {
  return Copier(src, dst).generic(id);
}

}  // namespace qelvish::go_ty
