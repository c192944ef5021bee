/*
 * Turns a text into identifier occurrences grouped by name hash, and runs the store behind it: one
 * least-recently-used list for parsed trees, another for lexed identifiers. Each list is paired
 * with a map from text address to list position and with a byte total, and the three change
 * together under one mutex. Reference places hang on a text's identifiers entry, so idents() has
 * to keep a text before keep_uses() can add to it, and they go when that entry goes. Dropped
 * entries are moved into vectors declared before the lock, so that freeing them does not hold up
 * other threads.
 */
#include "go/proj/find/search_trees.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "go/lang/parser/lexer.hpp"

namespace qelvish::go_proj::find {

using Clock = std::chrono::steady_clock;
using go_lang::GoTokenKind;

// Two names may share a hash, so a group found by hash is only a candidate until the spelling is
// compared.
std::uint64_t TextIdents::hash(std::string_view name) {
  return std::hash<std::string_view>{}(name);
}

TextIdents::TextIdents(std::string_view text) {
  // Occurrences in text order, each with its name's number in `hashes`; grouped by name below by
  // counting rather than sorting, as a text has far fewer names than occurrences. The buffer is
  // the thread's, reused: a search lexes many texts one after the other.
  struct Occ {
    std::uint32_t name;
    std::uint32_t offset;
    std::uint8_t flags;
  };
  thread_local std::vector<Occ> occs;
  occs.clear();
  occs.reserve(text.size() / 8);
  absl::flat_hash_map<std::uint64_t, std::uint32_t> number;  // by hash
  std::vector<std::uint64_t> hashes;
  std::vector<std::uint32_t> counts;
  const auto trivia = [](GoTokenKind k) {
    return k == GoTokenKind::LineComment || k == GoTokenKind::MultiLineComment ||
           k == GoTokenKind::Ws;
  };
  go_lang::GoLexer lx(text);
  lx.next_token();
  // Neither an identifier nor a dot, so an identifier at the start of the text gets no flag from
  // what precedes it.
  GoTokenKind last = GoTokenKind::Semicolon;
  bool last_id_selected = false;  // the last identifier followed a dot
  bool dot_qualifies = false;     // the last dot followed an identifier that no dot precedes
  while (!lx.at_end()) {
    const GoTokenKind k = lx.kind();
    if (trivia(k)) {
      lx.next_token();
      continue;
    }
    if (k != GoTokenKind::Id) {
      // In `a.b.c` the first dot follows the unselected `a`, so `b` gets kSel and kQualified; the
      // second follows the selected `b`, so `c` gets kSel only. In `f().x` the dot follows a
      // parenthesis, and `x` gets kSel only.
      if (k == GoTokenKind::Dot) dot_qualifies = last == GoTokenKind::Id && !last_id_selected;
      last = k;
      lx.next_token();
      continue;
    }
    const bool sel = last == GoTokenKind::Dot;
    std::uint8_t flags = sel ? kSel : 0;
    if (sel && dot_qualifies) flags |= kQualified;
    last = GoTokenKind::Id;
    last_id_selected = sel;
    const std::uint64_t h = hash(lx.token_text());
    const std::uint32_t at = lx.start();
    // Looks ahead for a colon. The token it stops at is not consumed, so the outer loop still
    // handles it.
    lx.next_token();
    while (!lx.at_end() && trivia(lx.kind())) lx.next_token();
    if (!lx.at_end() && lx.kind() == GoTokenKind::Colon) flags |= kKey;
    // Names are numbered by first appearance: the size before the push is the slot that the new
    // hash and count take.
    auto [it, fresh] = number.try_emplace(h, std::uint32_t(hashes.size()));
    if (fresh) {
      hashes.push_back(h);
      counts.push_back(0);
    }
    ++counts[it->second];
    occs.push_back(Occ{it->second, at, flags});
  }
  // By name (its hash), each name's occurrences in text order.
  std::vector<std::uint32_t> by_hash(hashes.size());
  for (std::uint32_t i = 0; i < by_hash.size(); ++i) by_hash[i] = i;
  // TextIdents::each searches the groups by binary search, so they must ascend by hash.
  std::sort(by_hash.begin(), by_hash.end(),
            [&](std::uint32_t a, std::uint32_t b) { return hashes[a] < hashes[b]; });
  std::vector<std::uint32_t> next(hashes.size());
  groups_.reserve(hashes.size());
  std::uint32_t first = 0;
  // Running sums give each group its start: counts of 2, 1 and 3 in hash order start at 0, 2 and
  // 3.
  for (std::uint32_t n : by_hash) {
    groups_.push_back(Group{hashes[n], first});
    next[n] = first;
    first += counts[n];
  }
  offsets_.resize(occs.size());
  flags_.resize(occs.size());
  // The occurrences come in text order and each name's cursor only moves forward, so offsets
  // ascend within a group.
  for (const Occ& o : occs) {
    const std::uint32_t at = next[o.name]++;
    offsets_[at] = o.offset;
    flags_[at] = o.flags;
  }
  // A huge text's buffer is not kept for the thread's next text.
  constexpr std::size_t kKeptOccs = std::size_t{1} << 18;
  if (occs.capacity() > kKeptOccs) std::vector<Occ>().swap(occs);
}

struct SearchTrees::Impl {
  struct Entry {
    // The key is the address, not the content: an equal text stored elsewhere misses.
    const std::string* text;
    go_lang::GoFile file;
    Clock::time_point used;
  };

