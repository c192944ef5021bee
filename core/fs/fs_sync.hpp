#pragma once
// The in-memory mirror of the folders and files under a set of watch points. It maps every
// item to its URL and back, keeps the disk texts that were read and the texts of open
// documents, and records every change it makes into its pending batch.
//
// Every real folder is mirrored once. A symbolic link to a folder is followed only when its
// target lies outside the trees already followed (the watch points' folders and the folders
// other links lead to); a link that leads back into them, to a folder another link follows or
// to a system folder (is_system_path) is left out with a WARN line. A watch point wins over a
// link: a link copy of a folder that becomes a watch point later is dropped. The file-system
// root and the system folders are never watch points.
//
// An open document under a watch point is an item of the mirror even where the disk has no file
// yet (a file created in the editor and not saved): the mirror shows the disk and, where the disk
// has nothing, the open documents as files and the folders above them as folders. Such an item
// goes when its document closes while the disk still has no file there, together with the
// folders that only it held.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/fs/fs.hpp"
#include "core/fs/fs_data.hpp"
#include "core/fs/fs_upd_src.hpp"
#include "core/fs/slot_vec.hpp"
#include "core/fs/url_ops.hpp"
#include "core/trie/trie.hpp"

namespace qelvish::fs {

struct WatchEntry {
  std::size_t slot = 0;  // key of the watch point's URL in watch_urls
  std::size_t refs = 0;  // adds not yet matched by removals
};

// Watch points by the decoded segments of their URLs.
using WatchTrie = trie::Trie<WatchEntry>;

// The read-only view of the mirror that other components receive.
class FsReader {
 public:
  virtual ~FsReader() = default;
  virtual std::string_view scheme() const = 0;
  virtual bool exists(const Url& u) const = 0;
  virtual Text load_cached_text(const Url& u) const = 0;
  virtual std::optional<std::vector<FsEntry>> item_by_url(const Url& u) const = 0;
  virtual std::optional<FsEntry> stat(const Url& u) const = 0;
  virtual bool is_valid(const Url& u) const = 0;
};

class FsSync {
 public:
  using Segments = std::vector<std::string>;

  FsSync() = default;
  ~FsSync();
  FsSync(const FsSync&) = delete;
  FsSync& operator=(const FsSync&) = delete;

  // --- Read-only view ---
  std::string_view scheme() const { return "file"; }
  bool exists(const Url& u) const;
  Text load_cached_text(const Url& u) const;
  std::optional<std::vector<FsEntry>> item_by_url(const Url& u) const;
  std::optional<FsEntry> stat(const Url& u) const;
  // Only the scheme is examined.
  bool is_valid(const Url& u) const { return url_scheme(u) == "file"; }

  // --- Primitives: each records its change in the batch ---
  FolderId new_root_folder(const Url& u);
  FolderId new_child_folder(FolderId parent, std::string_view name);
  FileId new_child_file(FolderId parent, std::string_view name);
  void register_folder(FolderId folder, const Url& u);
  void add_item_url(ItemId item, const Url& u);
  void rm_item_url(ItemId item);
  // Removes the item and everything below it, children before their folder.
  void rm_item(ItemId item);
  // Re-reads a loaded file and records a change when its text differs.
  void sync_file(FolderId parent, FileId file, const Url& u);

  // --- Watch points and disk synchronisation ---
  // A URL the mirror may not walk (see may_mirror) is refused with a WARN line and records
  // nothing; removing it again does nothing.
  void add_watch(const Url& u);
  void rm_watch(const Url& u);
  // Re-reads the URL, or every watch point below it, from disk.
  void sync(const Url& u);
  // Reconciles one URL under a watch point with the disk.
  void do_sync(const Url& u);
  // The slot of the outermost watch point containing the URL.
  std::optional<std::size_t> watch_of(const Url& u) const;
  // The innermost watch point containing or equal to the path, and the outermost ones below it.
  std::pair<std::optional<std::size_t>, std::vector<std::size_t>> watches_around(
      std::span<const std::string> segs) const;
  FolderId ensure_folder_path(FolderId folder, std::span<const std::string> segs);
  void sync_folder(FolderId folder, const Url& u, const UrlSet* skip);
  // Decides whether the folder link at the URL is followed (recording its target) or left out
  // (with a WARN line).
  bool follow_link(const Url& link);

  // --- File texts and open documents ---
  // The file's text, loaded from disk on first use; documents win when use_docs is set.
  Text load_text(const Url& u, bool use_docs);
  // Each returns whether readers preferring documents now see a different text. A document new
  // to the mirror records its file (and the folders above it) as added, one whose file leaves
  // the mirror with it records the removal; neither counts as a different text.
  bool add_doc(const Url& u, Text text);
  bool change_doc(const Url& u, Text text);
  bool rm_doc(const Url& u);
  // Records a change of a loaded file without reading the disk.
  void add_file_change(const Url& u);

