#pragma once
// Lookups of one snapshot's package map and indexes that lenses, navigation and the unused-
// declaration analysis share: who imports a package path and how often, which interfaces declare
// a method of a given shape, and which loaded packages belong to the workspace's own modules.
// Each reads the snapshot only and answers at its version; nothing here parses or type-checks.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "go/lang/module/go_pack.hpp"
#include "go/proj/snapshot.hpp"
#include "go/ty/stub/stub_idx.hpp"

namespace qelvish::go_proj::find {

// One package that imports a path, with the number of its import specs of that path.
struct PackImporter {
  GoPackId pid;
  std::uint64_t count = 0;
};

// The import map read for one imported path: one entry per importing package (active packages
// only, since only they are indexed), in no particular order; empty when nobody imports it.
std::vector<PackImporter> pack_importers(const GoProjSnapshot& s, std::string_view path);
// The sum of the counts of pack_importers.
std::uint64_t pack_import_count(const GoProjSnapshot& s, std::string_view path);

// An interface type that declares a method of some shape.
struct IntfcCandidate {
  GoPackId pid;
  std::string name;

  friend bool operator==(const IntfcCandidate&, const IntfcCandidate&) = default;
  template <typename H>
  friend H AbslHashValue(H h, const IntfcCandidate& c) {
    return H::combine(std::move(h), c.pid, c.name);
  }
};

// The interfaces whose own method elements include one of the shape (name, parameter count,
// result count), as the interface-method index holds them; each interface once.
std::vector<IntfcCandidate> lookup_intfc_candidates(const GoProjSnapshot& s,
                                                    const go_ty::MethodShape& key);

// The loaded packages of the workspace's own modules (role Main), in the package map's order.
std::vector<go_lang::GoPack> main_module_packs(const GoProjSnapshot& s);

}  // namespace qelvish::go_proj::find
