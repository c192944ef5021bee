#pragma once
// Node keys and the few per-layer steps of the resolver.
//
// Every resolver map keyed by a syntax node uses a NodeKey: the address of the node's tree and
// its NodeId. The key owns nothing; whoever holds the map keeps the trees alive (a
// ResolveResult keeps every file tree of its package). Keys hash by the node id alone; the maps
// and sets themselves (NodeMap, NodeSet) are in node_map.hpp.
// tree_ptr and tree_url read a node's tree identity and its file URL on either layer.

#include <cstddef>
#include <cstdint>

#include "core/core/model/layer.hpp"
#include "core/url/url.hpp"

namespace qelvish::go_ty {

struct NodeKey {
  const core::RawTree* tree = nullptr;
  core::NodeId id;
  friend bool operator==(const NodeKey&, const NodeKey&) = default;
};

struct NodeKeyHash {
  std::size_t operator()(const NodeKey& k) const noexcept {
    return static_cast<std::size_t>(static_cast<std::uint64_t>(k.id.raw) * 0x517cc1b727220a95ull);
  }
};

inline const core::RawTree* tree_ptr(const core::RawRef& n) {
  return &n.tree();
}
inline const core::RawTree* tree_ptr(const core::RawNode& n) {
  return &n.tree();
}
// The tree inside an editable model stays at one address for the model's life.
inline const core::RawTree* tree_ptr(const core::StNode& n) {
  return n.model().read([](const core::RawTree& t) { return &t; });
}

template <typename N>
NodeKey node_key(const N& n) {
  return NodeKey{tree_ptr(n), n.id()};
}

// The URL a tree was parsed for; trees made without one (fragments) share a fixed placeholder.
url::Url url_or_placeholder(const core::UrlRef& u);
inline url::Url tree_url(const core::RawRef& n) {
  return url_or_placeholder(n.tree().url());
}
inline url::Url tree_url(const core::RawNode& n) {
  return url_or_placeholder(n.tree().url());
}
inline url::Url tree_url(const core::StNode& n) {
  return url_or_placeholder(n.url());
}

}  // namespace qelvish::go_ty
