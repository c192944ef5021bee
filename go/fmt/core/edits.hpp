#pragma once
// The edits of a layout that touch more than whitespace: import specs sorted, semicolons Go's
// printer leaves out, doc comments rewritten. They are made before the whitespace passes and
// recorded, so that a layout that fails gives the tree back exactly as it was.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/core/model/raw/raw_tree.hpp"

namespace qelvish::go_fmt {

using core::NodeId;
using core::RawTree;

class Edits {
 public:
  explicit Edits(RawTree& t) : t_(t) {}
  Edits(const Edits&) = delete;
  Edits& operator=(const Edits&) = delete;

  RawTree& tree() { return t_; }
  const RawTree& tree() const { return t_; }
  bool empty() const { return steps_.empty(); }

  // Takes `n` out of its parent.
  void detach(NodeId n);
  // Links the detached node `n` under `parent` before `before` (last when null).
  void insert(NodeId parent, NodeId n, NodeId before);
  // Moves `n` before `before` under `parent`.
  void move(NodeId parent, NodeId n, NodeId before) {
    if (n == before) return;
    detach(n);
    insert(parent, n, before);
  }
  void set_text(NodeId tok, std::string_view text);
  // A new detached token.
  NodeId new_token(std::uint8_t kind, std::string_view text) { return t_.new_token(kind, text); }

  // Undoes every edit, the last first.
  void undo();

 private:
  enum class Kind : std::uint8_t { Detach, Insert, Text };
  struct Step {
    Kind kind;
    NodeId n;
    NodeId parent;
    NodeId before;
    std::string text;
  };
  RawTree& t_;
  std::vector<Step> steps_;
};

}  // namespace qelvish::go_fmt
