#include "core/core/model/raw/raw_node.hpp"

#include <ostream>

#include "core/core/model/nav/dump.hpp"

namespace qelvish::core {

std::optional<RawNode> RawNode::root_of(const SharedTree& tree) {
  if (tree->root().is_null()) return std::nullopt;
  return RawNode(tree, tree->root());
}

std::optional<RawNode> RawNode::if_attached(const SharedTree& tree, NodeId id) {
  if (id.is_null() || tree->state(id) == 0) return std::nullopt;
  return RawNode(tree, id);
}

std::vector<RawNode> RawNode::tokens_at_offset(const SharedTree& tree, NodeId id, uint64_t offset) {
  const RawTree::LeafPair p = tree->tokens_at_offset(id, offset);
  std::vector<RawNode> out;
  out.reserve(p.count);
  for (uint8_t i = 0; i < p.count; ++i) out.emplace_back(tree, p.ids[i]);
  return out;
}

std::string RawNode::dump() const {
  std::string out;
  dump_subtree(*this, out);
  return out;
}

std::ostream& operator<<(std::ostream& os, const RawNode& n) {
  return os << n.dump();
}

}  // namespace qelvish::core
