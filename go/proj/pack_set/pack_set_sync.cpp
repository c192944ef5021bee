/*
 * Keeps the registered folders, files and packages in step with the mirror and records the net
 * difference as pending changes. process_upd and update_tree are the two routes: both derive
 * folder data through new_folder_data, pick files with is_go_file and file_kind, edit PackPathData
 * and then record through add_pack, add_file and their counterparts. Order matters throughout: a
 * parent folder is registered before its children, a package is added before its files, files are
 * removed before their package, and folder data goes last because it can take the package path's
 * entry with it. Broken expectations end in fatal.
 */
#include "go/proj/pack_set/pack_set_sync.hpp"

#include <algorithm>

#include <absl/container/flat_hash_set.h>

#include "core/core/base/fatal.hpp"
#include "go/lang/parser/extract.hpp"

namespace qelvish::go_proj {

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

// --- PackPathData ------------------------------------------------------------------------------

void PackPathData::add_pack_file(GoPackKind kind, const Url& file) {
  // files and file_kinds mirror each other, so a file has one kind per package path at a time. A
  // file that changes kind has to go through rm_pack_file first.
  if (file_kinds.contains(file))
    core::fatalf("add_pack_file: kind is already registered for {}", file.as_str());
  if (!files[kind].insert(file).second) core::fatal("add_pack_file: was already inserted");
  file_kinds.emplace(file, kind);
}

void PackPathData::rm_pack_file(GoPackKind kind, const Url& file) {
  auto it = files.find(kind);
  if (it == files.end()) core::fatal("rm_pack_file: no file");
  if (it->second.erase(file) == 0) core::fatal("rm_pack_file: not inserted into files");
  // Dropping the empty set is what lets has_kind mean "at least one file of this kind"; a leftover
  // empty set would keep a package alive without files.
  if (it->second.empty()) files.erase(it);
  if (file_kinds.erase(file) == 0) core::fatal("rm_pack_file: not inserted into file_kinds");
}

// --- Recording ---------------------------------------------------------------------------------

void PackSetSync::add_pack(const GoPackId& p) {
  // A removal still pending means the consumer has not yet seen the package go, so the two cancel.
  // File changes recorded meanwhile stay in `changed`, and the package then counts as changed
  // rather than new.
  if (rmed.erase(p) != 0) return;
  if (!added.insert(p).second) core::fatal("assertion failed: !self.added.contains(p)");
}

void PackSetSync::rm_pack(const GoPackId& p) {
  // The reverse case: a package that came and went between two takes leaves no trace in either
  // set.
  if (added.erase(p) != 0) return;
  if (!rmed.insert(p).second) core::fatal("assertion failed: !self.rmed.contains(p)");
}

void PackSetSync::change_file(const GoPackId& p, const Url& f) {
  // Files of a package pending removal cannot be recorded. Callers therefore call add_pack, which
  // cancels that removal, before add_file, and rm_pack after the last rm_file.
  if (rmed.contains(p)) core::fatal("assertion failed: !self.rmed.contains(p)");
  FileChanges& fc = changed[p];
  if (fc.rmed.contains(f)) core::fatal("assertion failed: !self.rmed.contains(&f)");
  fc.changed.insert(f);
}

void PackSetSync::add_file(const GoPackId& p, const Url& f) {
  if (rmed.contains(p)) core::fatal("assertion failed: !self.rmed.contains(p)");
  FileChanges& fc = changed[p];
  // A file removed and added again between two takes may have new content, so it ends up as
  // changed instead of cancelling to nothing.
  if (fc.rmed.erase(f) != 0) {
    fc.changed.insert(f);
    return;
  }
  if (fc.added.contains(f)) core::fatal("assertion failed: !self.added.contains(&f)");
  if (fc.changed.contains(f)) core::fatal("assertion failed: !self.changed.contains(&f)");
  fc.added.insert(f);
}

void PackSetSync::rm_file(const GoPackId& p, const Url& f) {
  if (rmed.contains(p)) core::fatal("assertion failed: !self.rmed.contains(p)");
  auto it = changed.try_emplace(p).first;
  FileChanges& fc = it->second;
  // Removal overrides an earlier change: changed then removed leaves the file in rmed alone, while
  // added, changed and then removed leaves nothing.
  fc.changed.erase(f);
  if (fc.added.erase(f) == 0) {
    if (!fc.rmed.insert(f).second) core::fatal("assertion failed: !self.rmed.contains(&f)");
  }
  // Without this, an add and remove that cancel out would leave an empty entry, and has_pending
  // would report work.
  if (fc.empty()) changed.erase(it);
}

void PackSetSync::add_folder_data(const Url& folder, FolderData fd) {
  if (folder_data.contains(folder)) core::fatal("add_folder_data: folder already registerd");
  // The first folder creates the entry for the package path. Several folders can share one path,
  // for instance when two registered modules provide it.
  PackPathData& ppd = pack_path_data[fd.pack_path];
  ppd.folders.insert(folder);
  folder_data.emplace(folder, std::move(fd));
}

void PackSetSync::rm_folder_data(const Url& folder) {
  auto it = folder_data.find(folder);
  if (it == folder_data.end()) core::fatal("rm_folder_data: folder wasn't registered");
  // Copied because erasing the folder's entry destroys the string, which is still needed to find
  // the package path's entry.
  const std::string path = it->second.pack_path;
  folder_data.erase(it);
  auto pit = pack_path_data.find(path);
  if (pit == pack_path_data.end()) core::fatal("rm_folder_data: no entry in pack_path_data");
  pit->second.folders.erase(folder);
  // The entry lives as long as a folder serves the path. Its files and file_kinds vanish with it,
  // so callers take the files out beforehand.
  if (pit->second.folders.empty()) pack_path_data.erase(pit);
}

// --- Queries -----------------------------------------------------------------------------------

ModRole PackSetSync::mod_role(std::string_view pack_path) const {
  auto it = pack_path_data.find(std::string(pack_path));
  if (it == pack_path_data.end()) core::fatal("mod_role: no pack_path_data");
  // Starts from the role that is kept if no folder offers a smaller one; a smaller ModRole value
  // counts as closer.
  ModRole r = ModRole::IndirectDep;
  for (const Url& folder : it->second.folders) {
    auto fit = folder_data.find(folder);
    if (fit == folder_data.end()) core::fatal("mod_role: no folder_data");
    auto mit = mods.find(fit->second.mod_url);
    if (mit == mods.end()) core::fatal("mod_role: no mods");
    if (mit->second.role < r) r = mit->second.role;
  }
  return r;
}

go_lang::GoVersion PackSetSync::mod_lang(std::string_view pack_path) const {
  auto it = pack_path_data.find(std::string(pack_path));
  if (it == pack_path_data.end()) return {};
  const ModData* best = nullptr;
  for (const Url& folder : it->second.folders) {
    auto fit = folder_data.find(folder);
    if (fit == folder_data.end()) continue;
    auto mit = mods.find(fit->second.mod_url);
    if (mit == mods.end()) continue;
    if (!best || mit->second.role < best->role) best = &mit->second;
  }
  // The closest module decides alone: if it has no go version the result is unknown, even when a
  // farther module serving the same path has one.
  if (!best || !best->go_version) return {};
  return go_lang::GoVersion::parse(*best->go_version);
}

std::optional<std::string> PackSetSync::folder_path(const Url& folder) const {
  // Walks the trie down the folder's segments and keeps the deepest module passed, so a nested
  // module wins over the one around it. With module "ex.com/m" at segments a, b, the folder
  // a/b/c/d gives k = 2 and "ex.com/m/c/d". folder_data is not consulted, so unregistered folders
  // get a path too.
  const std::vector<std::string> segs = folder.segments();
  const trie::TrieNode<Url>* node = &mods_trie.root();
  const trie::TrieNode<Url>* best = node->value() ? node : nullptr;
  std::size_t k = 0;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    node = node->child(segs[i]);
    if (!node) break;
    if (node->value()) {
      best = node;
      k = i + 1;
    }
  }
  if (!best) return std::nullopt;
  auto mit = mods.find(*best->value());
  if (mit == mods.end()) core::fatal("no entry found for key");
  std::string out = mit->second.path;
  for (std::size_t i = k; i < segs.size(); ++i) {
    // A module without a path (the standard library) gives "math/bits", not "/math/bits".
    if (!out.empty()) out += '/';
    out += segs[i];
  }
  return out;
}

