#pragma once
// The Protocol Buffers project: the versioned `.proto` file set and stubs, the folders the
// project watches for `.proto` files, and the root folders with their trie.
//
// Only the state thread changes a PbProj. The workspace-folder handler queues folders with
// folder_added / folder_removed; sync() (from the project synchronisation) then watches and
// unwatches them on the proto client of the file-system mirror, takes that client's batch,
// picks the `.proto` files out of it and applies them, at a new version of the project's own
// VData, first to the file set and then to the stubs. Requests read a PbProjSnapshot: the file
// set and stubs pinned at one version, and the roots as they were.
//
//   PbProj pb;                        // state thread
//   pb.folder_added(ws_folder);
//   if (pb.has_work(client)) pb.sync(client);
//   PbProjSnapshot s = pb.snapshot();  // any thread may read it
//   pb.collect();                      // after snapshots are gone

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "core/fs/fs_sync_multi.hpp"
#include "core/trie/trie.hpp"
#include "core/vdata/core.hpp"
#include "pb/proj/file_set.hpp"
#include "pb/proj/stubs.hpp"

namespace qelvish::pb_proj {

// A root folder and its place in the roots list.
struct PbRoot {
  Url url;
  std::size_t pos = 0;
};
using RootTrie = trie::Trie<PbRoot>;
using RootList = std::vector<Url>;

// A request's pinned view of the project.
struct PbProjSnapshot {
  PbFileSet::View files;
  PbStubs::StubMap::View stubs;
  std::shared_ptr<const RootList> roots;
  std::shared_ptr<const RootTrie> root_trie;

  vdata::Version version() const { return files.files.version(); }
};

class PbProj {
 public:
  PbProj();
  PbProj(const PbProj&) = delete;
  PbProj& operator=(const PbProj&) = delete;

  // ---- queued changes (state thread) ----
  // A workspace folder came or went. Only "file" URLs count; a folder added and removed again
  // before the next update leaves no trace.
  void folder_added(const Url& folder);
  void folder_removed(const Url& folder);
  // Replaces the roots list at the next update.
  void set_roots(RootList roots) { pending_roots_ = std::move(roots); }

  // Whether sync() has anything to do: queued folders or roots, or a batch on the client.
  bool has_work(fs::FsClientIntfc& client) const;
  // The proto step of the project synchronisation: opens a write scope at a new version and
  // runs update().
  void sync(fs::FsClientIntfc& client);
  // Applies the queued folder and root changes on the client, then the client's batch of
  // `.proto` files, to the file set and the stubs. Needs an open write scope.
  void update(fs::FsClientIntfc& client);
  // Gives up the versions no snapshot pins and prunes the three maps (file map, path tails,
  // stubs, in that order) to the bound; nothing when no version was given up.
  void collect();
  // The pruning alone, to a bound from the project's VData.
  void gc(vdata::Version bound);

  // ---- reads ----
  PbProjSnapshot snapshot() const;
  vdata::VData& vdata() { return vd_; }
  const PbFileSet& file_set() const { return file_set_; }
  const PbStubs& stubs() const { return stubs_; }
  const fs::UrlSet& to_watch() const { return to_watch_; }
  const fs::UrlSet& to_unwatch() const { return to_unwatch_; }
  const fs::UrlSet& watched() const { return watched_; }
  const std::shared_ptr<const RootList>& roots() const { return roots_; }
  const std::shared_ptr<const RootTrie>& root_trie() const { return root_trie_; }

 private:
  void watch(fs::FsClientIntfc& client, const Url& u);
  void unwatch(fs::FsClientIntfc& client, const Url& u);

  vdata::VData vd_;
  PbFileSet file_set_;
  PbStubs stubs_;
  std::optional<RootList> pending_roots_;
  fs::UrlSet to_watch_;
  fs::UrlSet to_unwatch_;
  // What this project has watched on the client, so that it never unwatches a folder it did
  // not watch (or watches one twice).
  fs::UrlSet watched_;
  std::shared_ptr<const RootList> roots_;
  std::shared_ptr<const RootTrie> root_trie_;
};

// The `.proto` changes of a mirror batch: files whose URL path ends in ".proto" (case
// included), each list sorted by URL; texts loaded through the client (open documents win).
PbFilesUpd proto_changes(const fs::FsUpdSrc& batch, fs::FsClientIntfc& client);

// Whether the URL's path (without query and fragment) names a `.proto` file.
bool is_proto_path(const Url& u);

}  // namespace qelvish::pb_proj
