#pragma once
// Borrowed handles to shared trees. A RawRef is a plain {const RawTree*, NodeId}
// pair with the read interface of RawNode: copying it, stepping to a parent, child
// or sibling costs no atomic operation. It keeps nothing alive, so it is valid only
// while an owner of its tree (a RawNode, a SharedTree) lives; it is the handle
// algorithms walk with. to_owned() makes the owning RawNode for a result that must
// outlive the walk.

#include <iosfwd>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/core/model/nav/nav.hpp"
#include "core/core/model/raw/raw_node.hpp"
#include "core/core/model/raw/raw_tree.hpp"

namespace qelvish::core {

class RawRef;
using RefSiblingIter = SiblingIter<RawRef>;
using RefPrevSiblingIter = PrevSiblingIter<RawRef>;
using RefAncestorIter = AncestorIter<RawRef>;
using RefDescendants = Descendants<RawRef>;
using RefTokenChildren = TokenChildren<RawRef>;
using RefGrandchildren = Grandchildren<RawRef>;

class RawRef {
 public:
  RawRef(const RawTree& tree, NodeId id) : tree_(&tree), id_(id) {}
  // Borrows the node of an owning handle; valid while that handle's tree lives.
  explicit RawRef(const RawNode& n) : tree_(&n.tree()), id_(n.id()) {}

  // The root of a tree; none when the tree has no root.
  static std::optional<RawRef> root_of(const RawTree& tree);
  // A handle for a stored id: none for null or an entry whose state is 0.
  static std::optional<RawRef> if_attached(const RawTree& tree, NodeId id);

  // The owning handle of the same node (one atomic increment). The tree must be
  // held by a SharedTree; anything else is a broken invariant.
  RawNode to_owned() const;

  const RawTree& tree() const { return *tree_; }
  NodeId id() const { return id_; }
  const Lang& lang() const { return tree_->lang(); }

  NodeKind kind() const { return tree_->kind(id_); }
  bool is_token() const { return tree_->is_token(id_); }
  bool is_token_of(uint8_t k) const { return kind().is_token_of(k); }
  bool is_composite(uint8_t k) const { return kind().is_composite(k); }

  std::optional<RawRef> parent() const { return make(tree_->parent(id_)); }
  std::optional<RawRef> first_child() const { return make(tree_->first_child(id_)); }
  std::optional<RawRef> last_child() const { return make(tree_->last_child(id_)); }
  std::optional<RawRef> next_sibling() const { return make(tree_->next_sibling(id_)); }
  std::optional<RawRef> prev_sibling() const { return make(tree_->prev_sibling(id_)); }
  // The same steps; there is nothing to move out of a borrowed handle.
  std::optional<RawRef> into_parent() const { return parent(); }
  std::optional<RawRef> into_first_child() const { return first_child(); }
  std::optional<RawRef> into_next_sibling() const { return next_sibling(); }
  RawRef root() const { return RawRef(*tree_, tree_->top(id_)); }

  RefSiblingIter children() const { return RefSiblingIter(first_child()); }
  RefSiblingIter into_children() const { return children(); }
  RefSiblingIter following_siblings() const { return RefSiblingIter(next_sibling()); }
  RefPrevSiblingIter preceding_siblings() const { return RefPrevSiblingIter(prev_sibling()); }
  RefAncestorIter ancestors() const { return RefAncestorIter(*this); }
  RefDescendants descendants() const { return RefDescendants(*this); }
  RefTokenChildren token_children(uint8_t kind) const {
    return RefTokenChildren(first_child(), kind, lang().no_token);
  }
  RefTokenChildren into_id_tokens() const { return token_children(lang().id_token); }
  RefGrandchildren into_grandchildren() const { return RefGrandchildren(first_child()); }

  RawRef first_leaf() const { return RawRef(*tree_, tree_->first_leaf(id_)); }
  RawRef last_leaf() const { return RawRef(*tree_, tree_->last_leaf(id_)); }
  std::optional<RawRef> next_leaf() const { return make(tree_->next_leaf(id_)); }
  std::optional<RawRef> prev_leaf() const { return make(tree_->prev_leaf(id_)); }

  // Leaves touching a byte offset counted from this node's start.
  std::vector<RawRef> tokens_at_offset(uint64_t offset) const;

  // Text borrowed from the tree (valid while the tree lives) or owned.
  CowStr text() const { return tree_->text(id_); }
  std::string text_string() const { return std::move(text()).into_string(); }
  uint32_t len() const { return tree_->len(id_); }
  TextRange range() const { return tree_->range(id_); }
  uint32_t offset() const { return tree_->abs_start(id_); }
  const UrlRef& url() const { return tree_->url(); }

  // The debug dump of the subtree.
  std::string dump() const;

  friend bool operator==(RawRef a, RawRef b) { return a.tree_ == b.tree_ && a.id_ == b.id_; }
  friend std::ostream& operator<<(std::ostream& os, RawRef n);

 private:
  std::optional<RawRef> make(NodeId id) const {
    if (id.is_null()) return std::nullopt;
    return RawRef(*tree_, id);
  }

  const RawTree* tree_;
  NodeId id_;
};

static_assert(std::is_trivially_copyable_v<RawRef>, "a borrowed handle is copied as plain bytes");

}  // namespace qelvish::core
