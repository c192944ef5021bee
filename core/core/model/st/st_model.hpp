#pragma once
// Editable trees. A StModel owns one RawTree in a single-thread cell with a
// plain (non-atomic) reference count and run-time checked borrows; a StNode is
// a model handle plus a NodeId. Every operation borrows the cell for its own
// duration only, so handles can be held and copied freely while other handles
// of the same tree edit it. Models and their handles never leave their thread.

#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/core/model/nav/nav.hpp"
#include "core/core/model/raw/raw_tree.hpp"

namespace qelvish::core {

class StNode;
using StSiblingIter = SiblingIter<StNode>;
using StPrevSiblingIter = PrevSiblingIter<StNode>;
using StAncestorIter = AncestorIter<StNode>;
using StDescendants = Descendants<StNode>;
using StTokenChildren = TokenChildren<StNode>;
using StGrandchildren = Grandchildren<StNode>;
using StFlatTokenChildren = FlatTokenChildren<StNode>;

namespace st_detail {
struct Cell {
  uint32_t strong;
  int32_t borrows;  // > 0 shared borrows, -1 exclusive
  RawTree tree;
  uint64_t edits = 0;  // edits of the tree's shape or texts through StNode
};
}  // namespace st_detail

class StModel {
 public:
  // Moves a finished tree into a new model.
  explicit StModel(RawTree&& tree);
  StModel(const StModel& o) : c_(o.c_) { ++c_->strong; }
  StModel(StModel&& o) noexcept : c_(std::exchange(o.c_, nullptr)) {}
  StModel& operator=(const StModel& o) {
    StModel tmp(o);
    std::swap(c_, tmp.c_);
    return *this;
  }
  StModel& operator=(StModel&& o) noexcept {
    std::swap(c_, o.c_);
    return *this;
  }
  ~StModel() { release(); }

  // Runs f(const RawTree&) under a shared borrow.
  template <typename F>
  decltype(auto) read(F&& f) const {
    SharedBorrow b(c_);
    return std::forward<F>(f)(std::as_const(c_->tree));
  }
  // Runs f(RawTree&) under the exclusive borrow.
  template <typename F>
  decltype(auto) write(F&& f) const {
    ExclBorrow b(c_);
    return std::forward<F>(f)(c_->tree);
  }

  std::optional<StNode> root() const;
  std::string text(NodeId id) const;
  SharedStr full_text() const;
  UrlRef url() const;
  bool modified() const;
  // Grows with every edit of the tree's shape, kinds or token texts (not with new detached
  // nodes): results keyed by node id are stale once it has moved.
  uint64_t edit_generation() const { return c_->edits; }
  const Lang& lang() const { return c_->tree.lang(); }

  // A detached token whose text is a copy of `text`.
  StNode new_token(uint8_t kind, std::string_view text) const;
  // Copies the subtree of `id` in another tree (borrowed by the caller) into this model.
  StNode import(const RawTree& src, NodeId id) const;

  bool same_model(const StModel& o) const { return c_ == o.c_; }
  uint32_t strong_count() const { return c_->strong; }
  friend bool operator==(const StModel& a, const StModel& b) { return a.c_ == b.c_; }

 private:
  struct SharedBorrow {
    explicit SharedBorrow(st_detail::Cell* c);
    ~SharedBorrow() { --c->borrows; }
    st_detail::Cell* c;
  };
  struct ExclBorrow {
    explicit ExclBorrow(st_detail::Cell* c);
    ~ExclBorrow() { c->borrows = 0; }
    st_detail::Cell* c;
  };
  void release() {
    if (c_ && --c_->strong == 0) delete c_;
    c_ = nullptr;
  }
  friend class StNode;

  st_detail::Cell* c_;
};

class StNode {
 public:
  StNode(StModel model, NodeId id) : model_(std::move(model)), id_(id) {}

  // A handle for a stored id: none for null or an entry whose state is 0.
  static std::optional<StNode> if_attached(const StModel& model, NodeId id);

  const StModel& model() const { return model_; }
  NodeId id() const { return id_; }
  const Lang& lang() const { return model_.lang(); }

