#pragma once
// The explicit names of import specs: "." for a dot import, "_" for a blank one, or an alias.

#include <string>

#include <absl/container/flat_hash_map.h>

#include "go/lang/ast/access.hpp"

namespace qelvish::go_ty {

// False only for a blank import (`import _ "p"`).
template <typename N>
bool id_is_not_blank(const N& spec) {
  if (go_lang::child_token(spec, go_lang::GoTokenKind::Dot)) return true;
  auto id = go_lang::child_token(spec, go_lang::GoTokenKind::Id);
  return !id || id->text_string() != "_";
}

// Records path -> written name ("." for a dot import); an unnamed spec or one without a path
// records nothing. A later spec of the same path replaces an earlier one.
template <typename N>
void record_import_name(absl::flat_hash_map<std::string, std::string>& names, const N& spec) {
  auto path = go_lang::ImportSpec<N>::unchecked(spec).path();
  if (!path) return;
  auto tok = go_lang::child_token(spec, go_lang::GoTokenKind::Dot);
  if (!tok) tok = go_lang::child_token(spec, go_lang::GoTokenKind::Id);
  if (!tok) return;
  names.insert_or_assign(std::move(*path), tok->text_string());
}

}  // namespace qelvish::go_ty
