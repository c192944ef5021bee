#include "go/proj/find/search_trees.hpp"

#include <list>
#include <mutex>
#include <vector>

#include <absl/container/flat_hash_map.h>

namespace qelvish::go_proj::find {

using Clock = std::chrono::steady_clock;

struct SearchTrees::Impl {
  struct Entry {
    const std::string* text;
    go_lang::GoFile file;
    Clock::time_point used;
  };

  std::size_t max_bytes;
  mutable std::mutex mu;
  std::list<Entry> lru;  // most recently used first
  absl::flat_hash_map<const std::string*, std::list<Entry>::iterator> by_text;
  std::size_t bytes = 0;

  // Unlinks an entry; its tree is freed by the caller, outside the lock.
  go_lang::GoFile take(std::list<Entry>::iterator it) {
    go_lang::GoFile f = std::move(it->file);
    bytes -= it->text->size();
    by_text.erase(it->text);
    lru.erase(it);
    return f;
  }
};

SearchTrees::SearchTrees(std::size_t max_source_bytes)
    : d_(new Impl{max_source_bytes, {}, {}, {}}) {}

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
  if (text->size() > d_->max_bytes) return;
  d_->lru.push_front(Impl::Entry{text, parsed, Clock::now()});
  d_->by_text.emplace(text, d_->lru.begin());
  d_->bytes += text->size();
  while (d_->bytes > d_->max_bytes) dropped.push_back(d_->take(std::prev(d_->lru.end())));
  // The trees of `dropped` go with it, after the lock (declared before it).
}

std::size_t SearchTrees::drop_idle(Clock::duration idle) {
  std::vector<go_lang::GoFile> dropped;
  const Clock::time_point before = Clock::now() - idle;
  std::lock_guard lock(d_->mu);
  while (!d_->lru.empty() && d_->lru.back().used <= before)
    dropped.push_back(d_->take(std::prev(d_->lru.end())));
  return dropped.size();
}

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
  static SearchTrees* t = new SearchTrees(std::size_t{16} << 20);
  return *t;
}

}  // namespace qelvish::go_proj::find
