/*
 * Rebuilds a type, signature or generic declaration of one table inside another, depth first: the
 * parts are copied first, then a record over their new ids is interned. One copier does the walk,
 * with ty and sign calling each other as types nest. The free functions make a copier without a
 * memo for each call, while TyCopier keeps one that maps source ids to destination ids between
 * calls. Bounds on depth and steps put an error type in place of a part that was cut.
 */
#include "go/ty/ty/copy.hpp"

#include <string>
#include <vector>

#include "go/ty/ty/limits.hpp"

namespace qelvish::go_ty {

namespace {

constexpr std::uint32_t kUnset = UINT32_MAX;

class Copier {
 public:
  Copier(const TyTable& src, TyTable& dst, bool memo) : s_(src), d_(dst), memo_(memo) {
    // Spans and references into the source stay in use while the destination is added to, so the
    // two must be different tables.
    QELVISH_ASSERT(&src != &dst, "go_ty: copy into the table it reads");
  }

  TyId ty(TyId id) {
    if (memo_) {
      if (ty_memo_.empty()) ty_memo_.assign(s_.ty_count(), kUnset);
      if (id.v < ty_memo_.size() && ty_memo_[id.v] != kUnset) return TyId{ty_memo_[id.v]};
    }
    if (depth_ == 0) steps_ = 0;  // each outermost call has its own budget
    // Calls at depths 0 to kMaxTyDepth - 1 go on and the next level down becomes Err, as does a
    // step past kMaxTySteps. A memo hit has already returned above and uses up no step.
    if (depth_ >= kMaxTyDepth || ++steps_ > kMaxTySteps) {
      limited_ = true;  // what a bound cut short is not remembered from here on
      return d_.mk_ty(TyData::Err{depth_ >= kMaxTyDepth ? kTyTooDeep : kTyTooLarge});
    }
    ++depth_;
    TyId r = ty_inner(id);
    --depth_;
    // A cut depends on how deep the walk stood on arrival, so storing it would hand the error to a
    // later, shallower use of the same id. limited_ is not reset: after one cut no more types or
    // signatures are stored, though earlier entries still serve.
    if (memo_ && !limited_ && id.v < ty_memo_.size()) ty_memo_[id.v] = r.v;
    return r;
  }

