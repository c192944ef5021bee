#pragma once
// Read-only handles to shared trees. A RawNode is a thread-safe reference to
// an immutable RawTree plus a NodeId; copying it is one atomic increment and
// it keeps the whole tree alive. Any number of threads may navigate one tree.
//
// Inside algorithms walk with borrowed handles (RawRef, raw_ref.hpp), which
// cost no atomic step, and make RawNodes only for results that outlive the
// walk; core/core/model/layer.hpp states the rules.

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/core/model/nav/nav.hpp"
#include "core/core/model/raw/raw_tree.hpp"

namespace qelvish::core {

using SharedTree = std::shared_ptr<const RawTree>;

inline SharedTree share_tree(RawTree&& t) {
  return std::make_shared<const RawTree>(std::move(t));
}

class RawNode;
using RawSiblingIter = SiblingIter<RawNode>;
using RawPrevSiblingIter = PrevSiblingIter<RawNode>;
using RawAncestorIter = AncestorIter<RawNode>;
using RawDescendants = Descendants<RawNode>;
using RawTokenChildren = TokenChildren<RawNode>;
using RawGrandchildren = Grandchildren<RawNode>;

class RawNode {
 public:
  RawNode(SharedTree tree, NodeId id) : tree_(std::move(tree)), id_(id) {}

  // The root of a shared tree; none when the tree has no root.
  static std::optional<RawNode> root_of(const SharedTree& tree);
  // A handle for a stored id: none for null or an entry whose state is 0.
  static std::optional<RawNode> if_attached(const SharedTree& tree, NodeId id);

  const RawTree& tree() const { return *tree_; }
  const SharedTree& shared_tree() const { return tree_; }
  NodeId id() const { return id_; }
  const Lang& lang() const { return tree_->lang(); }

  NodeKind kind() const { return tree_->kind(id_); }
  bool is_token() const { return tree_->is_token(id_); }
  bool is_token_of(uint8_t k) const { return kind().is_token_of(k); }
  bool is_composite(uint8_t k) const { return kind().is_composite(k); }

  std::optional<RawNode> parent() const { return make(tree_->parent(id_)); }
  std::optional<RawNode> first_child() const { return make(tree_->first_child(id_)); }
  std::optional<RawNode> last_child() const { return make(tree_->last_child(id_)); }
  std::optional<RawNode> next_sibling() const { return make(tree_->next_sibling(id_)); }
  std::optional<RawNode> prev_sibling() const { return make(tree_->prev_sibling(id_)); }
  std::optional<RawNode> into_parent() && { return into(tree_->parent(id_)); }
  std::optional<RawNode> into_first_child() && { return into(tree_->first_child(id_)); }
  std::optional<RawNode> into_next_sibling() && { return into(tree_->next_sibling(id_)); }
  RawNode root() const { return RawNode(tree_, tree_->top(id_)); }

  RawSiblingIter children() const { return RawSiblingIter(first_child()); }
  RawSiblingIter into_children() && { return RawSiblingIter(std::move(*this).into_first_child()); }
  RawSiblingIter following_siblings() const { return RawSiblingIter(next_sibling()); }
  RawPrevSiblingIter preceding_siblings() const { return RawPrevSiblingIter(prev_sibling()); }
  RawAncestorIter ancestors() const { return RawAncestorIter(*this); }
  RawDescendants descendants() const { return RawDescendants(*this); }
  RawTokenChildren token_children(uint8_t kind) const {
    return RawTokenChildren(first_child(), kind, lang().no_token);
  }
  RawTokenChildren into_id_tokens() && {
    const uint8_t id_kind = lang().id_token, no = lang().no_token;
    return RawTokenChildren(std::move(*this).into_first_child(), id_kind, no);
  }
  RawGrandchildren into_grandchildren() && {
    return RawGrandchildren(std::move(*this).into_first_child());
  }

  RawNode first_leaf() const { return RawNode(tree_, tree_->first_leaf(id_)); }
  RawNode last_leaf() const { return RawNode(tree_, tree_->last_leaf(id_)); }
  std::optional<RawNode> next_leaf() const { return make(tree_->next_leaf(id_)); }
  std::optional<RawNode> prev_leaf() const { return make(tree_->prev_leaf(id_)); }

  // Leaves touching a byte offset counted from the start of node `id`.
  static std::vector<RawNode> tokens_at_offset(const SharedTree& tree, NodeId id, uint64_t offset);
  std::vector<RawNode> tokens_at_offset(uint64_t offset) const {
    return tokens_at_offset(tree_, id_, offset);
  }

  // Text borrowed from the tree (valid while this handle's tree lives) or owned.
  CowStr text() const { return tree_->text(id_); }
  std::string text_string() const { return std::move(text()).into_string(); }
  uint32_t len() const { return tree_->len(id_); }
  TextRange range() const { return tree_->range(id_); }
  uint32_t offset() const { return tree_->abs_start(id_); }
  const UrlRef& url() const { return tree_->url(); }

  // The debug dump of the subtree.
  std::string dump() const;

  friend bool operator==(const RawNode& a, const RawNode& b) {
    return a.tree_.get() == b.tree_.get() && a.id_ == b.id_;
  }
  friend std::ostream& operator<<(std::ostream& os, const RawNode& n);

 private:
  std::optional<RawNode> make(NodeId id) const {
    if (id.is_null()) return std::nullopt;
    return RawNode(tree_, id);
  }
  std::optional<RawNode> into(NodeId id) {
    if (id.is_null()) return std::nullopt;
    return RawNode(std::move(tree_), id);
  }

  SharedTree tree_;
  NodeId id_;
};

}  // namespace qelvish::core
