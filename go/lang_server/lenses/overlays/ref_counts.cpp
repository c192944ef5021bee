#include "go/lang_server/lenses/overlays/ref_counts.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/core/base/common_ends.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/proj/pack_data.hpp"
#include "go/proj/proj.hpp"

namespace qelvish::go_ls::lenses::overlays {

namespace find = go_proj::find;
using go_lang::GoPackId;

namespace {

constexpr std::size_t kUnknown = SIZE_MAX;
// Packages whose counts are kept.
constexpr std::size_t kEntries = 8;

// The counts of one top-level declaration: (target index, count).
struct DeclMemo {
  std::uint32_t offset = 0;
  std::uint32_t len = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> counts;
};

// The identifiers of each package, as the identifier index holds them (a never-changed container
// per package, replaced when the package's identifiers change).
using Idents = std::shared_ptr<const absl::flat_hash_set<std::string>>;

// One file of a searched package: the text its counts hold for, and its declarations with
// references in text order.
struct FileMemo {
  core::SharedStr text;
  std::vector<DeclMemo> decls;
};

// The part of two texts that differs: [from, old_end) of the old one became [from, new_end) of
// the new one, the bytes before and after being equal.
struct Change {
  std::size_t from = 0, old_end = 0, new_end = 0;
};

Change change_between(std::string_view old_text, std::string_view new_text) {
  const auto [from, tail] = core::common_ends(old_text, new_text);
  return Change{from, old_text.size() - tail, new_text.size() - tail};
}

// Whether [offset, offset + len) meets [from, end] (touching counts: text typed right after a
// declaration may belong to it).
bool meets(std::uint32_t offset, std::uint32_t len, std::size_t from, std::size_t end) {
  return offset <= end && from <= std::size_t(offset) + len;
}

struct Entry {
  std::uint64_t decls_gen = 0;
  GoPackId pid;
  vdata::Version version = 0;
  std::vector<find::RefTarget> targets;  // by index
  absl::flat_hash_map<find::RefTarget, std::uint32_t, find::RefTargetHash, find::RefTargetEq> index;
  std::vector<std::size_t> totals;  // by index; kUnknown when left out
  // The packages searched, and every file of theirs by URL.
  absl::flat_hash_set<GoPackId> scanned;
  absl::flat_hash_map<std::string, FileMemo> files;
  // The identifiers of every package when `scanned` was last known to hold every package that
  // may refer to the targets. Within a generation imports stay as they are, so a package only
  // joins those when its identifiers grow: while none outside `scanned` did, the set is whole.
  absl::flat_hash_map<GoPackId, Idents> idents;
  bool idents_known = false;
  // A count that failed half way leaves the entry unusable.
  bool broken = false;

  void add(const DeclMemo& d, bool remove) {
    for (const auto& [k, n] : d.counts)
      if (totals[k] != kUnknown) totals[k] = remove ? totals[k] - n : totals[k] + n;
  }
};

// The files of the packages `ids` in the snapshot, by URL, with their texts. A package without a
// loaded record (the test packages of a path without tests) has none: the searches skip it, and
// one that gets loaded starts a new generation.
std::vector<std::pair<std::string, core::SharedStr>> pack_files(const go_proj::GoProjSnapshot& snap,
                                                                const std::vector<GoPackId>& ids) {
  std::vector<std::pair<std::string, core::SharedStr>> out;
  for (const GoPackId& id : ids) {
    auto pd = go_proj::snap_pack(snap, id);
    if (!pd || !pd->pack) continue;
    for (const go_lang::GoFile& f : pd->pack->files())
      out.emplace_back(std::string(f.url().as_str()), f.source_text());
  }
  return out;
}

// The identifiers of every package of the snapshot.
absl::flat_hash_map<GoPackId, Idents> idents_of(const go_proj::GoProjSnapshot& snap) {
  const auto& by_owner = snap.idxs->ident_idx.by_owner();
  absl::flat_hash_map<GoPackId, Idents> out;
  for (const go_proj::PackRef& r : by_owner.keys())
    if (auto c = by_owner.get(r); c && *c) out.emplace(*r, std::move(*c));
  return out;
}

// Whether a package outside `scanned` has other identifiers in the snapshot than in `was`.
bool idents_grew_outside(const go_proj::GoProjSnapshot& snap,
                         const absl::flat_hash_map<GoPackId, Idents>& was,
                         const absl::flat_hash_set<GoPackId>& scanned) {
  const auto& by_owner = snap.idxs->ident_idx.by_owner();
  for (const go_proj::PackRef& r : by_owner.keys()) {
    if (scanned.contains(*r)) continue;
    auto c = by_owner.get(r);
    if (!c || !*c) continue;
    auto it = was.find(*r);
    if (it == was.end() || it->second != *c) return true;
  }
  return false;
}

}  // namespace

struct RefCountStore::Impl {
  std::mutex mu;
  std::vector<std::unique_ptr<Entry>> entries;  // most recently used last
  std::size_t last_matched = 0;
  bool last_searched_packs = false;

