#pragma once
// One mirror shared by several clients: each client has its own watch points and its own batch
// of updates, and every change the mirror records reaches exactly the clients whose watch
// points contain it.

#include <cstddef>
#include <memory>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "core/fs/fs_sync.hpp"
#include "core/fs/fs_upd_src.hpp"

namespace qelvish::fs {

// Watch points by the decoded segments of their URLs.
using UrlTrie = trie::Trie<Url>;

struct FsClientRec {
  FsUpdSrc upd;
  UrlMap<std::size_t> watched;  // watch point -> unwatch calls still needed
  UrlTrie roots;                // path of each watch point -> its URL
  // Watch points the mirror refused (see may_mirror) -> unwatch calls still needed. They reach
  // the mirror never, so they route nothing to the client.
  UrlMap<std::size_t> refused;
};

class FsSyncMulti {
 public:
  FsSyncMulti() = default;
  FsSyncMulti(const FsSyncMulti&) = delete;
  FsSyncMulti& operator=(const FsSyncMulti&) = delete;

  // The mirror itself, for feeding changes (disk events, open documents).
  FsSync& fs() { return fs_; }
  const FsSync& fs() const { return fs_; }

  std::size_t add_client();
  // A folder the mirror may not walk (the file-system root, a system folder, a URL that is not a
  // local file) is refused with a WARN line: the client hears of nothing there.
  void watch(std::size_t id, const Url& folder);
  void unwatch(std::size_t id, const Url& folder);
  // Routes every change pending in the mirror to the clients' batches.
  void flush();
  FsUpdSrc take_updates(std::size_t id);
  const FsUpdSrc& updates(std::size_t id);
  bool has_updates(std::size_t id);

  std::size_t client_count() const { return clients_.size(); }

 private:
  FsClientRec& client(std::size_t id);
  // The ids of the clients with a watch point containing the URL (or equal to it).
  absl::flat_hash_set<std::size_t> clients_of(const Url& u) const;
  // Records a whole mirrored folder as added (pre-order) or removed (post-order) for a client,
  // leaving out the folders the client watches by itself.
  void emit_added(const Url& u, FsClientRec& c);
  void emit_removed(const Url& u, FsClientRec& c);

  FsSync fs_;
  std::vector<FsClientRec> clients_;
  UrlMap<absl::flat_hash_set<std::size_t>> watchers_;
  UrlTrie roots_;
};

// What a project receives to follow its part of the file system.
class FsClientIntfc {
 public:
  virtual ~FsClientIntfc() = default;
  virtual FsUpdSrc take_updates() = 0;
  virtual const FsUpdSrc& updates() = 0;
  virtual void watch(const Url& folder) = 0;
  virtual void unwatch(const Url& folder) = 0;
  // Open documents take precedence over the disk text.
  virtual Text load_text(const Url& file) = 0;
  virtual Text load_disk_text(const Url& file) = 0;
  virtual std::unique_ptr<FsReader> fs_view() = 0;
  virtual bool has_updates() = 0;
};

// A client handle: the mirror and one client id.
class FsClient final : public FsClientIntfc {
 public:
  FsClient(FsSyncMulti& multi, std::size_t id) : multi_(multi), id_(id) {}

  FsUpdSrc take_updates() override { return multi_.take_updates(id_); }
  const FsUpdSrc& updates() override { return multi_.updates(id_); }
  void watch(const Url& folder) override { multi_.watch(id_, folder); }
  void unwatch(const Url& folder) override { multi_.unwatch(id_, folder); }
  Text load_text(const Url& file) override { return multi_.fs().load_text(file, true); }
  Text load_disk_text(const Url& file) override { return multi_.fs().load_text(file, false); }
  std::unique_ptr<FsReader> fs_view() override {
    return std::make_unique<FsSyncReader>(multi_.fs());
  }
  bool has_updates() override { return multi_.has_updates(id_); }

  std::size_t id() const { return id_; }

 private:
  FsSyncMulti& multi_;
  std::size_t id_;
};

}  // namespace qelvish::fs