std::optional<FolderData> PackSetSync::new_folder_data(fs::FsClientIntfc& fs,
                                                       const Url& folder) const {
  // A registered module's root takes the module's own path, whatever its parent is. Once rm_mod
  // has erased the module, the root is treated like an ordinary folder below.
  if (auto it = mods.find(folder); it != mods.end()) return FolderData{it->second.path, folder};
  std::optional<Url> parent = folder.parent();
  if (!parent) return std::nullopt;
  // Other folders extend their parent's data, so the parent has to be registered first; a parent
  // without data leaves the folder without any, which is how exclusion reaches whole subtrees.
  auto pit = folder_data.find(*parent);
  if (pit == folder_data.end()) return std::nullopt;
  auto view = fs.fs_view();
  // A go.mod here without a registered module marks a nested module, which the outer one must not
  // absorb.
  if (view->exists(folder.join_segment("go.mod"))) return std::nullopt;
  const std::string name = folder.last_segment();
  if (go_tools::go_ignores_dir(name)) return std::nullopt;
  if (name == "vendor" && view->exists(folder.join_segment("modules.txt"))) return std::nullopt;
  const FolderData& pfd = pit->second;
  std::string path;
  if (pfd.pack_path.empty())
    path = name;
  else if (name.empty())
    path = pfd.pack_path;
  else
    path = pfd.pack_path + "/" + name;
  return FolderData{std::move(path), pfd.mod_url};
}

