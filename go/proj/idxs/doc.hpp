#pragma once
// The documentation index of one package: the documentation comment of each documented
// package-level declaration (type, alias, variable or constant, function, method), keyed by the
// declaration's reference, so that a reader gets the text without parsing the declaring file.
// One entry of a grouped declaration takes its own comment, else the group's; struct
// fields, interface methods, imports and the package clause get no entry. When a key is
// declared twice the declaration found last (later file by URL, later in the file) wins.

#include <optional>
#include <string>

#include <absl/container/flat_hash_map.h>

#include "go/lang/module/go_pack.hpp"
#include "go/proj/idxs/decl_key.hpp"

namespace qelvish::go_proj {

struct DocIdx {
  absl::flat_hash_map<DeclKey, std::string, DeclKeyHash> docs;

  static DocIdx build(go_lang::GoPack pack);
  // The documentation of a declaration; null when it has none.
  const std::string* find(const DeclKey& k) const;
};

}  // namespace qelvish::go_proj
