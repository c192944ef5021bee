#pragma once
// Project synchronisation: brings the Go project up to date with the mirror, the first
// workspace folder, the watched module files and the pending activation requests. Runs on the
// one thread that writes the project at a time (the state thread, or the thread it hands a long
// synchronisation to), before requests take their snapshots and after workspace and file events;
// returns at once when nothing is pending.
//
// A pass that works tells the sync-status listeners (false at the start, true at the end),
// synchronises the modules when a module file changed, the first folder changed or the Go side
// was never synchronised, runs the project update at a new version, runs the other side's
// update, and collects the versions no snapshot holds. A broken invariant inside the Go pass
// abandons it: the project drops everything it knew at the version being written and the next
// pass rebuilds it from the mirror, modules included.

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "core/fs/fs_sync_multi.hpp"
#include "core/vdata/core.hpp"
#include "go/proj/mod_sync.hpp"
#include "go/proj/proj.hpp"

namespace qelvish::go_proj {

// The parts of the server state the synchronisation reads and writes. The hooks stand for the
// neighbours that live elsewhere (the inspection registry, the Protocol Buffers side, the other
// version authorities); an empty hook does nothing.
struct ProjSync {
  fs::FsSyncMulti& mirror;
  std::size_t go_slot;
  vdata::VData& go_vdata;
  GoProj& proj;

  std::vector<std::function<void(bool done)>> sync_status_listeners;
  std::vector<std::function<void(const ModSyncResult&)>> mods_synced_listeners;

  // Watched module files: last known text, null when absent.
  UrlMap<fs::Text> mod_files;
  bool mod_files_changed = false;
  std::optional<Url> first_root;
  // The first root the last module synchronisation ran for.
  std::optional<Url> watched_root;
  // The first root as the Go watch point of the mirror: set only while the root is, or lies in, a
  // module or workspace. A folder with neither at or above it is loaded as the go command loads
  // it, which reads nothing below it: it is never walked, and its module files are read from
  // the disk on every synchronisation instead.
  std::optional<Url> followed_root;
  // Where the last module synchronisation found the modules (the first root, or the module or
  // workspace around it); its go.work is watched too.
  std::optional<Url> mod_root;
  bool go_synced = false;
  bool download_deps = false;
  // Set by sync_proj_mods when the Go side has work for sync_proj_update.
  bool go_update_due = false;

  ModTool tool = ModTool::go();
  ProjUpdateSteps steps;
  // Rebuilds the checker registry when the configuration changed (and clears the flag).
  bool registry_dirty = false;
  std::function<void()> rebuild_registry;
  // The other side: whether it has work, and its update (on its own version).
  std::function<bool()> other_has_work;
  std::function<void()> other_update;
  // Collection of the other version authorities.
  std::function<void()> other_gc;

  // Sets the first workspace folder. A folder that is not a local file URL (another scheme, or
  // a host other than "" and "localhost") counts as no folder; a file URL of another host is
  // logged.
  void set_first_root(std::optional<Url> root);
};

// Re-reads the watched module files (disk texts, never an editor's: the mirror's where it
// watches them, else the disk's); sets mod_files_changed when a text appeared, vanished or
// changed.
void refresh_mod_files(ProjSync& s);

// Whether sync_proj has anything to do.
// With `pending_news` false, the stubs a pending build finished since they were last written
// are no work by themselves (its end still is).
bool sync_has_work(ProjSync& s, bool pending_news = true);

// sync_proj in two parts. The first changes what the mirror watches and so how file URLs read
// (the modules, the watch points, the links followed below them; the go command runs here): on
// the thread that takes the editor's URLs. The second, the project update, the other side's
// update and the collection, may run on another thread, while the first thread reads neither the
// project nor the mirror.
void sync_proj_mods(ProjSync& s);
void sync_proj_update(ProjSync& s);

void sync_proj(ProjSync& s);

}  // namespace qelvish::go_proj
