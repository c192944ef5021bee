#pragma once
// The small file indexes of one package and the per-package record of all its file indexes.
//
// IntfcsIdx: the names of the interface types the package defines, sorted byte-wise, once each.
// IdentIdx: the identifier texts of the package's files that do not begin with "_" or a
//   lower-case letter (so upper-case names and names of scripts without case), as a set.
// ImportIdx: import path -> number of import specifications of that path over the files.
// The identifier and import indexes carry the package under which the project's multimaps
// file them.
//
// build_pack_idxs builds the record of one package: every file index for an active package,
// only the interface names for an inactive one. Each builder reads the package's files whose
// package clause names the package, in URL order; none of them fails on source text.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/core/model/raw/raw_tree.hpp"
#include "go/lang/module/go_pack.hpp"
#include "go/proj/idxs/depr.hpp"
#include "go/proj/idxs/doc.hpp"
#include "go/proj/idxs/nav.hpp"

namespace qelvish::go_proj {

using go_lang::GoPackId;

struct IntfcsIdx {
  std::vector<std::string> names;

  static IntfcsIdx build(go_lang::GoPack pack);
};

struct IdentIdx {
  std::shared_ptr<const GoPackId> pack;
  absl::flat_hash_set<std::string> idents;

  static IdentIdx build(go_lang::GoPack pack);
};

struct ImportIdx {
  std::shared_ptr<const GoPackId> pack;
  absl::flat_hash_map<std::string, std::uint64_t> imports;

  static ImportIdx build(go_lang::GoPack pack);
};

// Adds the identifiers of one tree that IdentIdx keeps: from the node arena read as a flat array
// while the tree is unedited, else from a walk down from the root (an edited arena also holds
// detached nodes), and for a huge file those its skipped function bodies spell
// (go/lang/module/skipped_bodies.hpp). A tree without a root adds nothing.
void add_tree_idents(const core::RawTree& t, absl::flat_hash_set<std::string>& out);

// True when the text begins with "_", an ASCII lower-case letter or a character with the
// Unicode Lowercase property; such identifiers stay out of IdentIdx.
bool starts_lower_or_underscore(std::string_view s);

struct FileIdxs {
  std::shared_ptr<const NavIdx> nav;
  std::shared_ptr<const DocIdx> docs;
  std::shared_ptr<const DeprIdx> deprs;
  IdentIdx idents;
  ImportIdx imports;
};

struct PackIdxRecord {
  GoPackId id;
  std::optional<FileIdxs> file_idxs;  // present for an active package
  std::shared_ptr<const IntfcsIdx> intfcs;
};

PackIdxRecord build_pack_idxs(go_lang::GoPack pack, bool active);

// One package of a file-index rebuild: the stored package and whether it is active.
struct PackIdxJob {
  go_lang::GoPack pack;
  bool active = false;
};

// Builds the records of many packages on the data-parallel pool, in the order of `jobs`. Each
// package is read through a copy that shares its parsed trees, so trees parsed for the indexes
// are freed with the copy instead of staying in the stored package.
std::vector<PackIdxRecord> build_pack_idx_records(std::span<const PackIdxJob> jobs);

}  // namespace qelvish::go_proj