std::vector<ModData> PackSetSync::mod_list() const {
  std::vector<ModData> out;
  out.reserve(mods.size());
  for (const auto& [u, m] : mods) out.push_back(m);
  // The map's iteration order is unspecified; sorting makes the result depend on the set of
  // modules alone.
  std::sort(out.begin(), out.end(),
            [](const ModData& a, const ModData& b) { return a.folder < b.folder; });
  return out;
}

// --- Go files and their kinds ------------------------------------------------------------------

bool is_go_file(std::string_view name, const ModData& m) {
  if (name.size() < 3 || name.front() == '_' || !ends_with(name, ".go")) return false;
  // Test files count in main modules only. Since the answer depends on the module, files must be
  // unregistered with the same ModData that registered them.
  return m.main || !ends_with(name, "_test.go");
}

fs::Text mirror_text(fs::FsClientIntfc& fs, const Url& file) {
  auto st = fs.fs_view()->stat(file);
  if (!st || !st->is_file) return nullptr;
  return fs.load_text(file);
}

GoPackKind file_kind(fs::FsClientIntfc& fs, const Url& file) {
  if (!ends_with(file.last_segment(), "_test.go")) return GoPackKind::Prod;
  // The kind depends on content: x_test.go with "package foo_test" is TestPack, with "package foo"
  // it is Test. An unreadable file or one without a package name falls back to Test. An edit can
  // thus move a file to another kind.
  fs::Text text = mirror_text(fs, file);
  if (!text) return GoPackKind::Test;
  auto name = go_lang::extract::pack_name(*text);
  return name && ends_with(*name, "_test") ? GoPackKind::TestPack : GoPackKind::Test;
}

// --- Batches -----------------------------------------------------------------------------------

namespace {

enum class Action : std::uint8_t { Add, Change, Remove };

// One step on one file. For a removal, `id` carries the kind the file was registered under, since
// a deleted file can no longer be read to find out.
struct PackEvent {
  GoPackId id;
  Url file;
  Action action;
};

// The reference points into sync.mods and must not be used after that entry is erased.
const ModData& mod_of(const PackSetSync& sync, const Url& mod_url, const char* msg) {
  auto it = sync.mods.find(mod_url);
  if (it == sync.mods.end()) core::fatal(msg);
  return it->second;
}

// The children of a mirrored folder (the caller makes sure it is one).
std::vector<fs::FsEntry> children_of(fs::FsClientIntfc& fs, const Url& folder) {
  auto items = fs.fs_view()->item_by_url(folder);
  if (!items) core::fatalf("update_tree: folder is not in the mirror: {}", folder.as_str());
  return std::move(*items);
}

bool is_mirror_folder(fs::FsClientIntfc& fs, const Url& u) {
  auto st = fs.fs_view()->stat(u);
  return st && !st->is_file;
}

}  // namespace

