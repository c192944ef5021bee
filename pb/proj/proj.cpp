/*
 * Queues folder and root changes until a sync, then turns them into watch calls on the client, and
 * the client's batch into a new version of the file set and the stubs. The order inside update()
 * matters: the watches change first, the batch is taken next, and both maps then apply the same
 * list of changes. Roots are not versioned; they are replaced as whole shared objects, so a
 * snapshot keeps the ones it copied.
 */
#include "pb/proj/proj.hpp"

#include <algorithm>

#include "core/core/base/log.hpp"

namespace qelvish::pb_proj {

namespace {

const log::Logger& proj_log() {
  static const log::Logger lg = log::get("qelvish_pb_proj::proj");
  return lg;
}

// The URLs of a set in text order, so that draining it does the same on every run.
std::vector<Url> sorted(const fs::UrlSet& s) {
  std::vector<Url> out(s.begin(), s.end());
  std::sort(out.begin(), out.end());
  return out;
}

bool is_file_url(const Url& u) {
  return u.scheme() == "file";
}

}  // namespace

bool is_proto_path(const Url& u) {
  const std::string_view p = u.path();
  return p.size() >= 6 && p.ends_with(".proto");
}

PbFilesUpd proto_changes(const fs::FsUpdSrc& batch, fs::FsClientIntfc& client) {
  std::vector<Url> added, changed, removed;
  for (const auto& [folder, f] : batch.folder_updates()) {
    for (const Url& u : f.added)
      if (is_proto_path(u)) added.push_back(u);
    for (const Url& u : f.changed)
      if (is_proto_path(u)) changed.push_back(u);
    for (const Url& u : f.removed)
      if (is_proto_path(u)) removed.push_back(u);
  }
  // The batch is split by folder; sorting the merged lists makes the load order and the result
  // independent of the folder order.
  std::sort(added.begin(), added.end());
  std::sort(changed.begin(), changed.end());
  std::sort(removed.begin(), removed.end());
  PbFilesUpd upd;
  const auto load = [&](const Url& u) {
    fs::Text text = client.load_text(u);
    return std::make_shared<const PbFileSrc>(
        PbFileSrc{u, text ? std::move(text) : core::make_shared_str(std::string())});
  };
  for (const Url& u : added) upd.added.push_back(load(u));
  for (const Url& u : changed) upd.changed.push_back(load(u));
  upd.removed = std::move(removed);
  return upd;
}

PbProj::PbProj()
    : file_set_(vd_.reader()),
      stubs_(vd_.reader()),
      roots_(std::make_shared<const RootList>()),
      root_trie_(std::make_shared<const RootTrie>()) {}

void PbProj::folder_added(const Url& folder) {
  if (!is_file_url(folder)) return;
  // A folder is in at most one of the two queues. If F is waiting to be unwatched, adding it only
  // drops that entry: F stays watched and the client gets no call.
  if (!to_unwatch_.erase(folder)) to_watch_.insert(folder);
}

void PbProj::folder_removed(const Url& folder) {
  if (!is_file_url(folder)) return;
  if (!to_watch_.erase(folder)) to_unwatch_.insert(folder);
}

bool PbProj::has_work(fs::FsClientIntfc& client) const {
  return !to_watch_.empty() || !to_unwatch_.empty() || pending_roots_.has_value() ||
         client.has_updates();
}

void PbProj::watch(fs::FsClientIntfc& client, const Url& u) {
  if (!watched_.insert(u).second) {
    proj_log()->warn("pb_proj: {} is watched already", u.as_str());
    return;
  }
  client.watch(u);
}

void PbProj::unwatch(fs::FsClientIntfc& client, const Url& u) {
  if (!watched_.erase(u)) {
    proj_log()->warn("pb_proj: {} is not watched; nothing to unwatch", u.as_str());
    return;
  }
  client.unwatch(u);
}

void PbProj::sync(fs::FsClientIntfc& client) {
  vdata::VWriteScope scope = vd_.begin_write();
  update(client);
}

void PbProj::update(fs::FsClientIntfc& client) {
  const log::Span span(proj_log(), "pb_proj::update");
  for (const Url& u : sorted(to_unwatch_)) unwatch(client, u);
  to_unwatch_.clear();
  for (const Url& u : sorted(to_watch_)) watch(client, u);
  to_watch_.clear();

  if (pending_roots_) {
    RootList next = std::move(*pending_roots_);
    // A moved-from optional still holds a value, so without the reset has_work() would stay true
    // and the next update would apply the roots again from a moved-from list.
    pending_roots_.reset();
    // Old roots go first: for a root in both lists, watch() would otherwise find it in watched_
    // and refuse, and the unwatch after it would drop the folder.
    for (const Url& u : *roots_) unwatch(client, u);
    for (const Url& u : next) watch(client, u);
    auto trie = std::make_shared<RootTrie>();
    // Filled before next is moved from below; pos is the index in that list, so roots {r1, r2}
    // give r2 the place 1.
    for (std::size_t i = 0; i < next.size(); ++i)
      trie->insert(next[i].segments(), PbRoot{next[i], i});
    roots_ = std::make_shared<const RootList>(std::move(next));
    root_trie_ = std::move(trie);
  }

  // Taken after the watch calls, so that files of a folder watched just now can arrive in the same
  // update.
  const fs::FsUpdSrc batch = client.take_updates();
  if (batch.is_empty()) return;
  const PbFilesUpd upd = proto_changes(batch, client);
  file_set_.update(upd);
  stubs_.update(upd);
  proj_log()->debug("pb_proj::update: {} added, {} changed, {} removed", upd.added.size(),
                    upd.changed.size(), upd.removed.size());
}

void PbProj::gc(vdata::Version bound) {
  file_set_.files_mut().gc(bound);
  file_set_.suffixes_mut().gc(bound);
  stubs_.map_mut().gc(bound);
}

void PbProj::collect() {
  if (auto b = vd_.gc()) gc(*b);
}

PbProjSnapshot PbProj::snapshot() const {
  const vdata::VSnapshot s = vd_.snapshot();
  return PbProjSnapshot{file_set_.view(s), stubs_.view(s), roots_, root_trie_};
}

}  // namespace qelvish::pb_proj
