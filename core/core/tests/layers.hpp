#pragma once
// Makes handles of any type (RawNode, RawRef, StNode) over the same tree, for tests typed over
// all of them.

#include <mutex>
#include <type_traits>
#include <vector>

#include "core/core/model/layer.hpp"
#include "core/core/tests/test_lang.hpp"

namespace qelvish::core::testlang {

inline RawTree parse_tree(std::string_view text) {
  Builder b = make_builder(text);
  Parser{b}.file();
  return std::move(b).build_raw(nullptr);
}

// A root whose children are Id tokens with the given texts.
inline RawTree flat_tree(std::vector<std::string_view> toks) {
  std::string text;
  std::vector<BuilderEvent> evs;
  for (auto t : toks) {
    text += t;
    evs.push_back(BuilderEvent::token(Id, uint32_t(t.size())));
  }
  return build_tree_from_events(lang(), make_shared_str(text), nullptr, evs);
}

// Keeps the trees of borrowed handles alive until the test program ends.
inline void keep_alive(SharedTree t) {
  static std::mutex mu;
  static std::vector<SharedTree> kept;
  std::lock_guard lk(mu);
  kept.push_back(std::move(t));
}

// The root of a finished tree, as a handle of type N on its layer.
template <typename N>
N root_node(RawTree&& t) {
  using L = layer_of<N>;
  typename L::Tree tree = L::make_tree(std::move(t));
  if constexpr (std::is_same_v<N, RawRef>) {
    RawRef r = *RawRef::root_of(*tree);
    keep_alive(std::move(tree));
    return r;
  } else {
    return *L::root(tree);
  }
}

// A handle for a stored id in the tree of `any`.
template <typename N>
std::optional<N> attached(const N& any, NodeId id) {
  if constexpr (std::is_same_v<N, RawRef>) {
    return RawRef::if_attached(any.tree(), id);
  } else if constexpr (std::is_same_v<N, RawNode>) {
    return RawNode::if_attached(any.shared_tree(), id);
  } else {
    return StNode::if_attached(any.model(), id);
  }
}

// The handle of the first node (pre-order) with this kind and text.
template <typename N>
N find_node(const N& root, NodeKind k, std::string_view text) {
  for (N n : root.descendants())
    if (n.kind() == k && std::string_view(n.text()) == text) return n;
  throw std::runtime_error("no such node");
}

}  // namespace qelvish::core::testlang
