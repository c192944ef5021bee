/*
 * Turns tree lookups into borrowed handles or nothing, and takes shared ownership only in
 * to_owned().
 */
#include "core/core/model/raw/raw_ref.hpp"

#include <ostream>

#include "core/core/model/nav/dump.hpp"

namespace qelvish::core {

std::optional<RawRef> RawRef::root_of(const RawTree& tree) {
  if (tree.root().is_null()) return std::nullopt;
  return RawRef(tree, tree.root());
}

std::optional<RawRef> RawRef::if_attached(const RawTree& tree, NodeId id) {
  if (id.is_null() || tree.state(id) == 0) return std::nullopt;
  return RawRef(tree, id);
}

RawNode RawRef::to_owned() const {
  // The lock comes back empty when no shared_ptr owns the tree, as with a local RawTree, so check
  // before building the RawNode.
  SharedTree owner = tree_->weak_from_this().lock();
  if (!owner) fatal("raw_ref: the tree of a borrowed node is not shared");
  return RawNode(std::move(owner), id_);
}

std::vector<RawRef> RawRef::tokens_at_offset(uint64_t offset) const {
  // With leaves of 3 and 2 bytes, offset 3 yields both, 4 only the second, and 6 none.
  const RawTree::LeafPair p = tree_->tokens_at_offset(id_, offset);
  std::vector<RawRef> out;
  out.reserve(p.count);
  for (uint8_t i = 0; i < p.count; ++i) out.emplace_back(*tree_, p.ids[i]);
  return out;
}

std::string RawRef::dump() const {
  std::string out;
  dump_subtree(*this, out);
  return out;
}

std::ostream& operator<<(std::ostream& os, RawRef n) {
  return os << n.dump();
}

}  // namespace qelvish::core
