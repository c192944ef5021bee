/*
 * Copies each change recorded by the one shared mirror into the batches of the clients whose watch
 * points enclose it. A flush drains the mirror, looks up the enclosing watch points in roots_ and
 * their client ids in watchers_, and replays the change on those clients' batches. Watching and
 * unwatching flush first, then walk the mirrored tree to fill in what the client gains or loses.
 * The keys of watchers_ and roots_ have to match, as do each client's watched and roots.
 */
#include "core/fs/fs_sync_multi.hpp"

#include <utility>

#include <absl/container/flat_hash_set.h>

#include "core/core/base/fatal.hpp"

namespace qelvish::fs {

FsClientRec& FsSyncMulti::client(std::size_t id) {
  if (id >= clients_.size()) core::fatal("invalid key");
  return clients_[id];
}

std::size_t FsSyncMulti::add_client() {
  flush();
  // Growth can move the records, so references from client() or updates() do not survive this
  // call. Ids are indices and stay valid.
  clients_.emplace_back();
  return clients_.size() - 1;
}

absl::flat_hash_set<std::size_t> FsSyncMulti::clients_of(const Url& u) const {
  // A set, so a client watching both a and a/b gets a change under a/b once; a second add_file
  // would abort.
  absl::flat_hash_set<std::size_t> out;
  auto segs = url_segments(u);
  for (auto prefix : roots_.prefixes(segs)) {
    const Url* w = roots_.get(prefix);
    if (!w) core::fatal("called `Option::unwrap()` on a `None` value");
    auto it = watchers_.find(*w);
    if (it == watchers_.end()) core::fatal("no entry found for key");
    out.insert(it->second.begin(), it->second.end());
  }
  return out;
}

void FsSyncMulti::flush() {
  FsUpdSrc b = fs_.take_upd();
  if (b.is_empty()) return;
  // Added folders go first, because add_folder cancels a removal still pending in the client's
  // batch and add_file aborts while that removal stands. Removed folders go last, because rm_file
  // aborts once its folder is marked removed.
  for (const Url& folder : b.added_folders())
    for (std::size_t id : clients_of(folder)) client(id).upd.add_folder(folder);
  for (const auto& [folder, fu] : b.folder_updates()) {
    auto ids = clients_of(folder);
    for (std::size_t id : ids) {
      FsUpdSrc& upd = client(id).upd;
      for (const Url& f : fu.added) {
        // A file the client was told is gone and that is back before the client took the news:
        // the two cancel, so the client must also be told to read it again.
        auto pending = upd.folder_updates().find(folder);
        // Must be read before add_file, which erases the removed mark and may erase the entry that
        // pending points to.
        bool back = pending != upd.folder_updates().end() && pending->second.removed.contains(f);
        upd.add_file(folder, f);
        if (back) upd.change_file(folder, f);
      }
      for (const Url& f : fu.removed) upd.rm_file(folder, f);
      for (const Url& f : fu.changed) upd.change_file(folder, f);
    }
  }
  for (const Url& folder : b.removed_folders())
    for (std::size_t id : clients_of(folder)) client(id).upd.rm_folder(folder);
}

void FsSyncMulti::watch(std::size_t id, const Url& folder) {
  flush();
  const Url u = folder;
  if (!may_mirror(u)) {
    // The count starts at zero, so the warning appears on the first refused watch and not on
    // repeats.
    if (client(id).refused[u]++ == 0) warn_unwatchable(u);
    return;
  }
  {
    FsClientRec& c = client(id);
    if (auto it = c.watched.find(u); it != c.watched.end()) {
      ++it->second;
      return;
    }
  }
  auto segs = url_segments(u);
  // Asked before u enters roots, since u would otherwise count as its own prefix.
  bool covered = client(id).roots.shortest_prefix(segs).has_value();
  if (auto w = watchers_.find(u); w != watchers_.end()) {
    if (w->second.contains(id)) core::fatal("fs_sync_multi: already watched");
    w->second.insert(id);
  } else {
    fs_.add_watch(u);
    // What the load recorded goes to the clients of enclosing watch points only.
    flush();
    // Registering before the flush could deliver the load to this client twice, by routing and by
    // emit_added, and add_folder aborts on the second.
    watchers_[u].insert(id);
    roots_.insert(segs, u);
  }
  FsClientRec& c = client(id);
  if (!covered) emit_added(u, c);
  // Recorded after emit_added, which returns at once for a folder found in watched.
  c.watched.emplace(u, 1);
  c.roots.insert(segs, u);
}

void FsSyncMulti::unwatch(std::size_t id, const Url& folder) {
  // Route what is pending by the watch points as they are now, so that no client is told of
  // the removal of something it never heard of.
  flush();
  // The copy stays valid even if the argument refers to the key in watched that is erased below.
  const Url u = folder;
  FsClientRec& c = client(id);
  if (auto r = c.refused.find(u); r != c.refused.end()) {
    if (--r->second == 0) c.refused.erase(r);
    return;
  }
  auto it = c.watched.find(u);
  if (it == c.watched.end()) core::fatalf("fs_sync_multi: should be watched {} ", url_text(u));
  if (it->second >= 2) {
    --it->second;
    return;
  }
  auto w = watchers_.find(u);
  if (w == watchers_.end()) core::fatalf("fs_sync_multi: should be registered {}", url_text(u));
  if (!w->second.contains(id)) core::fatal("fs_sync_multi: should contain id");
  // Both entries go before the walk: emit_removed skips watched folders, and u left in roots would
  // look covered by itself. With a and a/b watched, dropping a/b emits nothing because a still
  // covers it.
  c.watched.erase(it);
  auto segs = url_segments(u);
  c.roots.remove(segs);
  if (!c.roots.shortest_prefix(segs)) emit_removed(u, c);
  w->second.erase(id);
  if (w->second.empty()) {
    watchers_.erase(w);
    // Comes after emit_removed, which reads the folder's children from the mirror.
    fs_.rm_watch(u);
    if (!roots_.remove(segs)) core::fatal("fs_sync_multi: should be removed");
  }
}

void FsSyncMulti::emit_added(const Url& u, FsClientRec& c) {
  if (c.watched.contains(u)) return;
  auto m = fs_.item_of(u);
  if (!m || m->is_file()) return;
  c.upd.add_folder(u);
  // A child's stored URL is its folder's URL joined with its name.
  for (const auto& [name, id] : fs_.data().folder(m->folder_id()).children) {
    const Url* cu = fs_.url_of(id);
    if (!cu) core::fatal("no entry found for key");
    if (id.is_file())
      c.upd.add_file(u, *cu);
    else
      emit_added(*cu, c);
  }
}

void FsSyncMulti::emit_removed(const Url& u, FsClientRec& c) {
  if (c.watched.contains(u)) return;
  auto m = fs_.item_of(u);
  if (!m || m->is_file()) return;
  for (const auto& [name, id] : fs_.data().folder(m->folder_id()).children) {
    const Url* cu = fs_.url_of(id);
    if (!cu) core::fatal("no entry found for key");
    if (id.is_file())
      c.upd.rm_file(u, *cu);
    else
      emit_removed(*cu, c);
  }
  c.upd.rm_folder(u);
}

FsUpdSrc FsSyncMulti::take_updates(std::size_t id) {
  flush();
  return std::exchange(client(id).upd, FsUpdSrc{});
}

const FsUpdSrc& FsSyncMulti::updates(std::size_t id) {
  flush();
  return client(id).upd;
}

bool FsSyncMulti::has_updates(std::size_t id) {
  flush();
  return !client(id).upd.is_empty();
}

}  // namespace qelvish::fs
