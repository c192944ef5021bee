/*
 * Answers small questions about one type and binds type parameters of a signature. A base class
 * descends depth first and calls the derived walker back for each type entered and each signature
 * met; the walker notes what it looks for and hands parts of the signature back to the base. The
 * public functions build a fresh walker per call, so its counters start at zero. Only
 * instantiate_sign takes a mutable table, because it interns new lists and signatures.
 */
#include "go/ty/ty/visit.hpp"

#include <algorithm>
#include <vector>

#include "go/ty/ty/limits.hpp"
#include "go/ty/ty/subst.hpp"

namespace qelvish::go_ty {

namespace {

// The parts of one type in walk order, for the two read-only walks. Signatures are handed to
// `Derived::sign` because the walks differ there.
template <typename Derived>
class PartWalk {
 public:
  explicit PartWalk(const TyTable& t) : t_(t) {}

  void ty(TyId id) {
    // Types already seen are not remembered, so a shared part is walked again by each path to it:
    // 20 nested maps, each with one type as both key and value, give 2^20 leaf visits. Depth
    // bounds one path; `steps_`, which is not lowered on return, bounds their sum.
    if (depth_ >= kMaxTyDepth || ++steps_ > kMaxTySteps) return;
    ++depth_;
    TyData d = t_.data_of(id);
    self().on_type(d);
    switch (d.kind()) {
      case TyKind::Arr:
        ty(d.as<TyData::Arr>().elem);
        break;
      case TyKind::Slice:
        ty(d.as<TyData::Slice>().elem);
        break;
      case TyKind::Ptr:
        ty(d.as<TyData::Ptr>().elem);
        break;
      case TyKind::Chan:
        ty(d.as<TyData::Chan>().elem);
        break;
      case TyKind::TyConst:
        ty(d.as<TyData::TyConst>().ty);
        break;
      case TyKind::Tilde:
        ty(d.as<TyData::Tilde>().ty);
        break;
      case TyKind::Map:
        ty(d.as<TyData::Map>().key);
        ty(d.as<TyData::Map>().value);
        break;
      case TyKind::Inst:
        ty(d.as<TyData::Inst>().base);
        list(d.as<TyData::Inst>().args);
        break;
      case TyKind::Tuple:
        list(d.as<TyData::Tuple>().elems);
        break;
      case TyKind::Union:
        list(d.as<TyData::Union>().terms);
        break;
      case TyKind::Struct:
        for (FieldId f : t_.field_list(d.as<TyData::Struct>().fields)) ty(t_.field(f).ty);
        break;
      case TyKind::Func:
        self().sign(d.as<TyData::Func>().sign);
        break;
      case TyKind::Intfc:
        list(d.as<TyData::Intfc>().embedded);
        for (MethodId m : t_.method_list(d.as<TyData::Intfc>().methods))
          self().sign(t_.method(m).sign);
        break;
      // Leaves were already shown to on_type. Not opening a Named type also lets a type that
      // refers to itself by name come to an end.
      default:
        break;
    }
    --depth_;
  }

  void list(TyList l) {
    for (TyId e : t_.ty_list(l)) ty(e);
  }

 protected:
  const TyTable& t_;

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
  int depth_ = 0;
  std::uint32_t steps_ = 0;
};

// `found_` is the caller's flag and is only ever set to true, so the caller must clear it first. A
// hit does not end the walk.
class Occurs : public PartWalk<Occurs> {
 public:
  Occurs(const TyTable& t, bool& found) : PartWalk(t), found_(found) {}
  void on_type(const TyData& d) {
    if (d.is<TyData::TyVar>()) found_ = true;
  }
  void sign(SignId id) {
    const Sign& s = t_.sign(id);
    // Declaring a type parameter is not an occurrence; a TyVar inside its constraint is.
    for (ParamId pid : t_.param_list(s.tparams)) {
      const Param& p = t_.param(pid);
      (void)t_.str(p.name);  // the name must be a text of this table
      if (auto c = p.constraint()) ty(*c);
    }
    list(s.params);
    list(s.results);
  }