void process_upd(PackSetSync& sync, fs::FsClientIntfc& fs) {
  const fs::FsUpdSrc batch = fs.take_updates();

  std::vector<Url> added_folders(batch.added_folders().begin(), batch.added_folders().end());
  // A parent's URL is a prefix of its children's and sorts before them, so new_folder_data finds
  // the parent's data: ".../m" is registered before ".../m/a".
  std::sort(added_folders.begin(), added_folders.end(),
            [](const Url& a, const Url& b) { return a.as_str() < b.as_str(); });
  for (const Url& folder : added_folders) {
    if (sync.folder_data.contains(folder))
      core::fatalf("process_upd: should not contain {}", folder.as_str());
    if (auto fd = sync.new_folder_data(fs, folder)) sync.add_folder_data(folder, std::move(*fd));
  }

  // Events are collected first and applied afterwards, so file_kinds still shows the state before
  // the batch while files are classified.
  std::vector<PackEvent> events;
  for (const auto& [folder, upd] : batch.folder_updates()) {
    auto fit = sync.folder_data.find(folder);
    // Folders without data belong to no package tree. Removed folders still have theirs here,
    // because they are unregistered further down.
    if (fit == sync.folder_data.end()) continue;
    const FolderData& fd = fit->second;
    auto mit = sync.mods.find(fd.mod_url);
    if (mit == sync.mods.end()) core::fatalf("No module for {}", fd.mod_url.as_str());
    const ModData& mod = mit->second;
    auto pit = sync.pack_path_data.find(fd.pack_path);
    if (pit == sync.pack_path_data.end())
      core::fatal("process_upd folder_updates loop: no entry in pack_path_data");
    const PackPathData& ppd = pit->second;
    auto go = [&](const Url& f) { return is_go_file(f.last_segment(), mod); };
    for (const Url& f : upd.added)
      if (go(f)) events.push_back({{fd.pack_path, file_kind(fs, f)}, f, Action::Add});
    for (const Url& f : upd.changed) {
      // The mirror records a change of a file it holds as added in the same batch; the file
      // is new to us, and the added step has registered it already.
      if (!go(f) || upd.added.contains(f)) continue;
      // Compared with the registered kind: equal is a plain change, while a test file switched
      // from "package foo" to "package foo_test" becomes a removal from Test and an addition to
      // TestPack.
      const GoPackKind now = file_kind(fs, f);
      auto kit = ppd.file_kinds.find(f);
      if (kit == ppd.file_kinds.end()) {
        events.push_back({{fd.pack_path, now}, f, Action::Add});
      } else if (kit->second == now) {
        events.push_back({{fd.pack_path, now}, f, Action::Change});
      } else {
        events.push_back({{fd.pack_path, kit->second}, f, Action::Remove});
        events.push_back({{fd.pack_path, now}, f, Action::Add});
      }
    }
    for (const Url& f : upd.removed) {
      if (!go(f)) continue;
      auto kit = ppd.file_kinds.find(f);
      if (kit == ppd.file_kinds.end())
        core::fatal("process_upd folder_updates loop (removed): no file kind");
      events.push_back({{fd.pack_path, kit->second}, f, Action::Remove});
    }
  }

  // Packages that lost a file in this batch. Whether they are gone is decided after all events: if
  // a package's sole file a.go is replaced by b.go, the package is reported neither removed nor
  // added, just with changed files.
  absl::flat_hash_set<GoPackId> mb_deleted;
  for (const PackEvent& e : events) {
    auto pit = sync.pack_path_data.find(e.id.path);
    if (pit == sync.pack_path_data.end())
      core::fatal("process_upd pack evt loop: no entry in pack_path_data");
    PackPathData& ppd = pit->second;
    switch (e.action) {
      case Action::Change:
        sync.change_file(e.id, e.file);
        break;
      case Action::Remove:
        ppd.rm_pack_file(e.id.kind, e.file);
        mb_deleted.insert(e.id);
        sync.rm_file(e.id, e.file);
        break;
      case Action::Add:
        // Tested before add_pack_file, which makes has_kind true. An id in mb_deleted existed
        // earlier in the batch and is not new, even if it has no files at this moment.
        if (!ppd.has_kind(e.id.kind) && !mb_deleted.contains(e.id)) sync.add_pack(e.id);
        ppd.add_pack_file(e.id.kind, e.file);
        sync.add_file(e.id, e.file);
        break;
    }
  }

  for (const GoPackId& id : mb_deleted) {
    auto pit = sync.pack_path_data.find(id.path);
    if (pit == sync.pack_path_data.end())
      core::fatal("process_upd mb_deleted loop: no entry in pack_path_data");
    // Runs after the rm_file calls, since those reject a package already pending removal.
    if (!pit->second.has_kind(id.kind)) sync.rm_pack(id);
  }

  // Left until the package events are done: removing the last folder erases the pack_path_data
  // entry that both loops above look up.
  for (const Url& folder : batch.removed_folders())
    if (sync.folder_data.contains(folder)) sync.rm_folder_data(folder);

  // A go.mod or vendor/modules.txt that appears or disappears changes whether the folder belongs
  // to the surrounding module. Such folders are re-derived once, unless they are gone from the
  // mirror or are registered roots, whose data does not depend on these files.
  std::vector<Url> candidates;
  UrlSet seen;
  for (const auto& [folder, upd] : batch.folder_updates()) {
    auto consider = [&](const Url& f) {
      const std::string name = f.last_segment();
      if (name == "go.mod" || (name == "modules.txt" && folder.last_segment() == "vendor"))
        if (seen.insert(folder).second) candidates.push_back(folder);
    };
    for (const Url& f : upd.added) consider(f);
    for (const Url& f : upd.removed) consider(f);
  }
  for (const Url& folder : candidates)
    if (is_mirror_folder(fs, folder) && !sync.mods.contains(folder))
      update_tree(sync, fs, folder, nullptr);
}