  // Files a count read, merged into the memo: `base` is the index of targets[0] in the entry.
  void merge(Entry& e, const find::RefCountsByPlace& by, std::uint32_t base,
             const std::vector<std::uint32_t>& target_idx) {
    for (const find::FileRefCounts& fc : by.files) {
      FileMemo& fm = e.files[std::string(fc.url.as_str())];
      if (!fm.text) fm.text = fc.text;
      if (fm.text != fc.text) e.broken = true;
      for (const find::DeclRefCounts& dc : fc.decls) {
        auto it = std::lower_bound(fm.decls.begin(), fm.decls.end(), dc.offset,
                                   [](const DeclMemo& d, std::uint32_t o) { return d.offset < o; });
        if (it == fm.decls.end() || it->offset != dc.offset)
          it = fm.decls.insert(it, DeclMemo{dc.offset, dc.len, {}});
        for (const auto& [k, n] : dc.counts) {
          const std::uint32_t idx = target_idx.empty() ? base + k : target_idx[k];
          it->counts.emplace_back(idx, n);
          if (e.totals[idx] != kUnknown) e.totals[idx] += n;
        }
      }
    }
    for (std::uint32_t k : by.unknown)
      e.totals[target_idx.empty() ? base + k : target_idx[k]] = kUnknown;
  }

  // Counts `fresh` (targets the entry does not hold yet) over their packages and adds them.
  bool count_new(Entry& e, const go_proj::GoProjSnapshot& snap,
                 const std::vector<find::RefTarget>& fresh, const find::CancelCheck& cancelled) {
    log::Span span(handlers::handlers_log(), "ref_counts_of_new_targets");
    const find::RefTargetSet set(fresh.begin(), fresh.end());
    if (!e.idents_known) {
      e.idents = idents_of(snap);
      e.idents_known = true;
    }
    last_searched_packs = true;
    const auto scan = find::get_packs_to_scan(snap, e.pid, set);
    std::vector<GoPackId> packs(scan.begin(), scan.end());
    std::vector<GoPackId> added;
    for (const GoPackId& id : packs)
      if (!e.scanned.contains(id)) added.push_back(id);
    auto files = pack_files(snap, added);
    auto by = find::get_ref_counts_by_place(snap, packs, fresh, {}, {}, cancelled);
    if (!by) return false;
    for (auto& [url, text] : files) e.files[url] = FileMemo{std::move(text), {}};
    e.scanned.insert(added.begin(), added.end());
    const auto base = std::uint32_t(e.targets.size());
    for (const find::RefTarget& t : fresh) {
      e.index.emplace(t, std::uint32_t(e.targets.size()));
      e.targets.push_back(t);
      e.totals.push_back(0);
    }
    merge(e, *by, base, {});
    return !e.broken;
  }