 private:
  bool& found_;
};

class ErrOccurs : public PartWalk<ErrOccurs> {
 public:
  ErrOccurs(const TyTable& t, bool& found) : PartWalk(t), found_(found) {}
  void on_type(const TyData& d) {
    if (d.is<TyData::Err>()) found_ = true;
  }
  void sign(SignId id) {
    const Sign& s = t_.sign(id);
    list(s.params);
    list(s.results);
  }

 private:
  bool& found_;
};

// An Inst has no path of its own; the walk reports its base. Results go before parameters, so
// func(a.T) b.U reports b, then a.
class Packs : public PartWalk<Packs> {
 public:
  Packs(const TyTable& t, core::FnRef<void(std::string_view)> out) : PartWalk(t), out_(out) {}
  void on_type(const TyData& d) {
    if (const auto* n = d.get_if<TyData::Named>())
      out_(n->path);
    else if (const auto* l = d.get_if<TyData::Local>())
      out_(l->path);
    else if (const auto* p = d.get_if<TyData::Pack>())
      out_(p->path);
  }
  void sign(SignId id) {
    const Sign& s = t_.sign(id);
    list(s.results);
    list(s.params);
  }

 private:
  core::FnRef<void(std::string_view)> out_;
};

}  // namespace

void visit_ty(const TyTable& t, TyId id, bool& found) {
  Occurs(t, found).ty(id);
}

void visit_sign(const TyTable& t, SignId id, bool& found) {
  Occurs(t, found).sign(id);
}

bool has_err_ty(const TyTable& t, TyId id) {
  bool found = false;
  ErrOccurs(t, found).ty(id);
  return found;
}

void for_each_ty_pack(const TyTable& t, TyId id, core::FnRef<void(std::string_view)> add) {
  Packs(t, add).ty(id);
}

std::optional<TyTarget> ty_shape(const TyTable& t, TyId id) {
  // Only an Inst goes round again: for List[int] the first pass moves `id` to List and the second
  // returns its name. Pointers and slices are not looked through.
  for (int guard = 0; guard < kMaxTyDepth; ++guard) {
    TyData d = t.data_of(id);
    switch (d.kind()) {
      case TyKind::Named: {
        const auto& n = d.as<TyData::Named>();
        return TyTarget{TyTarget::QName{PackIdView{n.path, n.kind}, n.name}};
      }
      case TyKind::Local: {
        const auto& l = d.as<TyData::Local>();
        return TyTarget{TyTarget::Local{l.file, l.node}};
      }
      case TyKind::Struct:
        return TyTarget{TyTarget::Anon{id}};
      case TyKind::Inst:
        id = d.as<TyData::Inst>().base;
        continue;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

SignId instantiate_sign(TyTable& t, const Sign& sign, TyList args) {
  auto tparams = t.param_list(sign.tparams);
  auto arg_ids = t.ty_list(args);
  // With parameters K, V, R and arguments int, string, `bound` is 2: K and V go into the map, R
  // into `rest`.
  std::size_t bound = std::min(tparams.size(), arg_ids.size());

  // Later pairs of the same name win, as map insertion in name order with replacement would.
  TyVarSubst subst;
  for (std::size_t i = 0; i < bound; ++i)
    subst.map.insert_or_assign(std::string(t.str(t.param(tparams[i]).name)), arg_ids[i]);

  std::vector<TParamPart> rest;
  for (std::size_t i = bound; i < tparams.size(); ++i) {
    const Param& p = t.param(tparams[i]);
    rest.push_back({t.str(p.name), p.constraint()});
  }
  RecList rest_list = t.intern_params(rest);
  // Bound parameters must leave the list, or the result would still declare them. `mid` keeps the
  // old parameter and result types until the substitution below.
  SignId mid = t.intern_sign(Sign{rest_list, sign.params, sign.results});
  return subst_ty_vars_sign(t, subst, mid);
}

}  // namespace qelvish::go_ty
