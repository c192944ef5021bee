/*
 * Holds the parts of name resolution that do not depend on the tree layer: conversion of
 * declaration references between owned and borrowed texts, and small predicates on names and
 * declarations. One set of templates serves both directions; the caller picks the target text type
 * and passes a function that converts a single text. The walks ask the predicates which bindings a
 * bare identifier may name and which names a package exports. The file also instantiates the
 * result type for both tree layers.
 */
#include "go/ty/resolve/resolve.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "go/ty/resolve/resolver.hpp"

namespace qelvish::go_ty {

// The placeholder is a function-local static, built once on first use even when several threads
// arrive together. A null reference yields a copy of it, so callers always get a usable Url.
url::Url url_or_placeholder(const core::UrlRef& u) {
  if (u) return *u;
  static const url::Url placeholder = url::Url::main_go_test();
  return placeholder;
}

namespace {

template <typename To, typename From, typename F>
BasicTyTarget<To> conv_ty(const BasicTyTarget<From>& t, F& s) {
  using T = BasicTyTarget<To>;
  using Src = BasicTyTarget<From>;
  // Only texts go through s; kinds, urls, node ids and already interned types are copied
  // unchanged. The final else takes Local, so a new alternative needs its own branch here.
  return std::visit(
      [&](const auto& v) -> T {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, typename Src::QName>)
          return T(typename T::QName{{s(v.pid.path), v.pid.kind}, s(v.name)});
        else if constexpr (std::is_same_v<V, typename Src::QNameTyVar>)
          return T(typename T::QNameTyVar{{s(v.pid.path), v.pid.kind}, s(v.decl_name), s(v.name)});
        else if constexpr (std::is_same_v<V, typename Src::Anon>)
          return T(typename T::Anon{v.ty});
        else
          return T(typename T::Local{v.url, v.id});
      },
      t.v);
}

template <typename To, typename From, typename F>
BasicVarTarget<To> conv_var(const BasicVarTarget<From>& t, F& s) {
  using T = BasicVarTarget<To>;
  using Src = BasicVarTarget<From>;
  return std::visit(
      [&](const auto& v) -> T {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, typename Src::Pack>)
          return T(typename T::Pack{s(v.path), v.url, v.id});
        else if constexpr (std::is_same_v<V, typename Src::QName>)
          return T(typename T::QName{{s(v.pid.path), v.pid.kind}, s(v.name)});
        else if constexpr (std::is_same_v<V, typename Src::Local>)
          return T(typename T::Local{v.url, v.id});
        else
          return T(typename T::Blank{});
      },
      t.v);
}

// conv takes the text function by value and lends it to conv_ty and conv_var by reference, so one
// function object handles the nested texts too.
template <typename To, typename From, typename F>
BasicDeclRef<To> conv(const BasicDeclRef<From>& r, F s) {
  using T = BasicDeclRef<To>;
  using Src = BasicDeclRef<From>;
  return std::visit(
      [&](const auto& v) -> T {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, typename Src::Var>)
          return T(typename T::Var{s(v.name), conv_var<To>(v.target, s)});
        else if constexpr (std::is_same_v<V, typename Src::Field>)
          return T(typename T::Field{conv_ty<To>(v.ty, s), s(v.name)});
        else if constexpr (std::is_same_v<V, typename Src::Func>)
          return T(typename T::Func{{s(v.pid.path), v.pid.kind}, s(v.name)});
        else if constexpr (std::is_same_v<V, typename Src::Method>)
          return T(typename T::Method{conv_ty<To>(v.recv_ty, s), s(v.name), v.ptr});
        else if constexpr (std::is_same_v<V, typename Src::Ty>)
          return T(typename T::Ty{s(v.name), conv_ty<To>(v.target, s)});
        else if constexpr (std::is_same_v<V, typename Src::TyAlias>)
          return T(typename T::TyAlias{s(v.name), conv_ty<To>(v.target, s)});
        else
          return T(typename T::Label{s(v.name), v.url, v.id});
      },
      r.v);
}

}  // namespace

OwnedDeclRef to_owned_decl_ref(const RefTarget& r) {
  return conv<std::string>(r, [](std::string_view v) { return std::string(v); });
}

// The result borrows its texts from r, so r must outlive it and stay unmodified.
RefTarget view_owned_decl_ref(const OwnedDeclRef& r) {
  return conv<std::string_view>(r, [](const std::string& v) { return std::string_view(v); });
}

std::uint32_t decl_ref_name(const DeclRef& r) {
  return std::visit([](const auto& v) { return v.name; }, r.v);
}

std::string_view scope_kind_name(ScopeKind k) {
  // Indexed by the enum's value, so the entries must stay in the order of ScopeKind.
  static constexpr std::string_view names[] = {"FuncSign",   "FuncDecl",   "FuncLit",    "TyDef",
                                               "If",         "Switch",     "For",        "Block",
                                               "SwitchCase", "SelectCase", "DefaultCase"};
  return names[static_cast<int>(k)];
}

std::optional<DeclRef> binding_to_decl_ref(std::optional<DeclRef> d) {
  if (!d) return d;
  // The tags are positions in the reference variant. resolve_plain_id tests the same three
  // numbers, so both places change together.
  switch (d->tag()) {
    case 1:  // Field
    case 3:  // Method
    case 6:  // Label
      return std::nullopt;
    default:
      return d;
  }
}

bool is_unexported_name(std::string_view name) {
  if (name.empty()) return true;
  const unsigned char c0 = static_cast<unsigned char>(name[0]);
  if (c0 == '_' || (c0 >= 'a' && c0 <= 'z')) return true;
  // Other ASCII characters are settled here without ICU. From 0x80 on the first UTF-8 sequence is
  // decoded: "éa" counts as unexported, "Éa" does not. Ill-formed bytes make c negative and give
  // false.
  if (c0 < 0x80) return false;
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(name.data()), i, static_cast<int32_t>(name.size()), c);
  if (c < 0) return false;
  return u_hasBinaryProperty(c, UCHAR_LOWERCASE);
}

template struct ResolveResult<core::SharedLayer>;
template struct ResolveResult<core::StLayer>;

}  // namespace qelvish::go_ty
