#pragma once
// The package set: which Go packages the project knows (registered), which hold a GoPack
// (loaded) and which are active (their imports entered in `importers`), and which package every
// Go file belongs to. Written by the project update on the state thread only; request workers
// read `packs` and `files` at the version of their snapshot.
//
// PackSet::update applies one batch of structural changes from PackSetSync: registrations and
// removals first, then loads of changed packages that are kept loaded but not active, then the
// loads and activations of the packages that must be active, spreading along imports. Loads
// run on the data-parallel pool; everything that touches the set runs on the calling thread.

#include <exception>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/vdata/hash_map.hpp"
#include "go/lang/module/go_pack.hpp"
#include "go/proj/pack_data.hpp"
#include "go/proj/pack_set/pack_set_sync.hpp"
#include "go/proj/snapshot.hpp"

namespace qelvish::go_proj {

using PackIdSet = absl::flat_hash_set<GoPackId>;

struct PackSetChanges {
  PackIdSet loaded;
  PackIdSet unloaded;
  PackIdSet reloaded;
  PackIdSet activated;
  PackIdSet deactivated;

  void mark_loaded(const GoPackId& p);
  void mark_unloaded(const GoPackId& p);
  void mark_reloaded(const GoPackId& p);
  void mark_activated(const GoPackId& p);
  void mark_deactivated(const GoPackId& p);
};

enum class LoadMode : std::uint8_t { OnDemand = 0, Loaded = 1, Active = 2 };
LoadMode load_mode(ModRole role, const GoPackId& id);

// The input of one load: the package, its file texts, its current GoPack, the build
// configuration and the language version of its module.
struct LoadJob {
  GoPackId id;
  absl::flat_hash_map<Url, core::SharedStr> texts;
  std::optional<GoPack> old;
  go_lang::BuildCtx build = go_lang::BuildCtx::host();
  go_lang::GoVersion lang;
};

// The result of one load. `fresh` is false for an already loaded package that was activated
// directly. A load that failed carries its error instead of a pack.
struct LoadedPack {
  GoPackId id;
  std::optional<GoPack> pack;
  bool fresh = true;
  std::exception_ptr error;
};

// Builds a package from its file texts, reusing the files of `old` whose text is the one in
// `texts`, as the same object or the same bytes (they keep their parsed trees). With a build
// configuration, each file is marked built or left out as the go command would build it; without
// one every file is built.
LoadedPack load_pack(GoPackId id, const absl::flat_hash_map<Url, core::SharedStr>& texts,
                     std::optional<GoPack> old, const go_lang::BuildCtx* build = nullptr,
                     go_lang::GoVersion lang = {});
LoadedPack load_pack(const LoadJob& job);

// The package name chosen by a vote over the files' package clauses.
std::string choose_pack_name(const GoPackId& id, const std::vector<GoFile>& files);

struct PackSetUpdate;

class PackSet {
 public:
  PacksMap packs;
  FilesMap files;
  absl::flat_hash_map<GoPackId, std::set<Url>> pack_files;
  absl::flat_hash_map<GoPackId, PackIdSet> importers;

  explicit PackSet(const vdata::VDataReader& vd) : packs(vd), files(vd) {}

  void add(const GoPack& pack);
  void unload(const GoPackId& id);
  void reload(const GoPack& pack);
  void activate(const GoPackId& id);
  bool is_loaded(const GoPackId& id) const;

  // One update: structure, loads of inactive packages, activation. Returns what changed.
  static PackSetChanges update(PackSetUpdate u);

  // Forgets every package: each key of `packs` and `files` is removed at the current version,
  // the plain maps are cleared.
  void clear();
};

struct PackSetUpdate {
  PackSet& set;
  PackSetSync& sync;
  fs::FsClientIntfc& fs;
  PackIdSet activation_requests;
  PackIdSet added;
  PackIdSet rmed;
  absl::flat_hash_map<GoPackId, FileChanges> changed;
  PackIdSet changed_packs;
  PackSetChanges changes;
};

void update_struct(PackSetUpdate& u);
void update_inact_loaded(PackSetUpdate& u);
void update_packs(PackSetUpdate& u);
bool needs_activation(const PackSet& set, const PackSetSync& sync, const GoPackId& id);
LoadJob load_job(const PackSet& set, const PackSetSync& sync, fs::FsClientIntfc& fs,
                 const GoPackId& id);

// True on a thread that runs a job of this component on the data-parallel pool.
bool in_pool_job();

}  // namespace qelvish::go_proj
