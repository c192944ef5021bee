#pragma once
// Structural subtree hash and equality, for the duplicate-expression search: a cheap hash computed
// once for every node of a subtree to group candidates, and the exact comparison that decides
// whether two candidates are the same code. Both pass over comments and whitespace (the trivia
// tokens LineComment, MultiLineComment and Ws), so the same expression spread over lines or
// carrying comments still matches.
//
// The hash of a node is SipHash-1-3 with zero keys over its non-trivia children's hashes, each
// fed as eight little-endian bytes; a token hashes the empty input. Node kinds and token texts
// do not enter it: equal subtrees always hash alike, and so do different subtrees of one shape,
// which subtrees_equal then separates. Hashes live for one search only.
//
// Both walks keep their own stack, so deeply nested code costs no recursion.

#include <cstdint>
#include <vector>

#include "core/core/model/raw/raw_ref.hpp"

namespace qelvish::go_code_cmds {

struct SubtreeHash {
  core::NodeId node;
  std::uint64_t hash = 0;
  friend bool operator==(const SubtreeHash&, const SubtreeHash&) = default;
};

// Appends (node, hash) for every non-trivia node of the subtree, children before their parent,
// the node itself last, and returns the node's hash.
std::uint64_t subtree_hashes(const core::RawRef& node, std::vector<SubtreeHash>& out);

// Whether two nodes (possibly of different trees) are the same code: the same node; or tokens of
// one kind with byte-equal texts (any two semicolons are equal: an inserted empty one equals a
// written one); or composites of one kind whose non-trivia children pair up equal.
bool subtrees_equal(const core::RawRef& a, const core::RawRef& b);

}  // namespace qelvish::go_code_cmds
