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
  // Code actions ask one position once per command, and the walk down from the root scans every
  // top-level declaration before it: each thread keeps its last answer. The tree is held weakly,
  // so nothing stays alive for it; a tree built later never matches (its owner differs), and the
  // address tells apart trees of one owner.
  struct Last {
    std::weak_ptr<const RawTree> tree;
    const RawTree* at = nullptr;
    NodeId id = NodeId::null();
    uint64_t offset = 0;
    RawTree::LeafPair pair;
  };
  thread_local Last last;
  const bool same = last.at == tree.get() && last.id == id && last.offset == offset &&
                    !last.tree.owner_before(tree) && !tree.owner_before(last.tree);
  if (!same) last = Last{tree, tree.get(), id, offset, tree->tokens_at_offset(id, offset)};
  const RawTree::LeafPair p = last.pair;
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