void update_tree(PackSetSync& sync, fs::FsClientIntfc& fs, const Url& folder,
                 const ModData* old_mod) {
  std::optional<FolderData> new_fd = sync.new_folder_data(fs, folder);
  std::optional<FolderData> old_fd;
  // A copy, because rm_folder_data below erases the original.
  if (auto it = sync.folder_data.find(folder); it != sync.folder_data.end()) old_fd = it->second;
  if (!old_fd && !new_fd) return;
  // Children derive their data from their parent, so an unchanged folder ends the walk. This also
  // stops it at the root of a nested registered module, whose tree stays as it is.
  if (old_fd && new_fd && *old_fd == *new_fd) return;

  if (old_fd) {
    const ModData& mod =
        old_mod ? *old_mod : mod_of(sync, old_fd->mod_url, "update_tree (old_fd): no mod");
    auto pit = sync.pack_path_data.find(old_fd->pack_path);
    if (pit == sync.pack_path_data.end())
      core::fatal("update_tree (old_fd): no entry in pack_path_data");
    PackPathData& ppd = pit->second;
    for (const fs::FsEntry& child : children_of(fs, folder)) {
      if (!child.is_file || !is_go_file(child.name, mod)) continue;
      const Url file = folder.join_segment(child.name);
      auto kit = ppd.file_kinds.find(file);
      if (kit == ppd.file_kinds.end()) core::fatal("update_tree (old_fd): no file_kind");
      const GoPackId id{old_fd->pack_path, kit->second};
      ppd.rm_pack_file(id.kind, file);
      sync.rm_file(id, file);
      // Decided at once, unlike in process_upd: if the new data leads back to the same id,
      // add_pack below cancels the removal and add_file turns the files into changed ones.
      if (!ppd.has_kind(id.kind)) sync.rm_pack(id);
    }
    // Comes after the loop because it may destroy the entry `ppd` refers to.
    sync.rm_folder_data(folder);
  }

  if (new_fd) {
    sync.add_folder_data(folder, *new_fd);
    const ModData& mod = mod_of(sync, new_fd->mod_url, "update_tree (new_fd): no mod");
    for (const fs::FsEntry& child : children_of(fs, folder)) {
      if (!child.is_file || !is_go_file(child.name, mod)) continue;
      const Url file = folder.join_segment(child.name);
      const GoPackId id{new_fd->pack_path, file_kind(fs, file)};
      auto pit = sync.pack_path_data.find(new_fd->pack_path);
      if (pit == sync.pack_path_data.end())
        core::fatal("update_tree (new_fd): no entry in pack_path_data");
      if (!pit->second.has_kind(id.kind)) sync.add_pack(id);
      pit->second.add_pack_file(id.kind, file);
      sync.add_file(id, file);
    }
  }

  // Top-down on purpose: the children's new data is computed from what was just registered for
  // this folder.
  for (const fs::FsEntry& child : children_of(fs, folder))
    if (!child.is_file) update_tree(sync, fs, folder.join_segment(child.name), old_mod);
}

