/*
 * Keeps a tree of folder and file items in step with the disk. Calls on a watch point or URL end
 * in do_sync or sync_folder, which compare a disk listing, filled up from open documents, with the
 * tree and carry out the difference through new_child_folder, new_child_file and rm_item. Those
 * primitives change the item tree, the two URL maps and the pending batch together, so the three
 * describe the same items between calls. The owner collects the batch with take_upd, which also
 * ends the time in which a removed file's text can be restored. A broken precondition ends in
 * core::fatal.
 */
#include "core/fs/fs_sync.hpp"

#include <algorithm>
#include <cstdlib>

#include "core/core/base/fatal.hpp"
#include "core/core/base/log.hpp"
#include "core/url/file_path.hpp"

namespace qelvish::fs {

namespace {

// The static inside the function is created on the first call, so logging does not depend on the
// order in which globals are initialised.
const log::Logger& fs_sync_log() {
  static const log::Logger lg = log::get("qelvish_fs::fs_sync");
  return lg;
}

constexpr const char* kUnwrapNone = "called `Option::unwrap()` on a `None` value";

const char* bool_text(bool b) {
  return b ? "true" : "false";
}

// The largest UTF-8 length in bytes of any character of the text (0 when empty).
int max_char_len(std::string_view s) {
  int m = 0;
  for (unsigned char c : s) {
    // Only lead bytes count; a continuation byte (10xxxxxx) fits none of the patterns and gives 0.
    // The bytes 61 C3 A9 give 1, 2 and 0, so the result is 2.
    int len = c < 0x80             ? 1
              : (c & 0xE0) == 0xC0 ? 2
              : (c & 0xF0) == 0xE0 ? 3
              : (c & 0xF8) == 0xF0 ? 4
                                   : 0;
    m = std::max(m, len);
  }
  return m;
}

// Two null texts are equal, but a null text and an empty one differ. Comparing the pointers first
// saves comparing the contents when both share one string.
bool same_text(const Text& a, const Text& b) {
  if (!a || !b) return !a && !b;
  return a == b || *a == *b;
}

// The range is half open and needs from <= to <= v.size(), since to - from is unsigned and would
// wrap. The span borrows from v, which must outlive it.
std::span<const std::string> sub(const std::vector<std::string>& v, std::size_t from,
                                 std::size_t to) {
  return std::span<const std::string>(v).subspan(from, to - from);
}

// Why two URLs with one name under one folder are not the same key (for the log line).
std::string spelling_diagnosis(const Url& u, const Url& v) {
  // The first difference found decides the message, so the order of the tests matters: a later
  // message implies that all the parts tested before it are equal.
  const std::string pre = "fs_sync: (nothing case): already exists. ";
  if (url_text(u) == url_text(v)) return pre + "Same url. Impossible";
  if (url_segments(u) != url_segments(v)) return pre + "Diff comps";
  std::string_view pu = url_path(u), pv = url_path(v);
  if (pu != pv) {
    auto fu = url_to_file_path(u), fv = url_to_file_path(v);
    if (fu != fv) return pre + "Diff file paths and diff paths";
    if (pu.size() != pv.size()) {
      std::size_t n = std::min(pu.size(), pv.size());
      for (std::size_t i = 0; i < n; ++i)
        if (pu[i] != pv[i] && (pu[i] == '%' || pv[i] == '%'))
          return pre + "Diff paths and path lengths and % mismatch";
      return pre + "Diff paths and path lengths";
    }
    return pre + "Diff paths";
  }
  if (url_scheme(u) != url_scheme(v)) return pre + "Diff scheme";
  if (url_query(u) != url_query(v)) return pre + "Diff query";
  if (url_authority(u) != url_authority(v)) return pre + "Diff authority";
  if (url_host(u) != url_host(v)) return pre + "Diff host";
  if (url_fragment(u) != url_fragment(v)) return pre + "Diff frag";
  // The sizes are unsigned, so the smaller is taken from the larger to avoid wrapping.
  auto du = url_text(u).size(), dv = url_text(v).size();
  return pre + "Diff serialization len: " + std::to_string(du > dv ? du - dv : dv - du);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Read-only view

std::optional<ItemId> FsSync::item_of(const Url& u) const {
  auto it = url_to_item_.find(u);
  if (it == url_to_item_.end()) return std::nullopt;
  return it->second;
}

// The pointer leads into the vectors of item_to_url_. Registering another item may grow a vector
// and removing this one resets its entry, so copy the Url before doing either.
const Url* FsSync::url_of(ItemId item) const {
  return item_to_url_.find(item);
}

const Url& FsSync::url_at(ItemId item) const {
  const Url* u = item_to_url_.find(item);
  // The dereference below relies on core::fatal not returning.
  if (!u) core::fatal("no entry found for key");
  return *u;
}

bool FsSync::exists(const Url& u) const {
  if (!is_valid(u)) core::fatal("assertion failed: self.is_valid(u)");
  return url_to_item_.contains(u);
}

// Reads only the cache, not the disk. Null is also the answer for a file whose text has not been
// loaded.
Text FsSync::load_cached_text(const Url& u) const {
  if (!is_valid(u)) core::fatal("assertion failed: self.is_valid(u)");
  auto it = texts_.find(u);
  return it == texts_.end() ? nullptr : it->second;
}

std::optional<std::vector<FsEntry>> FsSync::item_by_url(const Url& u) const {
  if (!is_valid(u)) core::fatal("assertion failed: self.is_valid(u)");
  // An unknown URL and a file both give nullopt, while an empty folder gives an empty vector.
  auto m = item_of(u);
  if (!m || m->is_file()) return std::nullopt;
  const FolderItem& f = data_.folder(m->folder_id());
  std::vector<FsEntry> out;
  out.reserve(f.children.size());
  for (const auto& [name, id] : f.children) out.push_back(FsEntry{name, id.is_file()});
  return out;
}

std::optional<FsEntry> FsSync::stat(const Url& u) const {
  if (!is_valid(u)) core::fatal("assertion failed: self.is_valid(u)");
  auto m = item_of(u);
  if (!m) return std::nullopt;
  return FsEntry{data_.name_of(*m), m->is_file()};
}

// ---------------------------------------------------------------------------------------------
// Primitives

FolderId FsSync::new_root_folder(const Url& u) {
  // A root has no parent item. If the folder above is mirrored, this one has to be created with
  // new_child_folder, or the tree and the URLs would disagree.
  if (auto p = url_parent(u); p && url_to_item_.contains(*p))
    core::fatal("fs_sync: new_root_folder: no url for parent");
  FolderId f = data_.new_folder(url_last_segment(u));
  register_folder(f, u);
  claim_root(u);
  return f;
}

void FsSync::claim_root(const Url& u) {
  auto real = StdFs{}.real_path(u);
  if (!real) return;
  // The URLs are collected first because dropping a copy erases from followed_, which must not
  // happen while the loop walks it.
  std::vector<Url> copies;
  for (const auto& [v, t] : followed_)
    if (!t.root && (path_within(t.real, *real) || path_within(*real, t.real))) copies.push_back(v);
  set_followed(u, Followed{*real, true});
  for (const Url& v : copies) {
    // The record goes even when no item exists: follow_link writes it before the folder item is
    // created.
    drop_followed(v);
    auto m = item_of(v);
    if (!m) continue;
    fs_sync_log()->warn("fs_sync: the link {} overlaps the watch point {}; its copy is dropped",
                        url_text(v), url_text(u));
    rm_item(*m);
  }
}

bool FsSync::follow_link(const Url& link) {
  auto real = StdFs{}.real_path(link);
  if (!real) return false;  // vanished or dangling meanwhile
  if (is_system_path(*real)) {
    fs_sync_log()->warn("fs_sync: the link {} leads to the system folder {}; skipped",
                        url_text(link), *real);
    return false;
  }
  for (const auto& [v, t] : followed_) {
    // The link's own earlier record is passed over; otherwise synchronising a followed link again
    // would refuse it for leading into itself.
    if (v == link) continue;
    // A link into a followed tree is refused. One whose target holds another link's target is
    // followed (that copy cannot be dropped here: a walk above may still hold it), so the inner
    // folder is mirrored twice, never endlessly.
    bool back = path_within(*real, t.real) || (t.root && path_within(t.real, *real));
    // With a root at /p, a link to /p/src is refused, and so is a link to the folder above /p,
    // because walking it would reach /p again.
    if (!back) continue;
    fs_sync_log()->warn(
        "fs_sync: the link {} leads back into the mirror ({}, followed as {}); skipped",
        url_text(link), *real, url_text(v));
    return false;
  }
  set_followed(link, Followed{std::move(*real), false});
  return true;
}

void FsSync::set_followed(const Url& u, Followed t) {
  // The old record is taken out through drop_followed, not just overwritten, so that the URL layer
  // also forgets the link's former target.
  drop_followed(u);
  // Files below a followed link are named below it, whichever name the editor uses.
  if (!t.root) url::add_followed_link(u, t.real);
  followed_.insert_or_assign(u, std::move(t));
}

// A URL without a record is ignored, which lets rm_item call this for every item it removes.
void FsSync::drop_followed(const Url& u) {
  auto it = followed_.find(u);
  if (it == followed_.end()) return;
  if (!it->second.root) url::remove_followed_link(u);
  followed_.erase(it);
}

// The URL layer's records live outside this object and would otherwise outlast it. Roots are
// passed over because set_followed does not register them there.
FsSync::~FsSync() {
  for (const auto& [u, t] : followed_)
    if (!t.root) url::remove_followed_link(u);
}

FolderId FsSync::new_child_folder(FolderId parent, std::string_view name) {
  FolderId f = data_.new_folder(name);
  // If add_child throws, the new item would stay in data_ with neither a parent nor a URL, so it
  // is taken out before the exception goes on.
  try {
    data_.add_child(parent, ItemId::folder(f));
  } catch (...) {
    // This is data_'s own removal; the member rm_item would stop at url_at, as the item has no URL
    // yet.
    data_.rm_item(ItemId::folder(f));
    throw;
  }
  Url child = url_join(url_at(ItemId::folder(parent)), name);
  register_folder(f, child);
  return f;
}

void FsSync::register_folder(FolderId folder, const Url& u) {
  // The URL is checked and registered before the batch is told, so an addition is recorded only
  // for an item that can be found by its URL.
  add_item_url(ItemId::folder(folder), u);
  upd_.add_folder(u);
}

FileId FsSync::new_child_file(FolderId parent, std::string_view name) {
  FileId f = data_.new_file(name);
  try {
    data_.add_child(parent, ItemId::file(f));
  } catch (...) {
    data_.rm_item(ItemId::file(f));
    throw;
  }
  Url parent_url = url_at(ItemId::folder(parent));
  Url file_url = url_join(parent_url, name);
  add_item_url(ItemId::file(f), file_url);
  upd_.add_file(parent_url, file_url);
  // A file that was removed and comes back within one batch gets its loaded text again. It must be
  // in texts_ before sync_file runs, which ignores files without an entry there and otherwise
  // records a change if the disk now differs.
  if (auto it = removed_texts_.find(file_url); it != removed_texts_.end()) {
    Text t = std::move(it->second);
    removed_texts_.erase(it);
    texts_.insert_or_assign(file_url, std::move(t));
    sync_file(parent, f, file_url);
  }
  return f;
}

void FsSync::add_item_url(ItemId item, const Url& u) {
  // Each way through this block is fatal; the tests only choose the message. One URL belongs to
  // exactly one item, and the checks after the block refuse a second URL for the same item.
  if (auto it = url_to_item_.find(u); it != url_to_item_.end()) {
    ItemId other = it->second;
    auto op = data_.parent_of(other);
    if (!op)
      core::fatalf("fs_sync: add_item_url: other doesn't have parent. watched = {}",
                   bool_text(watches_.get(url_segments(u)) != nullptr));
    auto pu = url_parent(u);
    const Url* pit = item_to_url_.find(ItemId::folder(*op));
    bool parent_ok = pit ? (pu && url_eq(*pit, *pu)) : !pu;
    if (!parent_ok)
      core::fatal("fs_sync: add_item_url: url already added: parent url doesn't match");
    const std::string& a = data_.name_of(other);
    const std::string& b = data_.name_of(item);
    if (a != b) {
      // For the names "a%20b" and "a b" only one holds a '%', so same_p is false; ml is 1, and the
      // sizes 5 and 3 lead to the message about lengths.
      bool same_p = (a.find('%') != std::string::npos) == (b.find('%') != std::string::npos);
      int ml = std::max(max_char_len(a), max_char_len(b));
      if (a.size() == b.size())
        core::fatalf("fs_sync: add_item_url: names don't match. same_p = {}. ml = {}",
                     bool_text(same_p), ml);
      core::fatalf("fs_sync: add_item_url: name lens don't match. same_p = {}. ml = {}",
                   bool_text(same_p), ml);
    }
    core::fatalf("fs_sync: add_item_url: url is already added {}", url_text(u));
  }
  if (item_to_url_.find(item))
    core::fatalf("fs_sync: add_item_url: item is already added {}", to_string(item));
  if (url_to_item_.contains(u))
    core::fatalf("fs_sync: add_item_url: url is already added {}", url_text(u));
  url_to_item_.emplace(u, item);
  item_to_url_.set(item, u);
}

void FsSync::rm_item_url(ItemId item) {
  const Url* u = item_to_url_.find(item);
  if (!u) core::fatal("fs_sync: rm_item_url: no url for item");
  // The lookup needs the URL that u points to, so it comes before the item's entry is reset. Both
  // directions go together to keep the maps each other's inverse.
  auto jt = url_to_item_.find(*u);
  if (jt == url_to_item_.end()) core::fatal("fs_sync: rm_item_url: no item for url");
  url_to_item_.erase(jt);
  item_to_url_.erase(item);
}

void FsSync::rm_item(ItemId item) {
  if (item.is_folder()) {
    FolderId f = item.folder_id();
    // The ids are copied because the recursive calls remove children from data_ while this
    // folder's child map would still be in use.
    std::vector<ItemId> kids;
    const FolderItem& fi = data_.folder(f);
    kids.reserve(fi.children.size());
    for (const auto& [name, id] : fi.children) kids.push_back(id);
    // Children go while the folder still has its URL: the file branch below looks up the parent's
    // URL to record the removal.
    for (ItemId k : kids) rm_item(k);
    drop_followed(url_at(item));
    upd_.rm_folder(url_at(item));
    rm_item_url(item);
    data_.rm_item(item);
    return;
  }
  // A file must have a parent folder, since its removal is recorded under that folder's URL.
  auto parent = data_.file(item.file_id()).parent;
  if (!parent) core::fatal(kUnwrapNone);
  Url u = url_at(item);
  drop_followed(u);  // a watch point that is a file
  // The loaded text is set aside rather than lost, so that new_child_file can restore it if the
  // file returns before take_upd.
  if (auto it = texts_.find(u); it != texts_.end()) {
    Text t = std::move(it->second);
    texts_.erase(it);
    removed_texts_.insert_or_assign(u, std::move(t));
  }
  upd_.rm_file(url_at(ItemId::folder(*parent)), u);
  rm_item_url(item);
  data_.rm_item(item);
}

// Only a file whose text was loaded is read again. For the others nothing is read and no change is
// recorded, as there is no earlier text to compare with.
void FsSync::sync_file(FolderId parent, FileId file, const Url& u) {
  auto it = texts_.find(u);
  if (it == texts_.end()) return;
  Text now = StdFs{}.read_text(u);
  if (same_text(now, it->second)) return;
  it->second = std::move(now);
  upd_.change_file(url_at(ItemId::folder(parent)), url_at(ItemId::file(file)));
}

FsUpdSrc FsSync::take_upd() {
  FsUpdSrc out = std::move(upd_);
  // A moved-from object has no dependable content, so the next batch starts from a fresh one. The
  // texts set aside go too, because they serve only files that return within the same batch.
  upd_ = FsUpdSrc{};
  removed_texts_.clear();
  return out;
}

// ---------------------------------------------------------------------------------------------
// Watch points and disk synchronisation

void FsSync::collect_watches(const WatchTrie::Node& node, std::vector<std::size_t>& out) const {
  // The search stops at the first watch point on each branch and does not look at the value of the
  // starting node. With watch points at a, a/b and c below it, the slots of a and c are returned.
  for (const auto& [seg, child] : node.children()) {
    if (const auto& v = child->value())
      out.push_back(v->slot);
    else
      collect_watches(*child, out);
  }
}

// The shortest prefix is taken, so nested watch points share the outermost one's root. With /a and
// /a/b watched, /a/b/c belongs to /a.
std::optional<std::size_t> FsSync::watch_of(const Url& u) const {
  auto s = url_segments(u);
  auto p = watches_.shortest_prefix(s);
  if (!p) return std::nullopt;
  return watches_.get(*p)->slot;
}

std::pair<std::optional<std::size_t>, std::vector<std::size_t>> FsSync::watches_around(
    std::span<const std::string> segs) const {
  std::optional<std::size_t> enclosing;
  if (auto p = watches_.longest_prefix(segs)) enclosing = watches_.get(*p)->slot;
  std::vector<std::size_t> below;
  if (const auto* n = watches_.node(segs)) collect_watches(*n, below);
  return {enclosing, std::move(below)};
}

void warn_unwatchable(const Url& u) {
  if (!StdFs{}.is_valid(u))
    fs_sync_log()->warn("fs_sync: {} is not watched: it is not a file URL of this machine",
                        url_text(u));
  else
    fs_sync_log()->warn(
        "fs_sync: {} is not watched: the file-system root, /proc, /sys and /dev are never "
        "mirrored",
        url_text(u));
}

void FsSync::add_watch(const Url& u) {
  if (!may_mirror(u)) {
    warn_unwatchable(u);
    return;
  }
  Segments s = url_segments(u);
  // Watching the same path again only raises the count; rm_watch must be called as many times
  // before the watch point goes.
  if (WatchEntry* e = watches_.get_mut(s)) {
    ++e->refs;
    return;
  }
  // This must run before the insertion below, or the new watch point would be found as its own
  // enclosing one.
  auto [enclosing, below] = watches_around(s);
  std::size_t k = watch_urls_.insert(u);
  watches_.insert(s, WatchEntry{k, 1});
  if (enclosing) return;
  // The watch point stays registered although the disk lacks it; a later do_sync creates its root
  // once it is there.
  if (!StdFs{}.stat(u)) return;
  FolderId root = new_root_folder(u);
  UrlSet skip;
  // Inner watch points that were roots until now are hung under the new root with their contents.
  // This must precede the walk, which would otherwise create a second item for a URL that is
  // already registered.
  for (std::size_t j : below) {
    Url n = watch_url(j);
    auto c = item_of(n);
    if (!c) continue;
    Segments t = url_segments(n);
    // Only the folders strictly between the two watch points are made. For s = a and t = a/b/c the
    // range is 1 to 2, which is just b.
    FolderId p = ensure_folder_path(root, sub(t, s.size(), t.size() - 1));
    data_.add_child(p, *c);
    skip.insert(n);
  }
  sync_folder(root, u, &skip);
  if (fs_sync_log()->should_log(log::Level::debug))
    fs_sync_log()->debug("fs_sync: {} watched; the mirror holds {} folders and {} files",
                         url_text(u), data_.folder_count(), data_.file_count());
}

void FsSync::rm_watch(const Url& u) {
  if (!may_mirror(u)) return;  // add_watch recorded nothing
  Segments s = url_segments(u);
  WatchEntry* e = watches_.get_mut(s);
  if (!e) core::fatal("fs_sync: attempt to delete non existent watch");
  // Only the removal that matches the last outstanding add goes further.
  if (--e->refs > 0) return;
  watch_urls_.remove(e->slot);
  watches_.remove(s);
  // The entry is already out of the trie here, so an enclosing result is really another watch
  // point. In that case its mirror still covers these items and they stay.
  auto [enclosing, below] = watches_around(s);
  if (enclosing) return;
  auto item = item_of(u);
  if (below.empty()) {
    if (item) rm_item(*item);
    return;
  }
  if (!item) return;
  // Inner watch points outlive this one. Their folders are detached, keeping their URLs and
  // contents, and become roots, so removing the outer item below does not take them along. A file
  // cannot be a root and is removed.
  for (std::size_t j : below) {
    auto c = item_of(watch_url(j));
    if (!c) continue;
    if (c->is_folder())
      data_.rm_child(*c);
    else
      rm_item(*c);
  }
  rm_item(*item);
}

void FsSync::sync(const Url& u) {
  if (!StdFs{}.is_valid(u)) {
    fs_sync_log()->warn("fs_sync: {} is not synchronised: it is not a file URL of this machine",
                        url_text(u));
    return;
  }
  // A URL inside a watch point is reconciled alone. One above watch points stands for the
  // outermost of them, whose walks cover those nested deeper.
  if (watch_of(u)) {
    do_sync(u);
    return;
  }
  std::vector<std::size_t> below;
  if (const auto* n = watches_.node(url_segments(u))) collect_watches(*n, below);
  for (std::size_t j : below) {
    Url w = watch_url(j);
    do_sync(w);
  }
  if (below.empty()) fs_sync_log()->warn("Nothing to sync under {}", url_text(u));
}

void FsSync::resync_other_spelling(const Url& u, ItemId existing, const char* case_name) {
  const Url* v = url_of(existing);
  if (!v) core::fatal("fs_sync: (nothing case): already exists. has_url = false");
  // A copy is needed because do_sync may remove the item and with it the entry v points to.
  Url other = *v;
  if (url_eq(u, other))
    core::fatal("fs_sync: (nothing case): already exists. Same url. Impossible");
  fs_sync_log()->warn("{} ({}): {} is mirrored as {}; synchronising that instead",
                      spelling_diagnosis(u, other), case_name, url_text(u), url_text(other));
  // The item is registered under this very URL, so do_sync finds it by item_of and does not end up
  // here again.
  do_sync(other);
}

void FsSync::do_sync(const Url& u) {
  const StdFs disk;
  if (!disk.is_valid(u)) core::fatal("fs_sync: do_sync: url is invalid");
  auto k = watch_of(u);
  if (!k) core::fatalf("fs_sync: url isn't under a watch point {}", url_text(u));
  Url w = watch_url(*k);
  bool is_w = url_eq(u, w);
  auto e = disk.stat(u);
  // Documents stand in only below the watch point. A watch point that the disk lacks is dropped
  // from the mirror even if documents are open under it.
  if (!e && !is_w) e = doc_entry(u);
  if (!e) {
    if (auto m = item_of(u)) rm_item(*m);
    return;
  }
  // The mirror's roots are folders, so a watch point that is a file on disk has no item.
  if (is_w && e->is_file) {
    if (auto m = item_of(u)) rm_item(*m);
    return;
  }
  Segments sw = url_segments(w), su = url_segments(u);
  if (!is_w && su.size() <= sw.size()) {
    // The watch point itself under another spelling.
    fs_sync_log()->warn("fs_sync: {} is the watch point {}; synchronising that instead",
                        url_text(u), url_text(w));
    do_sync(w);
    return;
  }
  FolderId root;
  if (auto wm = item_of(w)) {
    if (wm->is_file()) core::fatal("fs_sync: file not expected");
    root = wm->folder_id();
  } else {
    root = new_root_folder(w);
  }
  if (is_w) {
    sync_folder(root, u, nullptr);
    return;
  }
  // A path through a folder link the mirror does not follow stays unmirrored.
  {
    Url cur = w;
    // A file's own name is left out because only folder links matter. With w = /w and u =
    // /w/a/b.txt the sizes are 1 and 3, end is 2, and only /w/a is examined. Folders already
    // mirrored were decided on earlier.
    std::size_t end = e->is_file ? su.size() - 1 : su.size();
    for (std::size_t i = sw.size(); i < end; ++i) {
      cur = url_join(cur, su[i]);
      if (item_of(cur)) continue;
      if (disk.is_link(cur) && !follow_link(cur)) return;
    }
  }
  // The last segment is left out, giving the folder that holds u. Directly below the watch point
  // the range is empty and the result is root itself.
  FolderId p = ensure_folder_path(root, sub(su, sw.size(), su.size() - 1));
  const std::string& name = su.back();
  // Looked up only now, since ensure_folder_path may have removed a file that stood in the way.
  auto m = item_of(u);
  if (!e->is_file) {
    if (m && m->is_folder()) {
      sync_folder(m->folder_id(), u, nullptr);
      return;
    }
    // The mirror has a file where the disk has a folder. The old item must go first to free both
    // the name and the URL.
    if (m) {
      rm_item(*m);
    } else if (auto x = data_.child(p, name)) {
      resync_other_spelling(u, *x, "folder");
      return;
    }
    FolderId f = new_child_folder(p, name);
    sync_folder(f, u, nullptr);
    return;
  }
  if (m && m->is_file()) {
    sync_file(p, m->file_id(), u);
    return;
  }
  if (m) {
    // The disk has a file where the mirror has a folder. The checks make sure that the name in p
    // belongs to this item and is free after the removal, before the file takes it.
    auto c = data_.child(p, name);
    if (!c || !(*c == *m)) core::fatal("fs_sync: (ex. folder case): last_id isn't the child");
    rm_item(*m);
    if (data_.child(p, name)) core::fatal("fs_sync: (ex. folder case): already exists");
    new_child_file(p, name);
    return;
  }
  if (auto x = data_.child(p, name)) {
    resync_other_spelling(u, *x, "file");
    return;
  }
  new_child_file(p, name);
}

// Returns the folder for the last segment, or the given one when segs is empty. Missing folders
// are created, and a file standing in the way is replaced by a folder.
FolderId FsSync::ensure_folder_path(FolderId folder, std::span<const std::string> segs) {
  FolderId c = folder;
  for (const std::string& s : segs) {
    Url child = url_join(url_at(ItemId::folder(c)), s);
    auto m = item_of(child);
    if (m && m->is_folder()) {
      c = m->folder_id();
      continue;
    }
    if (m) rm_item(*m);
    c = new_child_folder(c, s);
  }
  return c;
}

void FsSync::sync_folder(FolderId folder, const Url& u, const UrlSet* skip) {
  auto listing = StdFs{}.read_dir(u);
  if (!listing) {
    // A folder that only open documents hold is listed from them; one that the disk has but
    // does not list stays as it is.
    if (!doc_ways_.contains(u) || StdFs{}.stat(u)) return;
    listing.emplace();
  }
  std::vector<FsEntry>& d = *listing;
  // Both the binary search in add_doc_entries and the side-by-side walk over the children below
  // need the listing in name order.
  std::sort(d.begin(), d.end(), [](const FsEntry& a, const FsEntry& b) { return a.name < b.name; });
  add_doc_entries(u, d);
  std::erase_if(d, [](const FsEntry& e) { return e.name.empty() || e.name[0] == '.'; });
  // A link that is not followed disappears from the listing, so a copy mirrored earlier lands in
  // the remove list below. For one that is followed, this call records its target before its
  // folder is created.
  std::erase_if(d, [&](const FsEntry& e) {
    if (e.is_file) return false;
    Url cu = url_join(u, e.name);
    return StdFs{}.is_link(cu) && !follow_link(cu);
  });

  std::vector<ItemId> keep, remove;
  {
    const FolderItem& fi = data_.folder(folder);
    keep.reserve(fi.children.size() + d.size());
    // Both sequences are in name order, so one pass is enough. With children a (file) and c
    // (folder) and a listing of files a, b and c, a is kept and c is removed for its changed kind;
    // b and a new c are created afterwards.
    auto di = d.begin();
    for (const auto& [name, id] : fi.children) {
      while (di != d.end() && di->name < name) ++di;
      if (di != d.end() && di->name == name && di->is_file == id.is_file())
        keep.push_back(id);
      else
        remove.push_back(id);
    }
  }
  // Removals come before additions so that a name whose kind changed is free again.
  for (ItemId id : remove) rm_item(id);
  for (const FsEntry& e : d) {
    if (data_.child(folder, e.name)) continue;
    if (e.is_file)
      keep.push_back(ItemId::file(new_child_file(folder, e.name)));
    else
      keep.push_back(ItemId::folder(new_child_folder(folder, e.name)));
  }
  // The list also holds the items created just now, so new folders are filled by the same
  // recursion.
  for (ItemId id : keep) {
    if (id.is_file()) {
      // With no text loaded, sync_file would have nothing to compare, so the URL lookup is saved.
      if (texts_.empty()) continue;
      Url cu = url_at(id);
      sync_file(folder, id.file_id(), cu);
      continue;
    }
    // The URL is copied because the recursion registers new folders, which may move the storage
    // url_at refers to.
    Url cu = url_at(id);
    // These are the inner watch points that add_watch took over with their contents.
    if (skip && skip->contains(cu)) continue;
    sync_folder(id.folder_id(), cu, skip);
  }
}

// ---------------------------------------------------------------------------------------------
// File texts and open documents

Text FsSync::load_text(const Url& u, bool use_docs) {
  auto m = item_of(u);
  if (!m || m->is_folder()) core::fatal("fs_sync: load_text: not a file");
  auto it = texts_.find(u);
  // The disk text is cached even when a document's text is returned: add_doc, change_doc and
  // rm_doc report a difference only for files with an entry in texts_.
  if (it == texts_.end()) it = texts_.emplace(u, StdFs{}.read_text(u)).first;
  Text disk = it->second;
  if (use_docs)
    if (auto dt = doc_texts_.find(u); dt != doc_texts_.end()) return dt->second;
  return disk;
}

bool FsSync::add_doc(const Url& u, Text text) {
  if (!text) text = std::make_shared<const std::string>();
  if (!StdFs{}.is_valid(u))
    core::fatalf("fs_sync: add_doc: url is invalid. empty = {}", bool_text(text->empty()));
  if (doc_texts_.contains(u)) core::fatal("fs_sync: add_doc: already added");
  doc_texts_.emplace(u, text);
  // The document must be counted before mirror_doc runs, since do_sync learns of it through
  // doc_entry and the counts.
  count_doc_way(u, true);
  if (!item_of(u)) mirror_doc(u);
  auto it = texts_.find(u);
  // No text was handed out for a file without an entry, so no reader can see a difference.
  if (it == texts_.end()) return false;
  return !same_text(it->second, text);
}

bool FsSync::change_doc(const Url& u, Text text) {
  if (!text) text = std::make_shared<const std::string>();
  if (!StdFs{}.is_valid(u)) core::fatal("fs_sync: change_doc: url is invalid");
  auto it = doc_texts_.find(u);
  if (it == doc_texts_.end()) core::fatal("fs_sync: doc is expected to be in doc_texts");
  if (same_text(it->second, text)) return false;
  it->second = std::move(text);
  // Only a file that was loaded has readers who now see another text.
  return texts_.contains(u);
}

bool FsSync::rm_doc(const Url& u) {
  if (!StdFs{}.is_valid(u)) core::fatal("fs_sync: rm_doc: url is invalid");
  auto it = doc_texts_.find(u);
  if (it == doc_texts_.end()) core::fatal("fs_sync: rm_doc: no doc to remove");
  Text removed = std::move(it->second);
  doc_texts_.erase(it);
  // Counted out before unmirror_doc asks doc_entry, which would otherwise still find the closed
  // document and keep its file.
  count_doc_way(u, false);
  if (unmirror_doc(u)) return false;
  auto t = texts_.find(u);
  if (t == texts_.end()) return false;
  // Readers fall back from the document to the cached disk text, so these two are compared.
  return !same_text(t->second, removed);
}

void FsSync::add_file_change(const Url& u) {
  // Only a loaded file can be reported as changed. The URLs recorded are the registered ones of
  // the item and its parent folder.
  if (!texts_.contains(u)) core::fatal("fs_sync: add_file_change: text not loaded");
  auto m = item_of(u);
  if (!m) core::fatal(kUnwrapNone);
  auto parent = data_.parent_of(*m);
  if (!parent) core::fatal(kUnwrapNone);
  Url folder = url_at(ItemId::folder(*parent));
  Url file = url_at(*m);
  upd_.change_file(folder, file);
}

// ---------------------------------------------------------------------------------------------
// Open documents where the disk has nothing

std::optional<FsEntry> FsSync::doc_entry(const Url& u) const {
  auto parent = url_parent(u);
  if (!parent) return std::nullopt;
  auto ways = doc_ways_.find(*parent);
  if (ways == doc_ways_.end()) return std::nullopt;
  auto way = ways->second.find(url_last_segment(u));
  if (way == ways->second.end()) return std::nullopt;
  // A name that is a document and holds others below (two documents that cannot both be on
  // disk) is a folder.
  return FsEntry{way->first, way->second.below == 0};
}

void FsSync::add_doc_entries(const Url& u, std::vector<FsEntry>& listing) const {
  auto ways = doc_ways_.find(u);
  if (ways == doc_ways_.end()) return;
  // The length of the disk part is fixed here, because document entries are appended behind it and
  // must stay out of the search.
  const std::size_t disk = listing.size();
  for (const auto& [name, way] : ways->second) {
    // The iterators are taken anew each round, as push_back may move the vector. A name the disk
    // already has keeps the disk's kind.
    auto on_disk =
        std::lower_bound(listing.begin(), listing.begin() + disk, name,
                         [](const FsEntry& e, const std::string& n) { return e.name < n; });
    if (on_disk != listing.begin() + disk && on_disk->name == name) continue;
    listing.push_back(FsEntry{name, way.below == 0});
  }
  // The appended names came from an ordered map, so both parts are sorted and merging them
  // restores the order that sync_folder needs.
  std::inplace_merge(listing.begin(), listing.begin() + disk, listing.end(),
                     [](const FsEntry& a, const FsEntry& b) { return a.name < b.name; });
}

void FsSync::count_doc_way(const Url& u, bool add) {
  // Only the first step up counts in `here`, the others in `below`. For w/a/b.txt, b.txt under w/a
  // gets `here` and a under w gets `below`, and so on up to the topmost folder.
  bool first = true;
  Url child = u;
  for (auto parent = url_parent(child); parent; parent = url_parent(child)) {
    auto ways = doc_ways_.find(*parent);
    if (add && ways == doc_ways_.end()) ways = doc_ways_.try_emplace(*parent).first;
    if (ways == doc_ways_.end()) core::fatal("fs_sync: count_doc_way: no way to the document");
    const std::string name = url_last_segment(child);
    auto way = ways->second.find(name);
    if (add && way == ways->second.end()) way = ways->second.try_emplace(name).first;
    if (way == ways->second.end()) core::fatal("fs_sync: count_doc_way: no way to the document");
    std::size_t& n = first ? way->second.here : way->second.below;
    if (add) {
      ++n;
    } else {
      if (n == 0) core::fatal("fs_sync: count_doc_way: no way to the document");
      // Empty entries are erased so that a folder found in doc_ways_ has at least one open
      // document below it; sync_folder relies on this.
      if (--n == 0 && way->second.here == 0 && way->second.below == 0) ways->second.erase(way);
      if (ways->second.empty()) doc_ways_.erase(ways);
    }
    first = false;
    child = *parent;
  }
}

void FsSync::mirror_doc(const Url& u) {
  auto k = watch_of(u);
  if (!k) return;
  const Url w = watch_url(*k);
  if (!item_of(w)) return;  // a watch point the disk lacks mirrors nothing
  const Segments sw = url_segments(w), su = url_segments(u);
  // A document at the watch point itself has nothing below the root to mirror.
  if (su.size() <= sw.size()) return;
  // What a folder walk leaves out stays out: names starting with a dot.
  for (std::size_t i = sw.size(); i < su.size(); ++i)
    if (su[i].empty() || su[i][0] == '.') return;
  // The first item on the way that the mirror lacks is synchronised: from the disk where it has
  // it (a folder or file that came after the last walk), else from the open documents.
  Url cur = w;
  for (std::size_t i = sw.size(); i < su.size(); ++i) {
    cur = url_join(cur, su[i]);
    auto m = item_of(cur);
    if (!m) {
      // One call is enough: for a folder do_sync walks everything below it, including the entries
      // that come from open documents.
      do_sync(cur);
      return;
    }
    if (m->is_file()) return;  // a file where the document needs a folder: the disk wins
  }
}

bool FsSync::unmirror_doc(const Url& u) {
  auto m = item_of(u);
  // The item stays if it is a folder, if the disk has it, or if other open documents still need
  // the name. False then sends rm_doc on to compare the texts.
  if (!m || !m->is_file() || StdFs{}.stat(u) || doc_entry(u)) return false;
  auto k = watch_of(u);
  if (!k) return false;
  const Url& w = watch_url(*k);
  // The topmost item on the way that neither the disk nor another document holds goes, with
  // everything below it.
  Url top = u;
  // The climb stops below the watch point, whose root stays. If w/a is on disk and w/a/b is not,
  // closing w/a/b/c.txt moves top to w/a/b and stops at w/a, so b goes with the file.
  for (auto p = url_parent(top); p && !url_eq(*p, w) && item_of(*p); p = url_parent(top)) {
    if (StdFs{}.stat(*p) || doc_entry(*p)) break;
    top = *p;
  }
  if (auto t = item_of(top)) rm_item(*t);
  return true;
}

}  // namespace qelvish::fs
