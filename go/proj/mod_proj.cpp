#include "go/proj/mod_proj.hpp"

#include "core/core/base/fatal.hpp"
#include "core/core/base/log.hpp"
#include "core/url/file_path.hpp"

namespace qelvish::go_proj {

namespace {

const log::Logger& logger() {
  static const log::Logger lg = log::get("qelvish_go_proj::mod_proj");
  return lg;
}

bool same_root(const std::optional<Url>& a, const std::optional<Url>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

bool go_needs_mod_sync(const ProjSync& s) {
  return s.mod_files_changed || !same_root(s.first_root, s.watched_root) || !s.go_synced;
}

bool go_has_work(ProjSync& s) {
  return s.mirror.has_updates(s.go_slot) || !s.proj.activation_requests.empty() ||
         s.proj.sync.has_pending() || go_needs_mod_sync(s);
}

void rebuild_mod_files(ProjSync& s) {
  s.mod_files.clear();
  // The roots' go.mod too: when the go command failed, no module is registered, and a fix of
  // the root's go.mod must still bring the next synchronisation.
  for (const auto& root : {s.first_root, s.mod_root})
    if (root) {
      s.mod_files.emplace(root->join_segment("go.work"), nullptr);
      s.mod_files.emplace(root->join_segment("go.work.sum"), nullptr);
      s.mod_files.emplace(root->join_segment("go.mod"), nullptr);
    }
  for (const ModData& m : s.proj.sync.mod_list()) {
    s.mod_files.emplace(m.folder.join_segment("go.mod"), nullptr);
    s.mod_files.emplace(m.folder.join_segment("go.sum"), nullptr);
    s.mod_files.emplace(m.folder.join_segment("vendor").join_segment("modules.txt"), nullptr);
  }
  refresh_mod_files(s);
  s.mod_files_changed = false;
}

void go_pass(ProjSync& s, fs::FsClient& go) {
  auto scope = s.go_vdata.begin_write();
  try {
    if (s.proj.needs_rebuild) s.proj.needs_rebuild = false;
    refresh_mod_files(s);
    if (go_needs_mod_sync(s)) {
      if (!same_root(s.first_root, s.watched_root)) {
        if (s.watched_root) go.unwatch(*s.watched_root);
        if (s.first_root) go.watch(*s.first_root);
        s.watched_root = s.first_root;
      }
      std::optional<std::string> root;
      if (s.first_root) root = fs::url_to_file_path(*s.first_root);
      const ModSyncResult r = sync_mods(root, s.proj.sync, go, s.download_deps, s.tool);
      s.mod_root.reset();
      if (r.mod_root) s.mod_root = url::file_path_to_url(*r.mod_root);
      for (const auto& l : s.mods_synced_listeners) l(r);
      rebuild_mod_files(s);
    }
    s.mirror.flush();
    if (proj_has_work(s.proj, go)) update_proj(s.proj, go, s.steps);
    s.go_synced = true;
  } catch (...) {
    // Abandon the pass: nothing half-written stays visible, and the next pass starts over.
    if (!s.proj.needs_rebuild) {
      s.proj.forget_all(go);
      s.proj.needs_rebuild = true;
    }
    s.go_synced = false;
    throw;
  }
}

}  // namespace

void ProjSync::set_first_root(std::optional<Url> root) {
  if (root && root->scheme() != "file") root.reset();
  if (root && !fs::url_to_file_path(*root)) {
    logger()->warn("the first workspace folder is not on this machine, ignored: {}",
                   root->as_str());
    root.reset();
  }
  first_root = std::move(root);
}

void refresh_mod_files(ProjSync& s) {
  fs::FsSync& mirror = s.mirror.fs();
  for (auto& [u, text] : s.mod_files) {
    fs::Text now;
    if (auto st = mirror.stat(u); st && st->is_file) now = mirror.load_text(u, false);
    const bool same = (!now && !text) || (now && text && *now == *text);
    if (same) continue;
    text = std::move(now);
    s.mod_files_changed = true;
  }
}

void sync_proj(ProjSync& s) {
  const bool other = s.other_has_work && s.other_has_work();
  if (s.mirror.fs().upd().is_empty() && !s.mirror.has_updates(s.go_slot) &&
      s.proj.activation_requests.empty() && !s.proj.sync.has_pending() && !s.mod_files_changed &&
      same_root(s.first_root, s.watched_root) && s.go_synced && !s.proj.needs_rebuild && !other &&
      !s.registry_dirty)
    return;
  for (const auto& l : s.sync_status_listeners) l(false);
  if (s.registry_dirty) {
    if (s.rebuild_registry) s.rebuild_registry();
    s.registry_dirty = false;
  }
  s.mirror.flush();
  fs::FsClient go(s.mirror, s.go_slot);
  if (go_has_work(s) || s.proj.needs_rebuild) go_pass(s, go);
  if (s.other_has_work && s.other_has_work() && s.other_update) s.other_update();
  if (auto b = s.go_vdata.gc()) s.proj.gc(*b);
  if (s.other_gc) s.other_gc();
  for (const auto& l : s.sync_status_listeners) l(true);
}

}  // namespace qelvish::go_proj