void add_mod(PackSetSync& sync, fs::FsClientIntfc& fs, const ModData& m) {
  if (!fs.fs_view()->is_valid(m.folder))
    core::fatal("assertion failed: sync.cached_fs().is_valid(&m.folder)");
  // Applies outstanding updates under the old set of modules. The second call takes whatever watch
  // queued, so no batch is left that would add the folders and files update_tree is about to
  // register from the mirror.
  process_upd(sync, fs);
  if (sync.mods.contains(m.folder)) core::fatal("add_mod: mod is already registered in map");
  fs.watch(m.folder);
  process_upd(sync, fs);
  const std::vector<std::string> segs = m.folder.segments();
  if (sync.mods_trie.get(segs)) core::fatal("add_mod: mod is already registered in trie");
  // The trie and mods must hold the same roots; folder_path finds a root in the one and looks it
  // up in the other.
  sync.mods_trie.insert(segs, m.folder);
  sync.mods.emplace(m.folder, m);
  // The standard library's module names the toolchain's version: its release tags hold.
  if (m.path.empty() && m.go_version)
    sync.build.toolchain = go_lang::GoVersion::parse(*m.go_version);
  // A root that is not a mirrored folder yet stays registered without folder data; process_upd
  // gives it some when the folder is reported as added.
  if (is_mirror_folder(fs, m.folder)) update_tree(sync, fs, m.folder, nullptr);
}

void rm_mod(PackSetSync& sync, fs::FsClientIntfc& fs, const Url& root) {
  if (!fs.fs_view()->is_valid(root)) core::fatal("assertion failed: sync.cached_fs().is_valid(u)");
  // Outstanding updates are applied while the module is still in mods, where its folders' data
  // point.
  process_upd(sync, fs);
  const std::vector<std::string> segs = root.segments();
  std::optional<Url> in_trie = sync.mods_trie.remove(segs);
  if (!in_trie) core::fatal("rm_mod: there should be mod in trie");
  if (!(*in_trie == root))
    core::fatalf("rm_mod: folder in mods_trie doesn't match the url: {} != {}", in_trie->as_str(),
                 root.as_str());
  auto it = sync.mods.find(root);
  if (it == sync.mods.end()) core::fatal("rm_mod: no mod");
  const ModData old = std::move(it->second);
  // Erased before the walk, so that new_folder_data yields the outer module's data or none. `old`
  // is kept because the walk still needs the module to recognise the files it registered.
  sync.mods.erase(it);
  if (is_mirror_folder(fs, root)) update_tree(sync, fs, root, &old);
  // The walk lists children from the mirror, so watching ends after it; the last process_upd
  // consumes whatever unwatch queued.
  fs.unwatch(root);
  process_upd(sync, fs);
}

}  // namespace qelvish::go_proj
