/*
 * Copies answers out of the snapshot's import index, interface-method index and package map into
 * plain vectors.
 */
#include "go/proj/find/proj_lookups.hpp"
#include "go/proj/proj.hpp"

#include <absl/container/flat_hash_set.h>

namespace qelvish::go_proj::find {

std::vector<PackImporter> pack_importers(const GoProjSnapshot& s, std::string_view path) {
  std::vector<PackImporter> out;
  for (auto& [owner, count] : s.idxs->import_idx.owner_entries(std::string(path)))
    out.push_back(PackImporter{*owner, count});
  return out;
}

std::uint64_t pack_import_count(const GoProjSnapshot& s, std::string_view path) {
  std::uint64_t n = 0;
  // Adds import specs, not packages: importers with counts 2 and 1 give 3.
  for (const PackImporter& p : pack_importers(s, path)) n += p.count;
  return n;
}

std::vector<IntfcCandidate> lookup_intfc_candidates(const GoProjSnapshot& s, const MethodKey& key) {
  std::vector<IntfcCandidate> out;
  // The index may list a name again under one key; the set keeps the first (package, name) pair
  // and so the index order.
  absl::flat_hash_set<IntfcCandidate> seen;
  for (auto& [owner, names] : s.idxs->intfc_method_idx.owner_entries(key))
    for (const std::string& n : names) {
      IntfcCandidate c{*owner, n};
      // The set takes a copy, which leaves `c` whole for the move.
      if (seen.insert(c).second) out.push_back(std::move(c));
    }
  return out;
}

std::vector<go_lang::GoPack> main_module_packs(const GoProjSnapshot& s) {
  std::vector<go_lang::GoPack> out;
  for (const PackData& d : s.packs.values())
    if (d.pack && d.role == ModRole::Main) out.push_back(*d.pack);
  return out;
}

}  // namespace qelvish::go_proj::find