  // --- State for the owner ---
  FsUpdSrc& upd() { return upd_; }
  const FsUpdSrc& upd() const { return upd_; }
  // Moves the pending batch out and forgets the texts of files removed during it.
  FsUpdSrc take_upd();
  const FsData& data() const { return data_; }
  // Direct access to the items, for building items before they are registered.
  FsData& data_mut() { return data_; }
  std::optional<ItemId> item_of(const Url& u) const;
  const Url* url_of(ItemId item) const;
  bool has_text_entry(const Url& u) const { return texts_.contains(u); }
  bool has_removed_text(const Url& u) const { return removed_texts_.contains(u); }

 private:
  const Url& url_at(ItemId item) const;  // "no entry found for key"
  const Url& watch_url(std::size_t slot) const { return watch_urls_[slot]; }
  void collect_watches(const WatchTrie::Node& node, std::vector<std::size_t>& out) const;
  // A child named like the URL's last segment exists under another spelling of the URL.
  void resync_other_spelling(const Url& u, ItemId existing, const char* case_name);
  // Records a new root folder's disk target and drops the link copies that overlap it.
  void claim_root(const Url& u);

  // What the open documents put where the disk has nothing: a file for a document, a folder for
  // a folder above one; none elsewhere.
  std::optional<FsEntry> doc_entry(const Url& u) const;
  // Adds to the sorted disk listing of the folder `u` what the open documents put there.
  void add_doc_entries(const Url& u, std::vector<FsEntry>& listing) const;
  // Counts the document `u` in (or out of) the ways down to the open documents.
  void count_doc_way(const Url& u, bool add);
  // Mirrors an open document under a watch point that the mirror does not hold yet.
  void mirror_doc(const Url& u);
  // Drops the mirrored file of a closed document that the disk does not have, and the folders
  // above it that only it held.
  bool unmirror_doc(const Url& u);

  // A followed tree: the resolved disk path of a root folder or of a folder reached through a
  // link.
  struct Followed {
    std::string real;
    bool root = false;
  };
  // Every change of followed_ goes through these: a followed link is also named to the URL
  // layer (url::add_followed_link).
  void set_followed(const Url& u, Followed t);
  void drop_followed(const Url& u);

  WatchTrie watches_;
  SlotVec<Url> watch_urls_;
  FsData data_;
  UrlMap<Text> texts_;
  UrlMap<Text> doc_texts_;
  UrlMap<ItemId> url_to_item_;
  // The URL of every item, indexed by its slot key (keys are dense slot indices).
  class ItemUrls {
   public:
    const Url* find(ItemId id) const {
      const auto& v = id.is_file() ? files_ : folders_;
      return id.key < v.size() && v[id.key] ? &*v[id.key] : nullptr;
    }
    void set(ItemId id, const Url& u) {
      auto& v = id.is_file() ? files_ : folders_;
      if (id.key >= v.size()) v.resize(id.key + 1);
      v[id.key] = u;
    }
    void erase(ItemId id) {
      auto& v = id.is_file() ? files_ : folders_;
      if (id.key < v.size()) v[id.key].reset();
    }

   private:
    std::vector<std::optional<Url>> files_, folders_;
  };
  ItemUrls item_to_url_;
  FsUpdSrc upd_;
  UrlMap<Text> removed_texts_;
  UrlMap<Followed> followed_;  // by the folder's URL
  // The ways down to the open documents: for every folder above an open document (by URL), the
  // names of its children on the way, with how many open documents have that name there
  // (`here`) and lie further below it (`below`).
  struct DocWay {
    std::size_t here = 0;
    std::size_t below = 0;
  };
  UrlMap<std::map<std::string, DocWay, std::less<>>> doc_ways_;
};

// The WARN line of a refused watch point, saying why it is refused.
void warn_unwatchable(const Url& u);

// The read-only view over one mirror; holds only the reference.
class FsSyncReader final : public FsReader {
 public:
  explicit FsSyncReader(const FsSync& fs) : fs_(fs) {}
  std::string_view scheme() const override { return fs_.scheme(); }
  bool exists(const Url& u) const override { return fs_.exists(u); }
  Text load_cached_text(const Url& u) const override { return fs_.load_cached_text(u); }
  std::optional<std::vector<FsEntry>> item_by_url(const Url& u) const override {
    return fs_.item_by_url(u);
  }
  std::optional<FsEntry> stat(const Url& u) const override { return fs_.stat(u); }
  bool is_valid(const Url& u) const override { return fs_.is_valid(u); }

 private:
  const FsSync& fs_;
};

}  // namespace qelvish::fs
