#pragma once
// Hash maps and sets keyed by NodeKey. Kept apart from nodes.hpp so that headers which only name
// node keys stay free of the hash-map library.

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "go/ty/resolve/nodes.hpp"

namespace qelvish::go_ty {

template <typename V>
using NodeMap = absl::flat_hash_map<NodeKey, V, NodeKeyHash>;
using NodeSet = absl::flat_hash_set<NodeKey, NodeKeyHash>;

}  // namespace qelvish::go_ty
