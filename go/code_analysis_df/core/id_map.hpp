#pragma once
// The side tables of a data-flow program that are keyed by syntax node: part starts and ends,
// variable keys, labels. Node ids are small integers, so the maps are flat hash maps. Included by
// the .cpp files that fill and read them; headers name IdMaps through ids.hpp.

#include <cstddef>
#include <string_view>
#include <utility>

#include <absl/container/flat_hash_map.h>

#include "core/core/model/raw/node.hpp"
#include "go/code_analysis_df/core/ids.hpp"

namespace qelvish::df {

template <typename V>
using IdMap = absl::flat_hash_map<core::NodeId, V>;

// (part node, label name) -> labelled instruction. Label names are constant strings.
using LabelMap = absl::flat_hash_map<std::pair<core::NodeId, std::string_view>, InstrId>;

struct IdMaps {
  IdMap<InstrId> part_starts, part_ends;
  IdMap<VarId> vk_vars;
  // Only while the program is built.
  LabelMap labels;
};

}  // namespace qelvish::df
