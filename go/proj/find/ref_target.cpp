// Reference targets: conversions, scope, names, hashing and the conversion from the editor's form.

#include "go/proj/find/ref_target.hpp"

#include <absl/hash/hash.h>

#include "go/proj/proj.hpp"
#include "go/ty/resolve/resolve.hpp"

namespace qelvish::go_proj::find {

namespace {

// One field-by-field conversion between the two text forms of a declaration reference.
template <typename To, typename From>
go_ty::BasicPackId<To> conv(const go_ty::BasicPackId<From>& p) {
  // With string_view as `To` the path borrows from `p`; with string it is copied.
  return {To(p.path), p.kind};
}

// The `conv` overloads build on each other: package id, then type and variable targets, then the
// whole reference. Each must stay below those it calls, because a template finds this namespace's
// overloads only if they are declared before it.
template <typename To, typename From>
go_ty::BasicTyTarget<To> conv(const go_ty::BasicTyTarget<From>& t) {
  using R = go_ty::BasicTyTarget<To>;
  using F = go_ty::BasicTyTarget<From>;
  return std::visit(
      [](const auto& x) -> R {
        using X = std::decay_t<decltype(x)>;
        // An unnamed type's `ty` is carried over as it is, having no text to convert. The last
        // branch takes the one alternative left, Local.
        if constexpr (std::is_same_v<X, typename F::QName>)
          return typename R::QName{conv<To>(x.pid), To(x.name)};
        else if constexpr (std::is_same_v<X, typename F::QNameTyVar>)
          return typename R::QNameTyVar{conv<To>(x.pid), To(x.decl_name), To(x.name)};
        else if constexpr (std::is_same_v<X, typename F::Anon>)
          return typename R::Anon{x.ty};
        else
          return typename R::Local{x.url, x.id};
      },
      t.v);
}

template <typename To, typename From>
go_ty::BasicVarTarget<To> conv(const go_ty::BasicVarTarget<From>& t) {
  using R = go_ty::BasicVarTarget<To>;
  using F = go_ty::BasicVarTarget<From>;
  return std::visit(
      [](const auto& x) -> R {
        using X = std::decay_t<decltype(x)>;
        // A package name converts its path but keeps the URL and node id of the declaring node.
        // What is left for the last branch is the blank identifier, which carries no data.
        if constexpr (std::is_same_v<X, typename F::Pack>)
          return typename R::Pack{To(x.path), x.url, x.id};
        else if constexpr (std::is_same_v<X, typename F::QName>)
          return typename R::QName{conv<To>(x.pid), To(x.name)};
        else if constexpr (std::is_same_v<X, typename F::Local>)
          return typename R::Local{x.url, x.id};
        else
          return typename R::Blank{};
      },
      t.v);
}

template <typename To, typename From>
go_ty::BasicDeclRef<To> conv(const go_ty::BasicDeclRef<From>& t) {
  using R = go_ty::BasicDeclRef<To>;
  using F = go_ty::BasicDeclRef<From>;
  return std::visit(
      [](const auto& x) -> R {
        using X = std::decay_t<decltype(x)>;
        // The type of `x.target` picks the overload: a variable target for Var, a type target for
        // Ty and TyAlias.
        if constexpr (std::is_same_v<X, typename F::Var>)
          return typename R::Var{To(x.name), conv<To>(x.target)};
        else if constexpr (std::is_same_v<X, typename F::Field>)
          return typename R::Field{conv<To>(x.ty), To(x.name)};
        else if constexpr (std::is_same_v<X, typename F::Func>)
          return typename R::Func{conv<To>(x.pid), To(x.name)};
        else if constexpr (std::is_same_v<X, typename F::Method>)
          return typename R::Method{conv<To>(x.recv_ty), To(x.name), x.ptr};
        else if constexpr (std::is_same_v<X, typename F::Ty>)
          return typename R::Ty{To(x.name), conv<To>(x.target)};
        else if constexpr (std::is_same_v<X, typename F::TyAlias>)
          return typename R::TyAlias{To(x.name), conv<To>(x.target)};
        else
          return typename R::Label{To(x.name), x.url, x.id};
      },
      t.v);
}

// Scope of a type, which its fields and methods share. A type parameter belongs to the declaration
// that lists it: `T` of `type Box[T any]` gives package level with the name `Box`, not `T`.
RefScope ty_scope(const go_ty::TyTarget& t) {
  using T = go_ty::TyTarget;
  if (const auto* q = std::get_if<T::QName>(&t.v)) return {RefScope::PackLevel{q->pid, q->name}};
  if (const auto* q = std::get_if<T::QNameTyVar>(&t.v))
    return {RefScope::PackLevel{q->pid, q->decl_name}};
  if (const auto* l = std::get_if<T::Local>(&t.v)) return {RefScope::Local{l->url, l->id}};
  // Only unnamed types get here.
  return {RefScope::None{}};
}

// Points into `t`, so the result must not outlive it; null for local and unnamed types, which
// carry no package.
const go_ty::PackIdView* ty_pid(const go_ty::TyTarget& t) {
  using T = go_ty::TyTarget;
  if (const auto* q = std::get_if<T::QName>(&t.v)) return &q->pid;
  if (const auto* q = std::get_if<T::QNameTyVar>(&t.v)) return &q->pid;
  return nullptr;
}

template <typename H>
H hash_pid(H h, const go_ty::PackIdView& p) {
  // The kind is hashed too, as the production and test packages of one path are different
  // packages.
  return H::combine(std::move(h), p.path, static_cast<std::uint8_t>(p.kind));
}

template <typename H>
H hash_ty(H h, const go_ty::TyTarget& t) {
  using T = go_ty::TyTarget;
  // The tag goes in first, so that alternatives holding equal texts still feed the hash different
  // input.
  h = H::combine(std::move(h), t.tag());
  if (const auto* q = std::get_if<T::QName>(&t.v))
    return H::combine(hash_pid(std::move(h), q->pid), q->name);
  if (const auto* q = std::get_if<T::QNameTyVar>(&t.v))
    return H::combine(hash_pid(std::move(h), q->pid), q->decl_name, q->name);
  if (const auto* a = std::get_if<T::Anon>(&t.v)) return H::combine(std::move(h), a->ty);
  // The other three alternatives have returned, so `std::get` finds a Local here and cannot throw.
  const auto& l = std::get<T::Local>(t.v);
  return H::combine(std::move(h), l.url, l.id);
}

// A hashable wrapper, so that absl's combiners drive the whole walk.
struct Hashed {
  // Held by reference: a wrapper must not outlive the target it hashes.
  const RefTargetView& t;
  template <typename H>
  friend H AbslHashValue(H h, const Hashed& w) {
    using R = RefTargetView;
    const R& t = w.t;
    h = H::combine(std::move(h), t.tag());
    return std::visit(
        [&](const auto& x) -> H {
          using X = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<X, R::Var>) {
            using V = go_ty::VarTarget;
            // The inner tag separates, for example, a package-level variable from a local one of
            // the same name.
            H g = H::combine(std::move(h), x.name, x.target.tag());
            if (const auto* p = std::get_if<V::Pack>(&x.target.v))
              return H::combine(std::move(g), p->path, p->url, p->id);
            if (const auto* q = std::get_if<V::QName>(&x.target.v))
              return H::combine(hash_pid(std::move(g), q->pid), q->name);
            if (const auto* l = std::get_if<V::Local>(&x.target.v))
              return H::combine(std::move(g), l->url, l->id);
            // The blank identifier has nothing to add beyond its tag.
            return g;
          } else if constexpr (std::is_same_v<X, R::Field>) {
            return H::combine(hash_ty(std::move(h), x.ty), x.name);
          } else if constexpr (std::is_same_v<X, R::Func>) {
            return H::combine(hash_pid(std::move(h), x.pid), x.name);
          } else if constexpr (std::is_same_v<X, R::Method>) {
            // `ptr` counts, so methods that differ only in having a pointer receiver are different
            // keys.
            return H::combine(hash_ty(std::move(h), x.recv_ty), x.name, x.ptr);
          } else if constexpr (std::is_same_v<X, R::Ty> || std::is_same_v<X, R::TyAlias>) {
            // Both alternatives are hashed alike here; the outer tag mixed in above tells them
            // apart.
            return hash_ty(H::combine(std::move(h), x.name), x.target);
          } else {
            return H::combine(std::move(h), x.name, x.url, x.id);
          }
        },
        t.v);
  }
};

}  // namespace

