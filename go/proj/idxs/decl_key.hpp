#pragma once
// The key under which the per-package documentation and deprecation tables file a
// declaration: a declaration reference with owned texts, of the shape name resolution gives a
// package-level declaration (so that a resolved reference looks its declaration up whole).

#include <cstddef>
#include <string>
#include <string_view>

#include "go/ty/ty/decl_ref.hpp"

namespace qelvish::go_proj {

using go_lang::GoPackId;
using DeclKey = go_ty::BasicDeclRef<std::string>;

// Hashes the variant, its names and package ids; consistent with DeclKey's equality.
struct DeclKeyHash {
  std::size_t operator()(const DeclKey& k) const;
};

// The references of the package-level declarations of package `pid`.
DeclKey ty_key(const GoPackId& pid, std::string_view name);
DeclKey ty_alias_key(const GoPackId& pid, std::string_view name);
DeclKey var_key(const GoPackId& pid, std::string_view name);
DeclKey func_key(const GoPackId& pid, std::string_view name);
DeclKey method_key(const GoPackId& pid, std::string_view recv_ty, std::string_view name, bool ptr);
DeclKey field_key(const GoPackId& pid, std::string_view struct_ty, std::string_view name);

}  // namespace qelvish::go_proj
