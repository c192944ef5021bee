#pragma once
// The tree layers, and what an algorithm may ask of them.
//
// Layers. Syntax trees live on one of two layers. The shared layer (SharedLayer) holds
// immutable trees (SharedTree) that any number of threads read at once without locks; its
// handles are RawNode, which owns a reference to the tree (one atomic step per copy), and
// RawRef, a borrowed {tree, id} pair with no reference count. The editable layer (StLayer)
// holds trees (StModel) that one thread owns and edits through StNode handles (plain count).
//
// Operations. An algorithm that walks trees (typed node views, resolver, type checker, stub
// builder, printer ...) is written once, as a template over a node type N that is a TreeNode,
// or over a layer L that is a TreeLayer when it also makes trees or keeps results. It may use
// navigation (parent, children, siblings, ancestors, descendants, leaves), kind(), text() of
// tokens and nodes, ranges (range(), offset(), len()) and ids. Edits (StNode's insert_*,
// detach, set_*) are for the editable layer only: guard them with L::kEditable or take StNode.
//
// Borrowed nodes. Walks use L::Ref: RawRef on the shared layer, StNode on the editable one.
// A RawRef keeps nothing alive: it is valid while an owner of its tree (a RawNode, a
// SharedTree, a parsed GoFile) lives, so take one from a handle the walk holds and never
// store it where it can outlive the walk (results, caches, queues of other threads). A
// result that outlives the walk is L::own(ref), the owning L::Node (for a RawRef one atomic
// step; its tree must be held by a SharedTree). text() borrows from the tree on the shared
// layer and is a copy on the editable one: keep it as `auto`, not as a string_view.
//
// Threads. Shared trees and their RawNodes and RawRefs may be read from any thread at once.
// An editable tree and its StNodes stay on the thread that made them.
//
// Instantiation. A template algorithm is declared in its header, which ends with one
// `extern template` line per client (a layer and, where it has one, a client policy); its
// definitions sit in an `_impl.hpp` header that only instantiation files include; each client
// is one `.cpp` holding one explicit instantiation. go/lang/module/go_file.hpp shows it:
// BasicGoFile<SharedLayer> and BasicGoFile<StLayer> are declared `extern template` there,
// defined in go_file_impl.hpp and instantiated in go_file_shared.cpp and go_file_st.cpp.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/core/model/raw/raw_node.hpp"
#include "core/core/model/raw/raw_ref.hpp"
#include "core/core/model/st/st_model.hpp"

namespace qelvish::core {

// What an algorithm may ask of a node handle, on any layer.
template <typename N>
concept TreeNode = std::copyable<N> && std::equality_comparable<N> &&
    requires(const N& n, uint64_t off) {
  { n.id() } -> std::same_as<NodeId>;
  { n.lang() } -> std::same_as<const Lang&>;
  { n.kind() } -> std::same_as<NodeKind>;
  { n.is_token() } -> std::same_as<bool>;
  { n.parent() } -> std::same_as<std::optional<N>>;
  { n.first_child() } -> std::same_as<std::optional<N>>;
  { n.last_child() } -> std::same_as<std::optional<N>>;
  { n.next_sibling() } -> std::same_as<std::optional<N>>;
  { n.prev_sibling() } -> std::same_as<std::optional<N>>;
  { n.root() } -> std::same_as<N>;
  { n.first_leaf() } -> std::same_as<N>;
  { n.last_leaf() } -> std::same_as<N>;
  { n.next_leaf() } -> std::same_as<std::optional<N>>;
  { n.prev_leaf() } -> std::same_as<std::optional<N>>;
  { n.children() } -> std::same_as<SiblingIter<N>>;
  { n.ancestors() } -> std::same_as<AncestorIter<N>>;
  { n.descendants() } -> std::same_as<Descendants<N>>;
  { n.tokens_at_offset(off) } -> std::same_as<std::vector<N>>;
  { n.text() } -> std::convertible_to<std::string_view>;
  { n.text_string() } -> std::same_as<std::string>;
  { n.range() } -> std::same_as<TextRange>;
  { n.offset() } -> std::same_as<uint32_t>;
  { n.len() } -> std::same_as<uint32_t>;
};

// A layer: its tree type, its owning and walking handles, and the few layer-specific steps.
template <typename L>
concept TreeLayer = TreeNode<typename L::Node> && TreeNode<typename L::Ref> &&
    requires(RawTree&& raw, const typename L::Tree& t, const typename L::Node& n,
             const typename L::Ref& r, NodeId id) {
  { L::kEditable } -> std::convertible_to<bool>;
  { L::make_tree(std::move(raw)) } -> std::same_as<typename L::Tree>;
  { L::root(t) } -> std::same_as<std::optional<typename L::Node>>;
  { L::node(t, id) } -> std::same_as<typename L::Node>;
  { L::ref(n) } -> std::same_as<typename L::Ref>;
  { L::own(r) } -> std::same_as<typename L::Node>;
  { L::full_text(t) } -> std::same_as<SharedStr>;
};

// Immutable trees shared between threads.
struct SharedLayer {
  using Tree = SharedTree;
  using Node = RawNode;  // owning: results, caches, anything kept
  using Ref = RawRef;    // borrowed: walks
  static constexpr bool kEditable = false;

  static Tree make_tree(RawTree&& t) { return share_tree(std::move(t)); }
  static std::optional<Node> root(const Tree& t) { return RawNode::root_of(t); }
  static Node node(const Tree& t, NodeId id) { return RawNode(t, id); }
  static Ref ref(const Node& n) { return RawRef(n); }
  static Node own(Ref r) { return r.to_owned(); }
  static Node own(const Node& n) { return n; }
  static SharedStr full_text(const Tree& t) { return t->full_text(); }
};

// Trees one thread owns and edits.
struct StLayer {
  using Tree = StModel;
  using Node = StNode;
  using Ref = StNode;  // handles are cheap here (no atomics): walks use them as they are
  static constexpr bool kEditable = true;

  static Tree make_tree(RawTree&& t) { return StModel(std::move(t)); }
  static std::optional<Node> root(const Tree& t) { return t.root(); }
  static Node node(const Tree& t, NodeId id) { return StNode(t, id); }
  static Ref ref(const Node& n) { return n; }
  static Node own(const Ref& r) { return r; }
  static SharedStr full_text(const Tree& t) { return t.full_text(); }
};

static_assert(TreeLayer<SharedLayer> && TreeLayer<StLayer>);

// The layer of a handle type: layer_of<RawRef> is SharedLayer.
template <typename N>
struct LayerOf;
template <>
struct LayerOf<RawNode> {
  using type = SharedLayer;
};
template <>
struct LayerOf<RawRef> {
  using type = SharedLayer;
};
template <>
struct LayerOf<StNode> {
  using type = StLayer;
};
template <typename N>
using layer_of = typename LayerOf<N>::type;

// The owning handle of any handle: RawRef -> RawNode; RawNode and StNode as they are.
template <TreeNode N>
typename layer_of<N>::Node to_owned(const N& n) {
  return layer_of<N>::own(n);
}

}  // namespace qelvish::core
