#pragma once
// The interface methods that method declarations implement.
//
// The project's interface-method index names the interfaces that declare a method of the same
// shape (name, parameter count, result count); only those are checked, once per (receiver type,
// interface) pair, with the type checker's implementation test on the receiver's named type T and
// on *T: a method implements an interface method when T or *T implements the interface, as Go's
// method sets decide (a pointer receiver needs *T). A receiver named by an alias counts for the
// aliased type. Each interface that the type implements gives one Method target naming the
// interface's method (`ptr` false). A declaration without a readable receiver or signature gives
// nothing.

#include <cstdint>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include "core/core/model/raw/raw_node.hpp"
#include "go/lang/module/go_pack.hpp"

#include "go/proj/find/intfc_impl.hpp"
#include "go/proj/find/ref_target.hpp"
#include "go/proj/find/refs_batch.hpp"
#include "go/proj/snapshot.hpp"
#include "go/query/method_intfcs.hpp"
#include "go/ty/stub/stub_idx.hpp"

namespace qelvish::go_query {

using go_proj::find::ExtRefTargetSet;

// A method declaration with the interface methods it implements.
struct MethodIntfcs {
  core::RawNode method;
  ExtRefTargetSet intfc_methods;
};
using MethodIntfcsMap =
    absl::flat_hash_map<std::pair<const core::RawTree*, core::NodeId>, MethodIntfcs>;

// The method declarations among `decls` (top-level declarations of `pack`) that implement at
// least one interface method of the project, keyed by node identity (tree, node id).
MethodIntfcsMap collect_method_intfcs(const go_proj::GoProjSnapshot& snap,
                                      const go_lang::GoPack& pack,
                                      const std::vector<core::RawNode>& decls);
// The key of a node in a MethodIntfcsMap.
inline std::pair<const core::RawTree*, core::NodeId> node_key(const core::RawNode& n) {
  return {&n.tree(), n.id()};
}

}  // namespace qelvish::go_query
