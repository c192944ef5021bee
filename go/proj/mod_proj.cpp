#include "go/proj/mod_proj.hpp"

#include <optional>
#include <utility>

#include "core/core/base/fatal.hpp"
#include "core/core/base/log.hpp"
#include "core/url/file_path.hpp"

namespace qelvish::go_proj {

namespace {

const log::Logger& mod_proj_log() {
  static const log::Logger lg = log::get("qelvish_go_proj::mod_proj");
  return lg;
}

bool same_root(const std::optional<Url>& a, const std::optional<Url>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

// A module file's disk text: the mirror's when a watch point holds it, else read now; null when
// absent. The files of a root the Go side does not follow are read now even where another client
// of the mirror watches them (the .proto side watches every folder): no event needs to report
// the go.mod that `go mod init` makes there.
fs::Text mod_file_text(ProjSync& s, const Url& u) {
  fs::FsSync& mirror = s.mirror.fs();
  if (s.followed_root && mirror.watch_of(u)) {
    auto st = mirror.stat(u);
    return st && st->is_file ? mirror.load_text(u, false) : nullptr;
  }
  return fs::may_mirror(u) ? fs::StdFs{}.read_text(u) : nullptr;
}

bool go_needs_mod_sync(const ProjSync& s) {
  return s.mod_files_changed || !same_root(s.first_root, s.watched_root) || !s.go_synced;
}

bool go_has_work(ProjSync& s) {
  return s.mirror.has_updates(s.go_slot) || !s.proj.activation_requests.empty() ||
         s.proj.sync.has_pending() || pending_stubs_due(s.proj) || go_needs_mod_sync(s);
}

// Called after a go command run. A file watched before the run keeps the text read before it,
// so an edit made while the command ran is seen as a change and brings another run; a file new
// to the set is read now.
void add_root_mod_files(ProjSync& s, const std::optional<Url>& root) {
  if (!root) return;
  s.mod_files.emplace(root->join_segment("go.work"), nullptr);
  s.mod_files.emplace(root->join_segment("go.work.sum"), nullptr);
  s.mod_files.emplace(root->join_segment("go.mod"), nullptr);
}

void rebuild_mod_files(ProjSync& s) {
  UrlMap<fs::Text> before = std::move(s.mod_files);
  s.mod_files.clear();
  // The roots' go.mod too: when the go command failed, no module is registered, and a fix of
  // the root's go.mod must still bring the next synchronisation.
  add_root_mod_files(s, s.first_root);
  add_root_mod_files(s, s.mod_root);
  for (const ModData& m : s.proj.sync.mod_list()) {
    s.mod_files.emplace(m.folder.join_segment("go.mod"), nullptr);
    s.mod_files.emplace(m.folder.join_segment("go.sum"), nullptr);
    s.mod_files.emplace(m.folder.join_segment("vendor").join_segment("modules.txt"), nullptr);
  }
  for (auto& [u, text] : s.mod_files) {
    if (auto it = before.find(u); it != before.end())
      text = std::move(it->second);
    else
      text = mod_file_text(s, u);
  }
  s.mod_files_changed = false;
  refresh_mod_files(s);
}

// The Go watch point follows the first root while it lies in a module or workspace.
void follow_root(ProjSync& s, fs::FsClient& go, bool in_module) {
  const bool want = in_module && s.first_root;
  if (want == s.followed_root.has_value()) return;
  if (want) {
    // A folder another client watches already is not walked again for this one: it is read
    // again, since nothing may have reported what changed there (a go.mod made by `go mod init`).
    const bool held = s.mirror.fs().watch_of(*s.first_root).has_value();
    go.watch(*s.first_root);
    if (held) s.mirror.fs().sync(*s.first_root);
    s.followed_root = s.first_root;
  } else {
    go.unwatch(*s.followed_root);
    s.followed_root.reset();
  }
}

// Abandons a Go pass that failed: nothing half-written stays visible, and the next pass starts
// over.
void abandon_go_pass(ProjSync& s, fs::FsClient& go) {
  if (!s.proj.needs_rebuild) {
    std::optional<vdata::VWriteScope> scope;
    if (!s.go_vdata.reader().writing()) scope.emplace(s.go_vdata.begin_write());
    s.proj.forget_all(go);
    s.proj.needs_rebuild = true;
  }
  s.go_synced = false;
}

// The module part of a Go pass: the watched root and module files, the go command's module list
// when they changed, the watch points that follow from it.
void go_pass_mods(ProjSync& s, fs::FsClient& go) {
  try {
    if (s.proj.needs_rebuild) s.proj.needs_rebuild = false;
    const bool new_root = !same_root(s.first_root, s.watched_root);
    if (new_root) {
      if (s.followed_root) go.unwatch(*s.followed_root);
      s.followed_root.reset();
      s.watched_root = s.first_root;
    }
    // The first root's files are read before any run (a new root brings a run anyway), so an
    // edit made while the go command runs is a change.
    add_root_mod_files(s, s.first_root);
    refresh_mod_files(s);
    if (new_root || go_needs_mod_sync(s)) {
      std::optional<std::string> root;
      if (s.first_root) root = fs::url_to_file_path(*s.first_root);
      note_step(s.proj, "listing the modules");
      const ModSyncResult r = sync_mods(root, s.proj.sync, go, s.download_deps, s.tool);
      s.mod_root.reset();
      if (r.mod_root) s.mod_root = url::file_path_to_url(*r.mod_root);
      follow_root(s, go, r.mod_root.has_value());
      // The files to watch are read before anyone hears of the result, so that an edit made in
      // answer to it is a change.
      rebuild_mod_files(s);
      for (const auto& l : s.mods_synced_listeners) l(r);
    }
    s.mirror.flush();
  } catch (...) {
    abandon_go_pass(s, go);
    throw;
  }
}

// The update part of a Go pass, at a new version.
void go_pass_update(ProjSync& s, fs::FsClient& go) {
  auto scope = s.go_vdata.begin_write();
  try {
    if (proj_has_work(s.proj, go)) update_proj(s.proj, go, s.steps);
    s.go_synced = true;
  } catch (...) {
    abandon_go_pass(s, go);
    throw;
  }
}

}  // namespace

void ProjSync::set_first_root(std::optional<Url> root) {
  if (root && root->scheme() != "file") root.reset();
  if (root && !fs::url_to_file_path(*root)) {
    mod_proj_log()->warn("the first workspace folder is not on this machine, ignored: {}",
                         root->as_str());
    root.reset();
  }
  first_root = std::move(root);
}

void refresh_mod_files(ProjSync& s) {
  for (auto& [u, text] : s.mod_files) {
    fs::Text now = mod_file_text(s, u);
    const bool same = (!now && !text) || (now && text && *now == *text);
    if (same) continue;
    text = std::move(now);
    s.mod_files_changed = true;
  }
}

bool sync_has_work(ProjSync& s, bool pending_news) {
  // Nothing reports a change of the module files of a root the mirror does not walk: they are
  // read again here (a few probes of absent files, as a rule).
  if (s.go_synced && s.first_root && !s.followed_root) refresh_mod_files(s);
  const bool other = s.other_has_work && s.other_has_work();
  return !(s.mirror.fs().upd().is_empty() && !s.mirror.has_updates(s.go_slot) &&
           s.proj.activation_requests.empty() && !s.proj.sync.has_pending() &&
           !(pending_news ? pending_stubs_due(s.proj) : pending_stubs_ended(s.proj)) &&
           !s.mod_files_changed && same_root(s.first_root, s.watched_root) && s.go_synced &&
           !s.proj.needs_rebuild && !other && !s.registry_dirty);
}

void sync_proj_mods(ProjSync& s) {
  for (const auto& l : s.sync_status_listeners) l(false);
  if (s.registry_dirty) {
    if (s.rebuild_registry) s.rebuild_registry();
    s.registry_dirty = false;
  }
  s.mirror.flush();
  fs::FsClient go(s.mirror, s.go_slot);
  s.go_update_due = go_has_work(s) || s.proj.needs_rebuild;
  if (s.go_update_due) go_pass_mods(s, go);
}

void sync_proj_update(ProjSync& s) {
  fs::FsClient go(s.mirror, s.go_slot);
  if (std::exchange(s.go_update_due, false)) go_pass_update(s, go);
  if (s.other_has_work && s.other_has_work() && s.other_update) s.other_update();
  if (auto b = s.go_vdata.gc()) s.proj.gc(*b);
  if (s.other_gc) s.other_gc();
  for (const auto& l : s.sync_status_listeners) l(true);
}

void sync_proj(ProjSync& s) {
  if (!sync_has_work(s)) return;
  sync_proj_mods(s);
  sync_proj_update(s);
}

}  // namespace qelvish::go_proj
