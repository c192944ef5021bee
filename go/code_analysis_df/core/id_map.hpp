#pragma once
// The side tables of a data-flow program that are keyed by syntax node: part starts and ends,
// variable keys, labels. Node ids are small integers, so the maps are flat hash maps.

#include <cstddef>
#include <string_view>
#include <utility>

#include <absl/container/flat_hash_map.h>

#include "core/core/model/raw/node.hpp"

namespace qelvish::df {

// The index of an instruction in a program.
using InstrId = std::size_t;
// The index of a tracked variable, in registration order from 0.
using VarId = std::size_t;
// The node that declares a tracked variable (an Id token of an identifier list, or the IdExpr that
// a `:=` declares); variables are named by it until the program is finished.
using VarKey = core::NodeId;

template <typename V>
using IdMap = absl::flat_hash_map<core::NodeId, V>;

// (part node, label name) -> labelled instruction. Label names are constant strings.
using LabelMap = absl::flat_hash_map<std::pair<core::NodeId, std::string_view>, InstrId>;

}  // namespace qelvish::df
