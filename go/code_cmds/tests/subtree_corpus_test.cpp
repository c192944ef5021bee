// Structural hashes and equality over every node of several standard-library packages: a node
// equals its counterpart in a second parse of the same text, and equality agrees with a plain
// reference (the kinds and token texts of the subtree, trivia left out, semicolons alike) on the
// nodes of the same hash.

#include <gtest/gtest.h>

#include <absl/container/flat_hash_map.h>

#include <fstream>
#include <sstream>

#include "go/code_cmds/subtree_hash.hpp"
#include "go/code_cmds/tests/parse_util.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_code_cmds {
namespace {

using core::NodeId;
using core::RawTree;

bool trivia(const RawTree& t, NodeId id) {
  const core::NodeKind k = t.kind(id);
  return k.is_token() && go_lang::is_trivia(static_cast<go_lang::GoTokenKind>(k.kind));
}

// The reference form of a subtree, or none when it has more than `limit` nodes.
bool reference(const RawTree& t, NodeId id, std::string& out, int& budget) {
  if (--budget < 0) return false;
  const core::NodeKind k = t.kind(id);
  if (k.is_token()) {
    out += "t" + std::to_string(k.kind) + ":";
    if (k.kind != go_lang::raw(go_lang::GoTokenKind::Semicolon)) out += t.token_text(id);
    out += '\x1f';
    return true;
  }
  out += "n" + std::to_string(k.kind) + "(";
  for (NodeId c = t.first_child(id); !c.is_null(); c = t.next_sibling(c))
    if (!trivia(t, c) && !reference(t, c, out, budget)) return false;
  out += ")";
  return true;
}

std::string read(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(SubtreeHashCorpus, EveryNodeOfSomePackages) {
  const std::string src = test_support::goroot_src();
  if (src.empty()) GTEST_SKIP() << "no Go toolchain";
  std::size_t nodes = 0, compared = 0, unequal = 0;
  for (const char* dir : {"strings", "strconv", "go/printer", "encoding/json", "text/template"}) {
    struct Entry {
      const RawTree* tree;
      NodeId id;
      std::uint64_t hash;
    };
    std::vector<core::RawNode> roots;
    absl::flat_hash_map<std::string, std::vector<Entry>> by_ref;
    absl::flat_hash_map<std::uint64_t, std::vector<Entry>> by_hash;
    for (const auto& path : test_support::folder_go_files(src + "/" + dir)) {
      const std::string text = read(path);
      const core::RawNode a = testing::parse_raw(text), b = testing::parse_raw(text);
      roots.push_back(a);
      std::vector<SubtreeHash> ha, hb;
      EXPECT_EQ(subtree_hashes(core::RawRef(a), ha), subtree_hashes(core::RawRef(b), hb));
      ASSERT_EQ(ha, hb) << path;
      for (const SubtreeHash& h : ha) {
        ++nodes;
        const core::RawRef na(a.tree(), h.node), nb(b.tree(), h.node);
        ASSERT_TRUE(subtrees_equal(na, nb)) << path << ": " << na.text_string();
        std::string ref;
        int budget = 64;
        if (!reference(a.tree(), h.node, ref, budget)) continue;
        by_ref[ref].push_back({&a.tree(), h.node, h.hash});
        by_hash[h.hash].push_back({&a.tree(), h.node, h.hash});
      }
    }
    // Equal references: equal hashes and equal subtrees.
    for (const auto& [ref, es] : by_ref)
      for (std::size_t i = 1; i < es.size() && i < 16; ++i) {
        EXPECT_EQ(es[i].hash, es[0].hash);
        EXPECT_TRUE(subtrees_equal(core::RawRef(*es[0].tree, es[0].id),
                                   core::RawRef(*es[i].tree, es[i].id)));
        ++compared;
      }
    // Equal hashes: equal subtrees exactly when the references agree.
    for (const auto& [hash, es] : by_hash)
      for (std::size_t i = 1; i < es.size() && i < 16; ++i) {
        std::string r0, ri;
        int b0 = 64, bi = 64;
        reference(*es[0].tree, es[0].id, r0, b0);
        reference(*es[i].tree, es[i].id, ri, bi);
        const bool eq = subtrees_equal(core::RawRef(*es[0].tree, es[0].id),
                                       core::RawRef(*es[i].tree, es[i].id));
        EXPECT_EQ(eq, r0 == ri) << core::RawRef(*es[0].tree, es[0].id).text_string() << " vs "
                                << core::RawRef(*es[i].tree, es[i].id).text_string();
        unequal += !eq;
        ++compared;
      }
  }
  EXPECT_GT(nodes, 100000u);
  EXPECT_GT(unequal, 1000u);  // shapes alike, code different: the hash only pre-selects
  std::printf("%zu nodes hashed, %zu pairs compared, %zu of them different\n", nodes, compared,
              unequal);
}

}  // namespace
}  // namespace qelvish::go_code_cmds
