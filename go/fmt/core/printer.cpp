#include "go/fmt/core/printer.hpp"

#include <algorithm>

namespace qelvish::go_fmt {

Printer::Printer(const RawTree& tree, NodeId root)
    : tree_(&tree),
      root_(root),
      bound_(tree.node_count()),
      spaces_(bound_, 0x33),
      items_(bound_, 0),
      item_pool_(1),
      flags_(bound_, 0),
      owners_(bound_, NodeId::null()),
      anchors_(bound_, 0),
      start_line_(bound_, 0),
      end_line_(bound_, 0) {
  // Lines of every node below the root, in one walk over the tokens in document order.
  std::uint32_t line = 0;
  NodeId n = root;
  for (;;) {
    start_line_[n.raw] = line;
    if (tree.is_token(n)) {
      const std::string_view text = tree.token_text(n);
      line += std::uint32_t(std::count(text.begin(), text.end(), '\n'));
      end_line_[n.raw] = line;
    } else if (NodeId c = tree.first_child(n); !c.is_null()) {
      n = c;
      continue;
    } else {
      end_line_[n.raw] = line;
    }
    // Up to the next sibling, closing the composites left behind.
    for (;;) {
      if (n == root) return;
      if (NodeId s = tree.next_sibling(n); !s.is_null()) {
        n = s;
        break;
      }
      n = tree.parent(n);
      end_line_[n.raw] = line;
    }
  }
}

void Printer::push(NodeId n, Side s, Indent i) {
  std::uint32_t& idx = items_[n.raw];
  if (idx == 0) {
    idx = std::uint32_t(item_pool_.size());
    item_pool_.emplace_back();
  }
  item_pool_[idx].side[int(s)].push_back(std::uint8_t(i));
}

}  // namespace qelvish::go_fmt