// Copies the texts, so the result may outlive whatever `t` borrows from.
RefTarget own(const RefTargetView& t) {
  return conv<std::string>(t);
}

// The texts borrow from `t`, which must stay alive and unchanged while the view is used; a view of
// a temporary dangles.
RefTargetView view(const RefTarget& t) {
  return conv<std::string_view>(t);
}

go_ty::PackIdView view(const GoPackId& id) {
  return {id.path, id.kind};
}

GoPackId pack_id(const go_ty::PackIdView& id) {
  return GoPackId{std::string(id.path), id.kind};
}

// Members take the scope of their type: a field `Name` of the package-level type `User` yields
// `User`, the name of the owning declaration. The returned names point at the texts that `t`
// borrows.
RefScope ref_scope(const RefTargetView& t) {
  using R = RefTargetView;
  return std::visit(
      [](const auto& x) -> RefScope {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, R::Var>) {
          using V = go_ty::VarTarget;
          // An imported package's name is visible in the importing file alone, so its scope is
          // that file and not a package.
          if (const auto* p = std::get_if<V::Pack>(&x.target.v))
            return {RefScope::Local{p->url, p->id}};
          if (const auto* q = std::get_if<V::QName>(&x.target.v))
            return {RefScope::PackLevel{q->pid, q->name}};
          if (const auto* l = std::get_if<V::Local>(&x.target.v))
            return {RefScope::Local{l->url, l->id}};
          // The blank identifier can't be referred to.
          return {RefScope::None{}};
        } else if constexpr (std::is_same_v<X, R::Field>) {
          return ty_scope(x.ty);
        } else if constexpr (std::is_same_v<X, R::Method>) {
          return ty_scope(x.recv_ty);
        } else if constexpr (std::is_same_v<X, R::Ty> || std::is_same_v<X, R::TyAlias>) {
          return ty_scope(x.target);
        } else if constexpr (std::is_same_v<X, R::Func>) {
          return {RefScope::PackLevel{x.pid, x.name}};
        } else {
          // Labels are the one alternative left, and they are local to a file.
          return {RefScope::Local{x.url, x.id}};
        }
      },
      t.v);
}