  // Brings the entry from its version to the snapshot's, of the same generation: the changed
  // part of each changed file is matched again, and packages that now may refer to a target are
  // searched for all of them.
  bool update(Entry& e, const go_proj::GoProjSnapshot& snap, const find::CancelCheck& cancelled) {
    log::Span span(handlers::handlers_log(), "ref_counts_after_edits");
    std::vector<GoPackId> scanned(e.scanned.begin(), e.scanned.end());
    const auto listed = pack_files(snap, scanned);
    const absl::flat_hash_map<std::string, core::SharedStr> now(listed.begin(), listed.end());
    handlers::handlers_log()->debug("ref counts of {}: {} packages, {} files kept", e.pid.path,
                                    scanned.size(), now.size());
    if (now.size() != e.files.size()) return false;
    // The changed files and what changed in each.
    absl::flat_hash_map<std::string, Change> changed;
    for (const auto& [url, text] : now) {
      auto it = e.files.find(url);
      if (it == e.files.end()) return false;
      FileMemo& fm = it->second;
      if (fm.text == text) continue;
      const Change c = change_between(*fm.text, *text);
      // The declarations in the changed part go; those after it move.
      const std::ptrdiff_t shift = std::ptrdiff_t(c.new_end) - std::ptrdiff_t(c.old_end);
      std::vector<DeclMemo> kept;
      for (DeclMemo& d : fm.decls) {
        if (meets(d.offset, d.len, c.from, c.old_end)) {
          e.add(d, true);
          continue;
        }
        if (d.offset > c.old_end) d.offset = std::uint32_t(std::ptrdiff_t(d.offset) + shift);
        kept.push_back(std::move(d));
      }
      fm.decls = std::move(kept);
      fm.text = text;
      changed.emplace(url, c);
    }
    std::vector<std::uint32_t> all(e.targets.size());
    for (std::uint32_t k = 0; k < all.size(); ++k) all[k] = k;
    if (!changed.empty()) {
      // The declarations matched again, by file and offset: the filter is asked of a
      // declaration more than once, on several pool threads.
      std::mutex matched_mu;
      absl::flat_hash_set<std::pair<std::string, std::uint32_t>> matched;
      auto by = find::get_ref_counts_by_place(
          snap, scanned, e.targets,
          [&](const go_lang::GoFile& f) { return changed.contains(std::string(f.url().as_str())); },
          [&](const go_lang::GoFile& f, std::uint32_t offset, std::uint32_t len) {
            std::string url(f.url().as_str());
            const Change& c = changed.at(url);
            const bool again = meets(offset, len, c.from, c.new_end);
            if (again) {
              std::lock_guard lk(matched_mu);
              matched.emplace(std::move(url), offset);
            }
            return again;
          },
          cancelled);
      if (!by) return false;
      last_matched += matched.size();
      merge(e, *by, 0, all);
    }
    // Packages that a body edit made mention a target name: only one whose identifiers grew
    // can be one.
    std::vector<GoPackId> added;
    if (!e.idents_known || idents_grew_outside(snap, e.idents, e.scanned)) {
      last_searched_packs = true;
      e.idents = idents_of(snap);
      e.idents_known = true;
      const find::RefTargetSet set(e.targets.begin(), e.targets.end());
      for (const GoPackId& id : find::get_packs_to_scan(snap, e.pid, set))
        if (!e.scanned.contains(id)) added.push_back(id);
    }
    if (!added.empty()) {
      auto files = pack_files(snap, added);
      auto by = find::get_ref_counts_by_place(snap, added, e.targets, {}, {}, cancelled);
      if (!by) return false;
      for (auto& [url, text] : files) e.files[url] = FileMemo{std::move(text), {}};
      e.scanned.insert(added.begin(), added.end());
      merge(e, *by, 0, all);
    }
    e.version = snap.version();
    return !e.broken;
  }
};

RefCountStore::RefCountStore() : d_(std::make_unique<Impl>()) {}
RefCountStore::~RefCountStore() = default;

std::size_t RefCountStore::last_matched() const {
  std::lock_guard lk(d_->mu);
  return d_->last_matched;
}

bool RefCountStore::last_searched_packs() const {
  std::lock_guard lk(d_->mu);
  return d_->last_searched_packs;
}

std::expected<find::RefCounts, core::Error> RefCountStore::get(const go_proj::GoProjSnapshot& snap,
                                                               const GoPackId& pid,
                                                               const find::RefTargetSet& targets,
                                                               const find::CancelCheck& cancelled) {
  std::lock_guard lk(d_->mu);
  d_->last_matched = 0;
  d_->last_searched_packs = false;
  auto& entries = d_->entries;
  auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
    return e->pid.path == pid.path && e->pid.kind == pid.kind;
  });
  std::unique_ptr<Entry> e;
  if (it != entries.end()) {
    e = std::move(*it);
    entries.erase(it);
  }
  if (e && e->decls_gen != snap.decls_gen) e.reset();
  if (e && e->version != snap.version() && !d_->update(*e, snap, cancelled)) e.reset();
  if (!e) {
    e = std::make_unique<Entry>();
    e->decls_gen = snap.decls_gen;
    e->pid = pid;
    e->version = snap.version();
  }
  std::vector<find::RefTarget> fresh;
  for (const find::RefTarget& t : targets)
    if (!e->index.contains(t)) fresh.push_back(t);
  if (!fresh.empty() && !d_->count_new(*e, snap, fresh, cancelled)) {
    if (cancelled && cancelled())
      return std::unexpected(core::Error(std::string(find::kCancelledMsg)));
    // A count that could not be kept is made afresh, without the memo.
    handlers::handlers_log()->warn("ref counts of {}: the files searched are not the snapshot's",
                                   pid.path);
    return find::get_ref_counts_opt(snap, pid, targets, cancelled);
  }
  find::RefCounts out;
  for (const find::RefTarget& t : targets)
    if (const std::size_t n = e->totals[e->index.at(t)]; n != kUnknown) out.emplace(t, n);
  entries.push_back(std::move(e));
  if (entries.size() > kEntries) entries.erase(entries.begin());
  return out;
}

RefCountStore& shared_ref_counts() {
  static RefCountStore* store = new RefCountStore();
  return *store;
}

}  // namespace qelvish::go_ls::lenses::overlays
