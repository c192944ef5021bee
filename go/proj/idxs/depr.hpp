#pragma once
// The deprecation index of one package: declaration reference -> deprecation text, for every
// package-level declaration (and struct field of a package-level struct type) whose
// documentation comment holds a "Deprecated:" paragraph. The text is the note after the colon
// as the syntax layer extracts it (go/lang/comment_text). One entry of a grouped
// declaration takes its own note, else the group's. The deprecated-reference inspection looks
// the references of a file up here.

#include <optional>
#include <string>

#include <absl/container/flat_hash_map.h>

#include "go/lang/module/go_pack.hpp"
#include "go/proj/idxs/decl_key.hpp"

namespace qelvish::go_proj {

struct DeprIdx {
  absl::flat_hash_map<DeclKey, std::string, DeclKeyHash> notes;

  static DeprIdx build(go_lang::GoPack pack);
  // The deprecation text of a declaration; null when it is not deprecated.
  const std::string* find(const DeclKey& k) const;
};

}  // namespace qelvish::go_proj
