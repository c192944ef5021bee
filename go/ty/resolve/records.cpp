/*
 * Keeps a 32-bit value per syntax node: in a slot array for each registered tree, and in a hash
 * map for nodes of other trees. The index turns a tree's address into its position in files_. Once
 * a tree is registered, slot reads its array alone, so add_tree has to come before the tree's
 * records are stored.
 */
#include "go/ty/resolve/records.hpp"

#include "go/ty/resolve/node_map.hpp"

namespace qelvish::go_ty {

struct IdRecords::Index {
  absl::flat_hash_map<const core::RawTree*, std::uint32_t> trees;
  NodeMap<std::uint32_t> overflow;
};

IdRecords::IdRecords() : idx_(std::make_unique<Index>()) {}
// Defaulted here, where Index is complete, as its unique_ptr needs.
IdRecords::~IdRecords() = default;
IdRecords::IdRecords(IdRecords&&) noexcept = default;
IdRecords& IdRecords::operator=(IdRecords&&) noexcept = default;

void IdRecords::add_tree(const core::RawTree* tree, std::size_t node_count) {
  if (idx_->trees.contains(tree)) return;
  idx_->trees.emplace(tree, static_cast<std::uint32_t>(files_.size()));
  files_.push_back(File{tree, Slots(node_count)});
}

// The new tree takes over the old one's position, so the indices of other trees stay valid. An
// unknown old tree makes this a plain add.
void IdRecords::replace_tree(const core::RawTree* old, const core::RawTree* now,
                             std::size_t node_count) {
  auto it = idx_->trees.find(old);
  if (it == idx_->trees.end()) return add_tree(now, node_count);
  const std::uint32_t i = it->second;
  idx_->trees.erase(it);
  count_ -= files_[i].slots.filled();
  absl::erase_if(idx_->overflow, [old](const auto& e) { return e.first.tree == old; });
  files_[i] = File{now, Slots(node_count)};
  idx_->trees.emplace(now, i);
}

std::uint32_t IdRecords::slot(const NodeKey& k) const {
  auto it = idx_->trees.find(k.tree);
  if (it == idx_->trees.end()) {
    auto o = idx_->overflow.find(k);
    return o == idx_->overflow.end() ? kNone : o->second;
  }
  return files_[it->second].slots.get(k.id.raw);
}

IdRecords::File* IdRecords::find_file(const core::RawTree* tree) {
  auto it = idx_->trees.find(tree);
  return it == idx_->trees.end() ? nullptr : &files_[it->second];
}

void IdRecords::put_overflow(const NodeKey& k, std::uint32_t v) {
  std::lock_guard lock(*mu_);
  auto [it, fresh] = idx_->overflow.try_emplace(k, v);
  if (fresh)
    ++count_;
  else
    it->second = v;
}

// Returns true for the first caller and false afterwards; the lock lets only one of two racing
// threads win.
bool IdRecords::mark_walked_overflow(const NodeKey& k) {
  std::lock_guard lock(*mu_);
  auto [it, fresh] = idx_->overflow.try_emplace(k, kWalked);
  if (!fresh && it->second == kWalked) return false;
  it->second = kWalked;
  return true;
}

}  // namespace qelvish::go_ty