  std::size_t max_bytes;
  mutable std::mutex mu;
  std::list<Entry> lru;  // most recently used first
  absl::flat_hash_map<const std::string*, std::list<Entry>::iterator> by_text;
  std::size_t bytes = 0;

  // The identifiers of lexed texts, in the same manner.
  // Where a text refers to one target, found with `stubs`.
  struct Uses {
    RefTarget target;
    // The set holds its stubs weakly, so kept places do not keep old stubs alive.
    std::shared_ptr<const StubSet> stubs;
    bool in_build = true;
    std::vector<std::uint32_t> offsets;
  };
  struct IdentsEntry {
    // Shared ownership keeps the address in idents_by_text from being reused while the entry
    // lives.
    core::SharedStr text;
    std::shared_ptr<const TextIdents> idents;
    Clock::time_point used;
    std::vector<Uses> uses;  // oldest first
  };
  std::size_t max_ident_bytes;
  std::list<IdentsEntry> idents_lru;  // most recently used first
  absl::flat_hash_map<const std::string*, std::list<IdentsEntry>::iterator> idents_by_text;
  std::size_t idents_bytes = 0;

  // Needs the lock and a non-empty list. The size and the key are read before the entry is moved
  // out.
  void drop_last_idents(std::vector<IdentsEntry>& dropped) {
    auto it = std::prev(idents_lru.end());
    idents_bytes -= it->text->size();
    idents_by_text.erase(it->text.get());
    dropped.push_back(std::move(*it));
    idents_lru.erase(it);
  }

