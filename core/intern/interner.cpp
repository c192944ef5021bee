/*
 * Gives each distinct text a dense number and keeps one copy of its bytes in heap blocks. On a
 * miss, intern copies the text through store, appends the resulting view to strings_ and indexes
 * that same view under the new number. Both containers point into the blocks, so a block has to
 * stay in place as long as they do. Moves hand over the block pointers, not the bytes, which keeps
 * earlier views valid.
 */
#include "core/intern/interner.hpp"

#include <cstring>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <xxhash.h>

#include "core/core/base/fatal.hpp"

namespace qelvish::intern {

namespace {
constexpr std::size_t kBlock = 16 * 1024;
}

struct TextHash {
  std::size_t operator()(std::string_view s) const {
    return static_cast<std::size_t>(XXH3_64bits(s.data(), s.size()));
  }
};

struct Interner::Index {
  absl::flat_hash_map<std::string_view, std::uint32_t, TextHash> map;
};

Interner::Interner() = default;
// Defined here, where Index is complete, because unique_ptr needs the full type to delete it.
Interner::~Interner() = default;
// A moved-from interner is empty and usable again.
Interner::Interner(Interner&& o) noexcept
    : blocks_(std::exchange(o.blocks_, {})),
      block_used_(std::exchange(o.block_used_, 0)),
      block_size_(std::exchange(o.block_size_, 0)),
      strings_(std::exchange(o.strings_, {})),
      ids_(std::move(o.ids_)) {}

Interner& Interner::operator=(Interner&& o) noexcept {
  if (this != &o) {
    blocks_ = std::exchange(o.blocks_, {});
    block_used_ = std::exchange(o.block_used_, 0);
    block_size_ = std::exchange(o.block_size_, 0);
    strings_ = std::exchange(o.strings_, {});
    ids_ = std::move(o.ids_);
  }
  return *this;
}

std::string_view Interner::store(std::string_view text) {
  if (text.empty()) return std::string_view();
  // Also true while no block is open, since both counters are then 0; the copy below therefore
  // always finds an open block at the back.
  if (block_size_ - block_used_ < text.size()) {
    // Long texts get a block of their own; the current block stays open for short ones.
    if (text.size() > kBlock / 4) {
      auto own = std::make_unique<char[]>(text.size());
      std::memcpy(own.get(), text.data(), text.size());
      std::string_view v(own.get(), text.size());
      // Goes in before the last element, so that the open block stays at back(). With 3000 bytes
      // left, a 5000-byte text lands here, while a 4000-byte one opens a new block and leaves
      // those 3000 unused.
      blocks_.insert(blocks_.end() - (blocks_.empty() ? 0 : 1), std::move(own));
      return v;
    }
    blocks_.push_back(std::make_unique<char[]>(kBlock));
    block_used_ = 0;
    block_size_ = kBlock;
  }
  char* dst = blocks_.back().get() + block_used_;
  std::memcpy(dst, text.data(), text.size());
  block_used_ += text.size();
  return std::string_view(dst, text.size());
}

std::optional<std::uint32_t> Interner::lookup(std::string_view text) const {
  if (!ids_ || ids_->map.empty()) return std::nullopt;
  auto it = ids_->map.find(text);
  if (it == ids_->map.end()) return std::nullopt;
  return it->second;
}

std::uint32_t Interner::intern(std::string_view text) {
  if (!ids_) {
    ids_ = std::make_unique<Index>();
  } else if (!ids_->map.empty()) {
    auto it = ids_->map.find(text);
    if (it != ids_->map.end()) return it->second;
  }
  // Checked before the cast, so that an identifier cannot wrap round to one already handed out.
  QELVISH_ASSERT(strings_.size() <= UINT32_MAX, "intern: more than 2^32 texts");
  auto id = static_cast<std::uint32_t>(strings_.size());
  std::string_view stored = store(text);
  strings_.push_back(stored);
  // The key must be the stored view; the caller's text may be gone after this call.
  ids_->map.emplace(stored, id);
  return id;
}

std::string_view Interner::get(std::uint32_t id) const {
  if (id >= strings_.size())
    core::fatalf("index out of bounds: the len is {} but the index is {}", strings_.size(), id);
  return strings_[id];
}

}  // namespace qelvish::intern