std::string_view ref_name(const RefTargetView& t) {
  // Compiles only while each alternative has a `name` member.
  return std::visit([](const auto& x) -> std::string_view { return x.name; }, t.v);
}

bool is_builtin_target(const RefTargetView& t) {
  using R = RefTargetView;
  // Stays null for labels, import names, locals, the blank identifier and members of local or
  // unnamed types, and the answer is then false.
  const go_ty::PackIdView* pid = nullptr;
  if (const auto* v = t.get_if<R::Var>()) {
    if (const auto* q = std::get_if<go_ty::VarTarget::QName>(&v->target.v)) pid = &q->pid;
  } else if (const auto* f = t.get_if<R::Func>()) {
    pid = &f->pid;
  } else if (const auto* fl = t.get_if<R::Field>()) {
    pid = ty_pid(fl->ty);
  } else if (const auto* m = t.get_if<R::Method>()) {
    pid = ty_pid(m->recv_ty);
  } else if (const auto* ty = t.get_if<R::Ty>()) {
    pid = ty_pid(ty->target);
  } else if (const auto* a = t.get_if<R::TyAlias>()) {
    pid = ty_pid(a->target);
  }
  return pid && pid->path == "builtin";
}

bool is_unexported_name(std::string_view name) {
  return go_ty::is_unexported_name(name);
}

std::size_t RefTargetHash::operator()(const RefTargetView& t) const {
  // absl seeds its hashes per process, so a value must not be stored or compared across runs.
  return absl::HashOf(Hashed{t});
}

// Builds a target that owns its texts. All kinds but Method return from the switch; a method may
// first need its receiver's package corrected.
RefTarget to_ref_target(const ExtRefTarget& t, const GoProjSnapshot& s) {
  using K = ExtRefTarget::Kind;
  const PackIdOwned pid{t.pid.path, t.pid.kind};
  // Names the declaration itself, so it fits types and aliases only; fields and methods are tied
  // to `ty_name` instead.
  const TyRefTarget::QName q{pid, t.name};
  switch (t.kind) {
    case K::Ty:
      return RefTarget::Ty{t.name, q};
    case K::TyAlias:
      return RefTarget::TyAlias{t.name, q};
    case K::Field:
      return RefTarget::Field{TyRefTarget::QName{pid, t.ty_name}, t.name};
    case K::Var:
      return RefTarget::Var{t.name, VarRefTarget::QName{pid, t.name}};
    case K::Func:
      return RefTarget::Func{pid, t.name};
    case K::Method:
      break;
  }
  // Only the receiver's package can change. For a method on `User` sent with the Test package of
  // `a/b`, a test stub that lacks `User` turns the receiver into `User` of the Prod package `a/b`.
  // Without a stub, or with any other kind, the package stays as given.
  PackIdOwned recv = pid;
  if (pid.kind == GoPackKind::Test) {
    // A method of a test file on a type of the production package belongs to that type.
    if (auto stub = s.stub_provider().get_stub(t.pid); stub && !stub->lookup_ty(t.ty_name))
      recv.kind = GoPackKind::Prod;
  }
  return RefTarget::Method{TyRefTarget::QName{recv, t.ty_name}, t.name, t.ptr};
}

}  // namespace qelvish::go_proj::find