  // Unlinks an entry; its tree is freed by the caller, outside the lock.
  go_lang::GoFile take(std::list<Entry>::iterator it) {
    go_lang::GoFile f = std::move(it->file);
    bytes -= it->text->size();
    by_text.erase(it->text);
    lru.erase(it);
    return f;
  }
};

SearchTrees::SearchTrees(std::size_t max_source_bytes, std::size_t max_ident_text_bytes)
    : d_(new Impl{}) {
  d_->max_bytes = max_source_bytes;
  // Zero counts as not given, so it does not turn the keeping of identifiers off.
  d_->max_ident_bytes = max_ident_text_bytes ? max_ident_text_bytes : max_source_bytes;
}

SearchTrees::~SearchTrees() {
  delete d_;
}

std::optional<go_lang::GoFile> SearchTrees::find(const go_lang::GoFile& file, bool in_build) {
  std::optional<go_lang::GoFile> hit;
  {
    std::lock_guard lock(d_->mu);
    auto it = d_->by_text.find(file.source_text().get());
    if (it == d_->by_text.end() || !(it->second->file.url() == file.url())) return std::nullopt;
    it->second->used = Clock::now();
    // Splicing relinks the node without invalidating its iterator, so the map needs no update.
    d_->lru.splice(d_->lru.begin(), d_->lru, it->second);
    hit = it->second->file;
  }
  return hit->convert_to_shared(in_build);
}

void SearchTrees::keep(const go_lang::GoFile& parsed) {
  if (!parsed.parsed()) return;
  const std::string* text = parsed.source_text().get();
  std::vector<go_lang::GoFile> dropped;
  std::lock_guard lock(d_->mu);
  if (auto it = d_->by_text.find(text); it != d_->by_text.end()) {
    it->second->used = Clock::now();
    d_->lru.splice(d_->lru.begin(), d_->lru, it->second);
    return;
  }
  // Such a text would push out every other tree and then itself.
  if (text->size() > d_->max_bytes) return;
  d_->lru.push_front(Impl::Entry{text, parsed, Clock::now()});
  d_->by_text.emplace(text, d_->lru.begin());
  // With a bound of 10, sizes 3 (newer) and 6 plus a new 4 make 13; dropping the 6 leaves 7. The
  // new entry fits the bound alone, so the loop ends before reaching it.
  d_->bytes += text->size();
  while (d_->bytes > d_->max_bytes) dropped.push_back(d_->take(std::prev(d_->lru.end())));
  // The trees of `dropped` go with it, after the lock (declared before it).
}

std::shared_ptr<const TextIdents> SearchTrees::kept_idents(const core::SharedStr& text) {
  if (!text) return nullptr;
  std::lock_guard lock(d_->mu);
  auto it = d_->idents_by_text.find(text.get());
  if (it == d_->idents_by_text.end()) return nullptr;
  it->second->used = Clock::now();
  d_->idents_lru.splice(d_->idents_lru.begin(), d_->idents_lru, it->second);
  return it->second->idents;
}

StubSet::StubSet(std::span<const std::shared_ptr<const void>> stubs)
    : stubs_(stubs.begin(), stubs.end()) {
  // A weak pointer made from null looks expired from the start, so nulls are recorded apart from
  // stubs that went away.
  null_.reserve(stubs.size());
  for (const auto& s : stubs) null_.push_back(s == nullptr);
}

bool StubSet::same(std::span<const std::shared_ptr<const void>> now) const {
  if (now.size() != stubs_.size()) return false;
  // The test for a null `now[i]` comes first: a dead stub locks to null and would otherwise equal
  // it.
  for (std::size_t i = 0; i < now.size(); ++i)
    if (null_[i] ? now[i] != nullptr : !now[i] || stubs_[i].lock() != now[i]) return false;
  return true;
}

bool StubSet::expired() const {
  for (std::size_t i = 0; i < stubs_.size(); ++i)
    if (!null_[i] && stubs_[i].expired()) return true;
  return false;
}

std::optional<std::vector<std::uint32_t>> SearchTrees::kept_uses(
    const core::SharedStr& text, const RefTargetView& target,
    std::span<const std::shared_ptr<const void>> stubs, bool in_build) {
  if (!text || stubs.empty()) return std::nullopt;
  std::lock_guard lock(d_->mu);
  auto it = d_->idents_by_text.find(text.get());
  if (it == d_->idents_by_text.end()) return std::nullopt;
  // An empty vector is a real answer, that the text does not refer to the target; nullopt means
  // not known.
  for (const Impl::Uses& u : it->second->uses)
    if (u.in_build == in_build && view(u.target) == target && u.stubs->same(stubs)) {
      it->second->used = Clock::now();
      d_->idents_lru.splice(d_->idents_lru.begin(), d_->idents_lru, it->second);
      return u.offsets;
    }
  return std::nullopt;
}

void SearchTrees::keep_uses(const core::SharedStr& text, const RefTargetView& target,
                            const std::shared_ptr<const StubSet>& stubs, bool in_build,
                            std::vector<std::uint32_t> offsets) {
  if (!text || !stubs) return;
  std::vector<Impl::Uses> dropped;  // freed after the lock
  std::lock_guard lock(d_->mu);
  auto it = d_->idents_by_text.find(text.get());
  if (it == d_->idents_by_text.end()) return;
  std::vector<Impl::Uses>& all = it->second->uses;
  // Places found with a stub that went away, or with other stubs or build flag for the target,
  // are replaced; beyond the bound, the oldest go.
  auto stale = std::stable_partition(all.begin(), all.end(), [&](const Impl::Uses& u) {
    return !(u.stubs->expired() || (u.in_build == in_build && view(u.target) == target));
  });
  std::move(stale, all.end(), std::back_inserter(dropped));
  all.erase(stale, all.end());
  if (all.size() >= kMaxTargetsPerText) {
    // With 32 kept, 32 + 1 - 32 = 1 goes, which makes room for the one added below.
    const auto extra = static_cast<std::ptrdiff_t>(all.size() + 1 - kMaxTargetsPerText);
    std::move(all.begin(), all.begin() + extra, std::back_inserter(dropped));
    all.erase(all.begin(), all.begin() + extra);
  }
  all.push_back(Impl::Uses{own(target), stubs, in_build, std::move(offsets)});
}

std::shared_ptr<const TextIdents> SearchTrees::idents(const core::SharedStr& text) {
  if (!text) return std::make_shared<const TextIdents>(std::string_view());
  if (auto kept = kept_idents(text)) return kept;
  // Lexed without the lock, so a long text does not block other searches; two threads may lex the
  // same text, and the first to store wins.
  auto made = std::make_shared<const TextIdents>(*text);
  if (text->size() > d_->max_ident_bytes) return made;
  std::vector<Impl::IdentsEntry> dropped;
  std::lock_guard lock(d_->mu);
  if (auto it = d_->idents_by_text.find(text.get()); it != d_->idents_by_text.end())
    return it->second->idents;  // another search lexed it meanwhile
  d_->idents_lru.push_front(Impl::IdentsEntry{text, made, Clock::now()});
  d_->idents_by_text.emplace(text.get(), d_->idents_lru.begin());
  d_->idents_bytes += text->size();
  while (d_->idents_bytes > d_->max_ident_bytes) d_->drop_last_idents(dropped);
  return made;
}

std::size_t SearchTrees::drop_idle(Clock::duration idle,
                                   std::optional<Clock::duration> idents_idle) {
  std::vector<go_lang::GoFile> dropped;
  std::vector<Impl::IdentsEntry> dropped_idents;
  const Clock::time_point now = Clock::now();
  const Clock::time_point before = now - idle, idents_before = now - idents_idle.value_or(idle);
  std::lock_guard lock(d_->mu);
  // Every use moves an entry to the front and stamps it under the lock, so the back is the oldest
  // and the first recent entry ends the loop.
  while (!d_->lru.empty() && d_->lru.back().used <= before)
    dropped.push_back(d_->take(std::prev(d_->lru.end())));
  while (!d_->idents_lru.empty() && d_->idents_lru.back().used <= idents_before)
    d_->drop_last_idents(dropped_idents);
  return dropped.size() + dropped_idents.size();
}

// Zero idle puts the limit at the moment of the call; an entry that another thread uses just after
// it may stay.
void SearchTrees::clear() {
  drop_idle(Clock::duration::zero());
}

std::size_t SearchTrees::source_bytes() const {
  std::lock_guard lock(d_->mu);
  return d_->bytes;
}

std::size_t SearchTrees::size() const {
  std::lock_guard lock(d_->mu);
  return d_->lru.size();
}

SearchTrees& search_trees() {
  // Never deleted, so threads still running at process exit do not meet a destroyed store.
  static SearchTrees* t = new SearchTrees(std::size_t{16} << 20, std::size_t{48} << 20);
  return *t;
}

}  // namespace qelvish::go_proj::find
