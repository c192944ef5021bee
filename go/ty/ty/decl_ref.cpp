/*
 * Converts references to declarations between two forms that differ in how texts are held: as
 * string views, or as ids issued by an interner. One set of templates serves both directions: each
 * visits the variant, rebuilds the alternative it finds in the other form and sends its texts
 * through the function it is given, while kinds, URLs, node ids and flags carry over. The intern
 * functions pass a function that interns, the view functions one that looks an id up.
 */
#include "go/ty/ty/decl_ref.hpp"

namespace qelvish::go_ty {

namespace {

// Converts the texts of one form into the other; Fn maps one text.
template <typename To, typename From, typename Fn>
BasicPackId<To> conv_pid(const BasicPackId<From>& p, Fn&& f) {
  // f is passed on as an lvalue and not forwarded, since one conversion calls it for several
  // texts.
  return BasicPackId<To>{f(p.path), p.kind};
}

template <typename To, typename From, typename Fn>
BasicTyTarget<To> conv_ty(const BasicTyTarget<From>& t, Fn&& f) {
  using Src = BasicTyTarget<From>;
  using Dst = BasicTyTarget<To>;
  return std::visit(
      [&](const auto& c) -> Dst {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, typename Src::QName>) {
          auto pid = conv_pid<To>(c.pid, f);
          return typename Dst::QName{pid, f(c.name)};
        } else if constexpr (std::is_same_v<T, typename Src::QNameTyVar>) {
          auto pid = conv_pid<To>(c.pid, f);
          To decl = f(c.decl_name);
          return typename Dst::QNameTyVar{pid, decl, f(c.name)};
        } else if constexpr (std::is_same_v<T, typename Src::Anon>) {
          // Anon has no text to convert; its ty carries over as it stands and is not moved to
          // another table.
          return typename Dst::Anon{c.ty};
        } else {
          return typename Dst::Local{c.url, c.id};
        }
      },
      t.v);
}

template <typename To, typename From, typename Fn>
BasicVarTarget<To> conv_var(const BasicVarTarget<From>& t, Fn&& f) {
  using Src = BasicVarTarget<From>;
  using Dst = BasicVarTarget<To>;
  return std::visit(
      [&](const auto& c) -> Dst {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, typename Src::Pack>) {
          return typename Dst::Pack{f(c.path), c.url, c.id};
        } else if constexpr (std::is_same_v<T, typename Src::QName>) {
          auto pid = conv_pid<To>(c.pid, f);
          return typename Dst::QName{pid, f(c.name)};
        } else if constexpr (std::is_same_v<T, typename Src::Local>) {
          return typename Dst::Local{c.url, c.id};
        } else {
          // This last branch takes whatever is not named above, so a new alternative needs a
          // branch of its own, or it would turn into Blank and lose its data.
          return typename Dst::Blank{};
        }
      },
      t.v);
}

// Texts are converted in the order the fields are listed, which fixes the ids a fresh interner
// issues.
template <typename To, typename From, typename Fn>
BasicDeclRef<To> conv_ref(const BasicDeclRef<From>& r, Fn&& f) {
  using Src = BasicDeclRef<From>;
  using Dst = BasicDeclRef<To>;
  return std::visit(
      [&](const auto& c) -> Dst {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, typename Src::Var>) {
          // The name goes first here, as in Ty and TyAlias, while Field and Method convert the
          // type first. A Var x whose target is the QName x with path p calls f with x, p, x, and
          // an interner answers the last with the id of the first.
          To name = f(c.name);
          return typename Dst::Var{name, conv_var<To>(c.target, f)};
        } else if constexpr (std::is_same_v<T, typename Src::Field>) {
          auto ty = conv_ty<To>(c.ty, f);
          return typename Dst::Field{std::move(ty), f(c.name)};
        } else if constexpr (std::is_same_v<T, typename Src::Func>) {
          auto pid = conv_pid<To>(c.pid, f);
          return typename Dst::Func{pid, f(c.name)};
        } else if constexpr (std::is_same_v<T, typename Src::Method>) {
          auto recv = conv_ty<To>(c.recv_ty, f);
          return typename Dst::Method{std::move(recv), f(c.name), c.ptr};
        } else if constexpr (std::is_same_v<T, typename Src::Ty>) {
          To name = f(c.name);
          return typename Dst::Ty{name, conv_ty<To>(c.target, f)};
        } else if constexpr (std::is_same_v<T, typename Src::TyAlias>) {
          To name = f(c.name);
          return typename Dst::TyAlias{name, conv_ty<To>(c.target, f)};
        } else {
          return typename Dst::Label{f(c.name), c.url, c.id};
        }
      },
      r.v);
}

}  // namespace

DeclRef intern_decl_ref(const RefTarget& r, intern::Interner& in) {
  return conv_ref<std::uint32_t>(r, [&](std::string_view s) { return in.intern(s); });
}

// The same conversion for a caller that interns through a callback, which runs once for each text,
// repeats included.
DeclRef intern_decl_ref(const RefTarget& r, core::FnRef<std::uint32_t(std::string_view)> intern) {
  return conv_ref<std::uint32_t>(r, [&](std::string_view s) { return intern(s); });
}

InternedTyTarget intern_ty_target(const TyTarget& t, intern::Interner& in) {
  return conv_ty<std::uint32_t>(t, [&](std::string_view s) { return in.intern(s); });
}

// The ids must have been issued by `in`, and the texts of the result are views of what it holds,
// so the result must not be used after they are gone.
RefTarget view_decl_ref(const DeclRef& r, const intern::Interner& in) {
  return conv_ref<std::string_view>(r, [&](std::uint32_t id) { return in.get(id); });
}

TyTarget view_ty_target(const InternedTyTarget& t, const intern::Interner& in) {
  return conv_ty<std::string_view>(t, [&](std::uint32_t id) { return in.get(id); });
}

VarTarget view_var_target(const InternedVarTarget& t, const intern::Interner& in) {
  return conv_var<std::string_view>(t, [&](std::uint32_t id) { return in.get(id); });
}

}  // namespace qelvish::go_ty
