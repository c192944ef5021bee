#pragma once
// The index part of the Go project database: the versioned maps under which the file-index and
// stub-index updates file each package's indexes. A multimap from a search key to the packages
// that have it comes with a map from package to that package's index, the payload read once the
// multimap has named the package.
//
// Every record shares the project's VData; `ProjIdxs::View` pins all thirteen at one snapshot.

#include <memory>
#include <string>

#include "core/vdata/hash_map.hpp"
#include "core/vdata/hash_mmap.hpp"
#include "go/proj/idxs/doc.hpp"
#include "go/proj/idxs/intfcs.hpp"
#include "go/proj/idxs/method.hpp"
#include "go/proj/idxs/nav.hpp"
#include "go/proj/idxs/ty_emb.hpp"

namespace qelvish::go_proj {

// Hashes the keys and values of the index maps: method shapes with their own hash, everything
// else as the versioned maps do.
struct IdxHash : vdata::VHash {
  using vdata::VHash::operator();
  size_t operator()(const MethodKey& k) const { return MethodKeyHash{}(k); }
};

using PackRef = vdata::Shared<GoPackId>;

template <class V>
using PackIdxMap = vdata::VHashMap<GoPackId, std::shared_ptr<const V>>;
template <class K>
using PackMMap = vdata::VHashMMap<K, PackRef, IdxHash>;

struct ProjIdxs {
  PackIdxMap<NavIdx> nav_idx;
  PackIdxMap<DocIdx> doc_idx;
  PackMMap<std::string> ident_idx;
  PackIdxMap<IdentIdx> ident_data;
  PackMMap<MethodKey> method_idx;
  PackIdxMap<MethodMap> method_data;
  PackMMap<MethodKey> intfc_method_idx;
  PackIdxMap<MethodMap> intfc_method_data;
  PackMMap<std::string> import_idx;
  PackIdxMap<ImportIdx> import_data;
  PackIdxMap<IntfcsIdx> intfc_names;
  PackMMap<TyKey> ty_emb_idx;
  PackIdxMap<TyEmbIdx> ty_emb_data;

  explicit ProjIdxs(const vdata::VDataReader& vd);

  // The thirteen maps pinned at one snapshot of their VData.
  struct View {
    PackIdxMap<NavIdx>::View nav_idx;
    PackIdxMap<DocIdx>::View doc_idx;
    PackMMap<std::string>::View ident_idx;
    PackIdxMap<IdentIdx>::View ident_data;
    PackMMap<MethodKey>::View method_idx;
    PackIdxMap<MethodMap>::View method_data;
    PackMMap<MethodKey>::View intfc_method_idx;
    PackIdxMap<MethodMap>::View intfc_method_data;
    PackMMap<std::string>::View import_idx;
    PackIdxMap<ImportIdx>::View import_data;
    PackIdxMap<IntfcsIdx>::View intfc_names;
    PackMMap<TyKey>::View ty_emb_idx;
    PackIdxMap<TyEmbIdx>::View ty_emb_data;
  };
  View view(const vdata::VSnapshot& s) const;

  // Prunes every map to what readers at `b` or later can see.
  void gc(vdata::Version b);
};

}  // namespace qelvish::go_proj
