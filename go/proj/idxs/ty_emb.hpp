#pragma once
// The type-embedding index of one package, from its frozen stub: for every named type that a
// defined type of the package embeds (an embedded struct field, an embedded interface element),
// the names of the package's types that embed it, one entry per occurrence, in the stub's Types
// order and declaration order. Pointers and generic instances are looked through (*List[int]
// counts as List); type parameters, unions, approximations and unnamed types add nothing.
// Implementation search follows embedding through it.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "go/ty/stub/stub_idx.hpp"

namespace qelvish::go_proj {

using go_lang::GoPackId;

// A named type anywhere in the project: its package (path and kind) and its name.
struct TyKey {
  GoPackId pack;
  std::string name;
  friend bool operator==(const TyKey&, const TyKey&) = default;
  template <typename H>
  friend H AbslHashValue(H h, const TyKey& k) {
    return H::combine(std::move(h), k.pack, k.name);
  }
};

struct TyEmbIdx {
  using Map = absl::flat_hash_map<TyKey, std::vector<std::string>>;
  Map embedders;

  static TyEmbIdx build(std::shared_ptr<const go_ty::Stub> stub);
  // The same from the stub's index entry, whose type ids belong to `t`.
  static TyEmbIdx from_entry(const go_ty::StubIndexEntry& e, const go_ty::TyTable& t);
  // Files `embedding` under the named type that `ty` (of table t) stands for, if any.
  static void add_embedded(Map& m, const go_ty::TyTable& t, go_ty::TyId ty,
                           std::string_view embedding);

  // The types of this package that embed `key`; null when none does.
  const std::vector<std::string>* find(const TyKey& key) const;
};

// The embedders of `key` in one package's map: (the package, a copy of the list), or none when
// the package has no map or no type of it embeds `key`.
template <class O>
std::optional<std::pair<O, std::vector<std::string>>> ty_embedders(const TyEmbIdx::Map* m,
                                                                   const TyKey& key, O pack) {
  if (!m) return std::nullopt;
  auto it = m->find(key);
  if (it == m->end()) return std::nullopt;
  return std::pair<O, std::vector<std::string>>(std::move(pack), it->second);
}

// The same read through a pinned view of the project's embedding index, whose per-package
// payload is the package's TyEmbIdx::Map (core/vdata's VOwnerIdx): nothing when the package has
// no payload at the view's version.
template <class View, class O>
std::optional<std::pair<O, std::vector<std::string>>> get_ty_embedders(const View& v,
                                                                       const TyKey& key, O pack) {
  std::shared_ptr<const TyEmbIdx::Map> m = v.container(pack);
  return ty_embedders(m.get(), key, std::move(pack));
}

}  // namespace qelvish::go_proj
