#pragma once
// The index part of the Go project database: the versioned maps under which the file-index and
// stub-index updates file each package's indexes. Per-package records live in plain versioned
// maps; the searchable ones are owner-keyed indexes (a package contributes a container of keys,
// and each key names the packages that contribute it).
//
// Every record shares the project's VData; `ProjIdxs::View` pins all of them at one snapshot.

#include <cstdint>
#include <memory>
#include <string>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/vdata/hash_map.hpp"
#include "core/vdata/owner_idx.hpp"
#include "go/proj/idxs/doc.hpp"
#include "go/proj/idxs/intfcs.hpp"
#include "go/proj/idxs/method.hpp"
#include "go/proj/idxs/nav.hpp"
#include "go/proj/idxs/ty_emb.hpp"
#include "go/proj/snapshot.hpp"

namespace qelvish::go_proj {

// A package as the owner of index entries, hashed and compared by its id.
using PackRef = vdata::Shared<GoPackId>;

template <class V>
using PackIdxMap = vdata::VHashMap<GoPackId, std::shared_ptr<const V>>;

using IdentOwnerIdx = vdata::VOwnerIdx<std::string, absl::flat_hash_set<std::string>, PackRef>;
using MethodOwnerIdx = vdata::VOwnerIdx<MethodKey, MethodMap, PackRef>;
using ImportOwnerIdx =
    vdata::VOwnerIdx<std::string, absl::flat_hash_map<std::string, std::uint64_t>, PackRef>;
using TyEmbOwnerIdx = vdata::VOwnerIdx<TyKey, TyEmbIdx::Map, PackRef>;

// Every index pinned at one snapshot of their VData.
struct ProjIdxsView {
  PackIdxMap<NavIdx>::View nav_idx;
  PackIdxMap<DocIdx>::View doc_idx;
  PackIdxMap<DeprIdx>::View depr_idx;
  IdentOwnerIdx::View ident_idx;
  MethodOwnerIdx::View method_idx;
  MethodOwnerIdx::View intfc_method_idx;
  ImportOwnerIdx::View import_idx;
  PackIdxMap<IntfcsIdx>::View intfc_names;
  TyEmbOwnerIdx::View ty_emb_idx;
};

struct ProjIdxs {
  PackIdxMap<NavIdx> nav_idx;
  PackIdxMap<DocIdx> doc_idx;
  // Declaration -> "Deprecated:" text, for the deprecated-reference inspection.
  PackIdxMap<DeprIdx> depr_idx;
  IdentOwnerIdx ident_idx;
  MethodOwnerIdx method_idx;
  MethodOwnerIdx intfc_method_idx;
  ImportOwnerIdx import_idx;
  PackIdxMap<IntfcsIdx> intfc_names;
  TyEmbOwnerIdx ty_emb_idx;

  explicit ProjIdxs(const vdata::VDataReader& vd);

  using View = ProjIdxsView;
  View view(const vdata::VSnapshot& s) const;

  // Withdraws every package's entries at the current version (inside a write scope).
  void clear();
  // Prunes every map to what readers at `b` or later can see.
  void gc(vdata::Version b);
};

}  // namespace qelvish::go_proj
