#pragma once
// Makes handles of either layer over the same tree, for tests typed over both.

#include "core/core/model/raw/raw_node.hpp"
#include "core/core/model/st/st_model.hpp"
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

template <typename N>
struct Layer;

template <>
struct Layer<RawNode> {
  static RawNode root(RawTree&& t) { return *RawNode::root_of(share_tree(std::move(t))); }
  static std::optional<RawNode> if_attached(const RawNode& any, NodeId id) {
    return RawNode::if_attached(any.shared_tree(), id);
  }
};

template <>
struct Layer<StNode> {
  static StNode root(RawTree&& t) { return *StModel(std::move(t)).root(); }
  static std::optional<StNode> if_attached(const StNode& any, NodeId id) {
    return StNode::if_attached(any.model(), id);
  }
};

// The handle of the first node (pre-order) with this kind and text.
template <typename N>
N find_node(const N& root, NodeKind k, std::string_view text) {
  for (N n : root.descendants())
    if (n.kind() == k && std::string_view(n.text()) == text) return n;
  throw std::runtime_error("no such node");
}

}  // namespace qelvish::core::testlang
