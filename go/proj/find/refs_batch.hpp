#pragma once
// Reference counts and the batch search work on a set of targets declared in one package: the
// packages to scan are chosen once for the set (declaring path in its three kinds, plus
// importers, direct for package-level names and transitive for members), each scanned package is
// prepared once for the whole set. The single-target search is in refs.hpp.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "go/lang/module/go_pack.hpp"
#include "go/proj/find/refs.hpp"

namespace qelvish::go_proj::find {

using RefTargetSet = absl::flat_hash_set<RefTarget, RefTargetHash, RefTargetEq>;
using RefCounts = absl::flat_hash_map<RefTarget, std::size_t, RefTargetHash, RefTargetEq>;
using RefsByTarget =
    absl::flat_hash_map<RefTarget, std::vector<NodeCtx>, RefTargetHash, RefTargetEq>;

// The packages whose files may refer to the targets.
absl::flat_hash_set<GoPackId> get_packs_to_scan(const GoProjSnapshot& s, const GoPackId& decl_pack,
                                                const RefTargetSet& targets);

// Calls f(id) for every package that a package's search reads through imports: the imports of
// the files it checks, then those of its files that the build leaves out (each searched alone
// against the package), which may import packages the others do not. Stops when f answers true;
// returns whether it did.
template <typename F>
bool any_import(const go_lang::GoPack& pack, F&& f) {
  for (const GoPackId& id : pack.import_ids())
    if (f(id)) return true;
  for (const go_lang::GoFile& file : pack.files()) {
    if (file.in_build() || file.pack_name() != pack.name()) continue;
    for (const std::string& path : file.imports()) {
      const GoPackId prod{path, go_lang::GoPackKind::Prod};
      if (!pack.import_ids().contains(prod) && f(prod)) return true;
    }
  }
  return false;
}

// The memo of the transitive import test of one get_packs_to_scan call.
struct DepsCtx {
  GoPackId decl_pack;
  const GoProjSnapshot* snapshot = nullptr;
  absl::flat_hash_set<GoPackId> reaching;
  absl::flat_hash_set<GoPackId> not_reaching;
};
// Whether `p` reaches the declaring package through imports. `path` holds the packages of the
// current search; imports on it are skipped. A package whose search was cut by such an import
// is not remembered as not reaching (it may reach through the package on the path).
bool depends_on_decl_pack(DepsCtx& cx, const GoPackId& p, absl::flat_hash_set<GoPackId>& path);

// For every target, the number of identifiers that resolve to it, zero when unreferenced. A
// target whose name a skipped function body of a searched file spells (refs.hpp) has no count
// that can be trusted and is left out of the map; every other target is in it. Fails only when
// cancelled.
std::expected<RefCounts, core::Error> get_ref_counts_opt(const GoProjSnapshot& s,
                                                         const GoPackId& decl_pack,
                                                         const RefTargetSet& targets,
                                                         const CancelCheck& cancelled = {});
// Which of the targets one package's files refer to (the caller picks a package that can see
// them): each target with a reference there, and each whose name a skipped function body of a
// searched file spells (its use cannot be ruled out), once, in no particular order. Fails only
// when cancelled.
std::expected<std::vector<RefTarget>, core::Error> targets_used_in_pack(
    const ProjStubProvider& provider, const go_lang::GoPack& pack,
    std::span<const RefTargetView> targets, const CancelCheck& cancelled = {});
// Reference counts by place, for a caller that keeps counts from one project version to the
// next: what a file's declarations refer to depends only on their text while the package-level
// declarations they see stay the same, so counts of unchanged declarations stay valid. The
// references to `targets` in the packages `packs` (get_packs_to_scan's choice, or a part of it)
// are counted per file and per top-level declaration that holds some. `files` picks the files to
// read and `decls` the top-level declarations to match in them (every one without a filter):
// what they turn down is not counted, and only the picked declarations of a parsed file are
// lexed. `decls` may be asked of a declaration more than once, also of one without a reference.
// Targets whose name a skipped function body of a file read spells have no count to trust: their
// indexes are in `unknown`. Fails only when cancelled.
struct DeclRefCounts {
  std::uint32_t offset = 0;  // the declaration's bytes in its file's text
  std::uint32_t len = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> counts;  // (target index, count)
};
struct FileRefCounts {
  url::Url url;
  core::SharedStr text;
  std::vector<DeclRefCounts> decls;  // in text order
};
struct RefCountsByPlace {
  std::vector<FileRefCounts> files;  // files read that hold a reference
  std::vector<std::uint32_t> unknown;
};
using FileFilter = std::function<bool(const go_lang::GoFile& file)>;
using DeclFilter =
    std::function<bool(const go_lang::GoFile& file, std::uint32_t offset, std::uint32_t len)>;
std::expected<RefCountsByPlace, core::Error> get_ref_counts_by_place(
    const GoProjSnapshot& s, std::span<const GoPackId> packs, std::span<const RefTarget> targets,
    const FileFilter& files = {}, const DeclFilter& decls = {}, const CancelCheck& cancelled = {});

// For every target, its references; every target is in the map, with an empty list when
// unreferenced. Fails with skipped_bodies_error (refs.hpp) when a possible reference of any
// target lies in a skipped function body.
std::expected<RefsByTarget, core::Error> find_refs_batch(const GoProjSnapshot& s,
                                                         const GoPackId& decl_pack,
                                                         const RefTargetSet& targets);

}  // namespace qelvish::go_proj::find