  // ---- reads (shared borrow) ----
  NodeKind kind() const;
  bool is_token() const { return kind().is_token(); }
  bool is_token_of(uint8_t k) const { return kind().is_token_of(k); }
  bool is_composite(uint8_t k) const { return kind().is_composite(k); }
  std::string text() const { return model_.text(id_); }
  std::string text_string() const { return text(); }
  UrlRef url() const { return model_.url(); }
  std::optional<StNode> parent() const { return nav(&RawTree::parent); }
  std::optional<StNode> first_child() const { return nav(&RawTree::first_child); }
  std::optional<StNode> last_child() const { return nav(&RawTree::last_child); }
  std::optional<StNode> next_sibling() const { return nav(&RawTree::next_sibling); }
  std::optional<StNode> prev_sibling() const { return nav(&RawTree::prev_sibling); }
  std::optional<StNode> into_parent() && { return into(&RawTree::parent); }
  std::optional<StNode> into_first_child() && { return into(&RawTree::first_child); }
  std::optional<StNode> into_next_sibling() && { return into(&RawTree::next_sibling); }
  StNode root() const {
    return StNode(model_, model_.read([&](const RawTree& t) { return t.top(id_); }));
  }

  StNode first_leaf() const;
  StNode last_leaf() const;
  std::optional<StNode> next_leaf() const;
  std::optional<StNode> prev_leaf() const;

  StSiblingIter children() const { return StSiblingIter(first_child()); }
  StSiblingIter into_children() && { return StSiblingIter(std::move(*this).into_first_child()); }
  StSiblingIter following_siblings() const { return StSiblingIter(next_sibling()); }
  StPrevSiblingIter preceding_siblings() const { return StPrevSiblingIter(prev_sibling()); }
  StAncestorIter ancestors() const { return StAncestorIter(*this); }
  StDescendants descendants() const { return StDescendants(*this); }
  StTokenChildren token_children(uint8_t kind) const {
    return StTokenChildren(first_child(), kind, lang().no_token);
  }
  StTokenChildren into_id_tokens() && {
    const uint8_t id_kind = lang().id_token, no = lang().no_token;
    return StTokenChildren(std::move(*this).into_first_child(), id_kind, no);
  }
  StGrandchildren into_grandchildren() && {
    return StGrandchildren(std::move(*this).into_first_child());
  }
  // The Id tokens of each child, flattened.
  StFlatTokenChildren flat_id_tokens() const {
    return StFlatTokenChildren(first_child(), lang().id_token, lang().no_token);
  }

  // ---- reads that recompute stale lengths (exclusive borrow) ----
  uint32_t len() const;
  uint32_t offset() const;
  TextRange range() const;
  // Leaves touching a byte offset counted from this node's start.
  std::vector<StNode> tokens_at_offset(uint64_t offset) const;

  // ---- edits (exclusive borrow) ----
  void set_token_text(std::string_view text) const;
  void set_kind(uint8_t kind) const;
  void detach() const;
  void insert_before(const StNode& node) const;
  void insert_after(const StNode& node) const;
  void append_child(const StNode& node) const;
  void prepend_child(const StNode& node) const;
  void insert_all_after(std::span<const StNode> nodes) const;
  void insert_pair_after(const StNode& a, const StNode& b) const;
  void insert_pair_after(const std::pair<StNode, StNode>& pair) const {
    insert_pair_after(pair.first, pair.second);
  }
  void replace_with(const StNode& node) const;
  StNode clone_subtree() const;
  StNode copy_into(const StModel& dst) const;

  // The debug dump of the subtree.
  std::string dump() const;

  friend bool operator==(const StNode& a, const StNode& b) {
    return a.model_.same_model(b.model_) && a.id_ == b.id_;
  }
  friend std::ostream& operator<<(std::ostream& os, const StNode& n);

 private:
  std::optional<StNode> nav(NodeId (RawTree::*f)(NodeId) const) const {
    NodeId n = model_.read([&](const RawTree& t) { return (t.*f)(id_); });
    if (n.is_null()) return std::nullopt;
    return StNode(model_, n);
  }
  std::optional<StNode> into(NodeId (RawTree::*f)(NodeId) const) {
    NodeId n = model_.read([&](const RawTree& t) { return (t.*f)(id_); });
    if (n.is_null()) return std::nullopt;
    return StNode(std::move(model_), n);
  }
  void check_same_model(const StNode& n) const;

  StModel model_;
  NodeId id_;
};

}  // namespace qelvish::core
