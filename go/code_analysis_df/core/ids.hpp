#pragma once
// The ids of a data-flow program: instructions, tracked variables and the keys that name
// variables while a program is built. The maps keyed by syntax node are in id_map.hpp.

#include <cstddef>

#include "core/core/model/raw/node.hpp"

namespace qelvish::df {

// The index of an instruction in a program.
using InstrId = std::size_t;
// The index of a tracked variable, in registration order from 0.
using VarId = std::size_t;
// The node that declares a tracked variable (an Id token of an identifier list, or the IdExpr that
// a `:=` declares); variables are named by it until the program is finished.
using VarKey = core::NodeId;

// The side tables by syntax node of a program being built or finished (id_map.hpp).
struct IdMaps;

}  // namespace qelvish::df
