#pragma once
// The documentation index of one package: the documentation comment of each documented
// package-level declaration (type, alias, variable or constant, function, method), keyed by the
// declaration's reference, so that a reader gets the text without parsing the declaring file.
// One entry of a grouped declaration takes its own comment, else the group's; struct
// fields, interface methods, imports and the package clause get no entry. When a key is
// declared twice the declaration found last (later file by URL, later in the file) wins.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "go/lang/module/go_pack.hpp"
#include "go/proj/idxs/decl_key.hpp"

namespace qelvish::go_proj {

class DocIdx {
 public:
  static DocIdx build(go_lang::GoPack pack);
  // The documentation of a declaration; null when it has none.
  const std::string* find(const DeclKey& k) const;
  // Every entry with its full key, in no particular order.
  std::vector<std::pair<DeclKey, std::string>> entries() const;
  std::size_t size() const { return docs_.size(); }

 private:
  // Every key names a declaration of this package, so an entry is filed under its kind and
  // names alone: a short string that stays inline, where the full reference would take some
  // hundred bytes a slot (packages of generated code hold hundreds of thousands of entries).
  GoPackId pid_;
  absl::flat_hash_map<std::string, std::string> docs_;
};

}  // namespace qelvish::go_proj