  // When this is the outermost call depth_ is 0, so each constraint, parameter and result gets its
  // own budget; reached through a Func type, they share the budget of the type around them.
  SignId sign(SignId id) {
    if (memo_) {
      if (sign_memo_.empty()) sign_memo_.assign(s_.sign_count(), kUnset);
      if (id.v < sign_memo_.size() && sign_memo_[id.v] != kUnset) return SignId{sign_memo_[id.v]};
    }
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
    SignId r = d_.mk_sign_from_parts(parts, params, results);
    if (memo_ && !limited_ && id.v < sign_memo_.size()) sign_memo_[id.v] = r.v;
    return r;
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

  // A text of the source as a text of the destination.
  std::uint32_t str(std::uint32_t sid) {
    if (!memo_) return d_.intern_str(s_.str(sid));
    if (str_memo_.empty()) str_memo_.assign(s_.strings().size(), kUnset);
    if (sid < str_memo_.size()) {
      std::uint32_t& m = str_memo_[sid];
      if (m == kUnset) m = d_.intern_str(s_.str(sid));
      return m;
    }
    return d_.intern_str(s_.str(sid));
  }

  TyList ty_list(TyList l) {
    auto v = list(l);
    return d_.intern_ty_list(v);
  }

  // Rebuilds the stored record with its parts copied; texts are re-interned in the destination.
  TyId ty_inner(TyId id) {
    TyRec r = s_.rec(id);
    // Nested wrappers collapse: Cnst(Int, Cnst(Rune, T)) is stored as Cnst(Int, T), with the outer
    // kind taken from r.b. This branch returns, so the switch below meets no Cnst.
    if (r.kind == TyKind::Cnst) {
      // The outer kind over the innermost plain type, as data_of_with_cnst reads it.
      TyId plain{r.x};
      while (s_.rec(plain).kind == TyKind::Cnst) plain = TyId{s_.rec(plain).x};
      TyId copied = ty(plain);
      return d_.intern_data(TyRec{TyKind::Cnst, r.b, 0, copied.v, 0, 0});
    }
    // r is a copy of the record, and only members that hold source ids or ranges are replaced; the
    // rest reaches intern_data unchanged.
    switch (r.kind) {
      case TyKind::Named:
        r.x = str(r.x);
        r.y = str(r.y);
        break;
      case TyKind::TyVar:
      case TyKind::Pack:
      case TyKind::Err:
        r.x = str(r.x);
        break;
      case TyKind::Basic:
      case TyKind::Nil:
      case TyKind::Untyped:
        break;
      case TyKind::Arr:
      case TyKind::Slice:
      case TyKind::Ptr:
      case TyKind::Chan:
      case TyKind::TyConst:
      case TyKind::Tilde:
        r.x = ty(TyId{r.x}).v;
        break;
      case TyKind::Map:
        r.x = ty(TyId{r.x}).v;
        r.y = ty(TyId{r.y}).v;
        break;
      case TyKind::Func:
        r.x = sign(SignId{r.x}).v;
        break;
      case TyKind::Inst: {
        r.x = ty(TyId{r.x}).v;
        TyList args = ty_list(TyList{r.y, r.z});
        r.y = args.start;
        r.z = args.end;
        break;
      }
      case TyKind::Tuple:
      case TyKind::Union: {
        TyList l = ty_list(TyList{r.x, r.y});
        r.x = l.start;
        r.y = l.end;
        break;
      }
      case TyKind::Struct: {
        auto ids = s_.field_list(RecList{r.x, r.y});
        std::vector<Field> fields;
        fields.reserve(ids.size());
        for (FieldId f : ids) {
          const Field& fr = s_.field(f);
          // The name is still a source id here; a second pass converts the names, so texts inside
          // the field types are interned before them.
          fields.push_back(Field{fr.name, fr.embedded, ty(fr.ty)});
        }
        for (Field& f : fields) f.name = str(f.name);
        RecList l = d_.intern_fields(fields);
        r.x = l.start;
        r.y = l.end;
        break;
      }
      case TyKind::Local:
        return d_.mk_ty(s_.data_of(id));
      case TyKind::Intfc: {
        const IntfcRec ir = s_.intfc_rec(r.x);
        TyList embedded = ty_list(ir.embedded);
        auto ids = s_.method_list(ir.methods);
        std::vector<Method> methods;
        methods.reserve(ids.size());
        for (MethodId m : ids) {
          const Method& mr = s_.method(m);
          methods.push_back(Method{mr.name, sign(mr.sign)});
        }
        for (Method& m : methods) m.name = str(m.name);
        // r.x refers to a separate interface record of the source, so patching r is not enough and
        // the type is built from a description.
        return d_.mk_ty(TyData::Intfc{embedded, d_.intern_methods(methods)});
      }
      case TyKind::Cnst:
        core::fatal("explicit panic");
    }
    return d_.intern_data(r);
  }

  const TyTable& s_;
  TyTable& d_;
  bool memo_;
  bool limited_ = false;
  int depth_ = 0;
  std::uint32_t steps_ = 0;
  std::vector<std::uint32_t> ty_memo_;
  std::vector<std::uint32_t> sign_memo_;
  std::vector<std::uint32_t> str_memo_;
};

}  // namespace

// Without a memo a shared part is walked wherever it occurs: ten levels of structs whose two
// fields have the same type, over a basic type, would take 2^11 - 1 = 2047 calls of ty, where a
// memo needs 11 walks.
TyId copy_ty(const TyTable& src, TyId id, TyTable& dst) {
  return Copier(src, dst, false).ty(id);
}

SignId copy_sign(const TyTable& src, SignId id, TyTable& dst) {
  return Copier(src, dst, false).sign(id);
}

GenericId copy_generic(const TyTable& src, GenericId id, TyTable& dst) {
  return Copier(src, dst, false).generic(id);
}

class TyCopier::Impl : public Copier {
 public:
  using Copier::Copier;
};

TyCopier::TyCopier(const TyTable& src, TyTable& dst)
    : impl_(std::make_unique<Impl>(src, dst, true)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
TyCopier::~TyCopier() = default;
TyId TyCopier::ty(TyId id) {
  return impl_->ty(id);
}
SignId TyCopier::sign(SignId id) {
  return impl_->sign(id);
}
GenericId TyCopier::generic(GenericId id) {
  return impl_->generic(id);
}

}  // namespace qelvish::go_ty
