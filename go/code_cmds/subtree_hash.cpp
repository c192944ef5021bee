/*
 * Walks syntax subtrees with explicit stacks, once to hash bottom-up and once to compare two in
 * step. Both walks reach children only through skip_trivia, and must keep doing so: if they
 * disagreed on which children count, equal code could hash apart and never be compared.
 */
#include "go/code_cmds/subtree_hash.hpp"

#include <string>

#include "go/checker/diag.hpp"
#include "go/lang/parser/kinds.hpp"

namespace qelvish::go_code_cmds {

namespace {

using core::NodeId;
using core::RawTree;

bool is_trivia_node(const RawTree& t, NodeId id) {
  const core::NodeKind k = t.kind(id);
  return k.is_token() && go_lang::is_trivia(static_cast<go_lang::GoTokenKind>(k.kind));
}

// The first non-trivia child at or after `c`.
NodeId skip_trivia(const RawTree& t, NodeId c) {
  while (!c.is_null() && is_trivia_node(t, c)) c = t.next_sibling(c);
  return c;
}

// The caller lends `buf` so its storage is reused between nodes. Shifting the bytes out keeps the
// result independent of the host's byte order.
std::uint64_t hash_words(const std::uint64_t* words, std::size_t n, std::string& buf) {
  buf.clear();
  for (std::size_t i = 0; i < n; ++i)
    for (int b = 0; b < 8; ++b) buf.push_back(static_cast<char>((words[i] >> (8 * b)) & 0xFF));
  return go_checker::siphash13_zero_keys(buf);
}

}  // namespace

std::uint64_t subtree_hashes(const core::RawRef& node, std::vector<SubtreeHash>& out) {
  const RawTree& t = node.tree();
  struct Frame {
    NodeId id;
    NodeId next_child;   // the next child to descend into
    std::size_t hashes;  // where this node's children's hashes start in `child_hashes`
  };
  std::vector<Frame> stack;
  std::vector<std::uint64_t> child_hashes;
  std::string buf;
  stack.push_back({node.id(), skip_trivia(t, t.first_child(node.id())), 0});
  for (;;) {
    Frame& f = stack.back();
    if (!f.next_child.is_null()) {
      const NodeId c = f.next_child;
      // Advance before the push: push_back may reallocate the stack and leave `f` dangling.
      f.next_child = skip_trivia(t, t.next_sibling(c));
      stack.push_back({c, skip_trivia(t, t.first_child(c)), child_hashes.size()});
      continue;
    }
    const std::size_t begin = f.hashes;
    const std::uint64_t h =
        hash_words(child_hashes.data() + begin, child_hashes.size() - begin, buf);
    // Dropping the children's hashes leaves the earlier siblings' on top. With `begin` 2 and three
    // children, the size goes from 5 to 2, then to 3 once this node's own hash is pushed for its
    // parent.
    child_hashes.resize(begin);
    out.push_back({f.id, h});
    stack.pop_back();
    if (stack.empty()) return h;
    child_hashes.push_back(h);
  }
}

bool subtrees_equal(const core::RawRef& a, const core::RawRef& b) {
  struct Pair {
    const RawTree* ta;
    NodeId a;
    const RawTree* tb;
    NodeId b;
  };
  std::vector<Pair> stack{{&a.tree(), a.id(), &b.tree(), b.id()}};
  while (!stack.empty()) {
    const Pair p = stack.back();
    stack.pop_back();
    // One node of one tree equals itself, so its whole subtree is skipped.
    if (p.ta == p.tb && p.a == p.b) continue;
    const core::NodeKind ka = p.ta->kind(p.a), kb = p.tb->kind(p.b);
    if (!(ka == kb)) return false;
    if (ka.is_token()) {
      if (ka.kind == go_lang::raw(go_lang::GoTokenKind::Semicolon)) continue;
      if (p.ta->token_text(p.a) != p.tb->token_text(p.b)) return false;
      continue;
    }
    NodeId ca = skip_trivia(*p.ta, p.ta->first_child(p.a));
    NodeId cb = skip_trivia(*p.tb, p.tb->first_child(p.b));
    while (!ca.is_null() && !cb.is_null()) {
      stack.push_back({p.ta, ca, p.tb, cb});
      ca = skip_trivia(*p.ta, p.ta->next_sibling(ca));
      cb = skip_trivia(*p.tb, p.tb->next_sibling(cb));
    }
    // A child left over on either side means the counts differ; pairs already pushed no longer
    // matter.
    if (!ca.is_null() || !cb.is_null()) return false;
  }
  return true;
}

}  // namespace qelvish::go_code_cmds
