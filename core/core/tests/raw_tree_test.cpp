#include <gtest/gtest.h>

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "core/core/model/raw/raw_tree.hpp"
#include "core/core/tests/fatal_matchers.hpp"
#include "core/core/tests/layers.hpp"
#include "core/core/tests/test_lang.hpp"

using namespace qelvish::core;
using namespace qelvish::core::testlang;

namespace {

RawTree parsed(std::string_view text) {
  return parse_tree(text);
}

// The id of the first node whose text is `text` and whose kind is `k`.
NodeId find(const RawTree& t, NodeKind k, std::string_view text) {
  IdDescendants w(t, t.root());
  for (NodeId n = w.next(); !n.is_null(); n = w.next())
    if (t.kind(n) == k && t.text(n).view() == text) return n;
  ADD_FAILURE() << "no node " << text;
  return NodeId::null();
}

}  // namespace

TEST(RawTree, EmptyRoot) {
  RawTree t = flat_tree({});
  EXPECT_EQ(t.text(t.root()), "");
  EXPECT_EQ(t.len(t.root()), 0u);
  EXPECT_EQ(t.leaf_at(t.root(), 0), t.root());
  EXPECT_TRUE(t.leaf_at(t.root(), 1).is_null());
}

TEST(RawTree, LeafAtBoundaries) {
  RawTree t = flat_tree({"", "a", "b"});  // ids: root 0, "" 1, a 2, b 3
  struct Case {
    uint64_t off;
    uint32_t want;
  } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 0xFFFFFFFFu}};
  for (auto c : cases) EXPECT_EQ(t.leaf_at(t.root(), c.off), NodeId{c.want}) << c.off;
}

TEST(RawTree, TextBorrowsForChainsAndOwnsForSeveralChildren) {
  RawTree t = parsed("f(a);");
  NodeId call = find(t, NodeKind::composite(Call), "f(a)");
  NodeId stmt = t.parent(call);
  NodeId args = t.last_child(call);
  // Stmt has Call and Semi: owned. A single-child chain returns the token's view.
  EXPECT_TRUE(t.text(stmt).is_owned());
  EXPECT_TRUE(t.text(call).is_owned());
  EXPECT_EQ(t.text(args), "(a)");
  RawTree chain = build_tree_from_events(lang(), make_shared_str("xy"), nullptr, [] {
    auto p = BuilderEvent::position();
    p.set_started(2);
    return std::vector{p, BuilderEvent::token(Id, 2), BuilderEvent::finish_node(Stmt, 0),
                       BuilderEvent::finish_node(Args, 0)};
  }());
  CowStr s = chain.text(NodeId{1});
  EXPECT_FALSE(s.is_owned());
  EXPECT_EQ(s.view().data(), chain.source()->data());
}

TEST(RawTree, RangeAndStaleLengths) {
  RawTree t = parsed("a+b; f(x);");
  NodeId x = find(t, NodeKind::token_of(Id), "x");
  EXPECT_EQ(t.range(x), (TextRange{7, 1}));
  NodeId args = t.parent(x);
  NodeId y = t.new_token(Id, "yy");
  t.insert_child(args, y, x);
  EXPECT_TRUE(t.modified());
  // Every ancestor is stale; the new token's parent chain fails.
  EXPECT_FATAL((void)t.len(args),
               fmt::format("raw_mode: length isn't calculated for {}", args.raw));
  EXPECT_FATAL((void)t.range(x), "assertion failed: has_len");
  EXPECT_FALSE(t.has_len(t.root()));
  EXPECT_EQ(t.compute_len(t.root()), 12u);
  EXPECT_EQ(t.range(x), (TextRange{9, 1}));
  EXPECT_EQ(t.range(y), (TextRange{7, 2}));
  EXPECT_EQ(*t.full_text(), "a+b; f(yyx);");
  // A stale parent makes range() fail even for a token.
  t.set_token_text(y, "z");
  EXPECT_FATAL((void)t.range(y), "assertion failed: has_len");
  EXPECT_EQ(t.len(y), 1u);
  EXPECT_EQ(t.text(y), "z");
}

TEST(RawTree, InvalidationStopsAtFirstStaleAncestor) {
  RawTree t = parsed("f(g(h(x)));");
  NodeId x = find(t, NodeKind::token_of(Id), "x");
  NodeId p = t.parent(x);
  t.insert_child(p, t.new_token(Id, "q"), NodeId::null());
  for (NodeId a = p; !a.is_null(); a = t.parent(a)) EXPECT_FALSE(t.has_len(a));
  // Give the root its length back by hand: a second insert under p stops at p.
  t.compute_len(t.root());
  t.insert_child(p, t.new_token(Id, "r"), NodeId::null());
  t.set_len_offset(t.root(), 99, 0);  // a stale chain below a cached root ...
  t.insert_child(p, t.new_token(Id, "s"), NodeId::null());
  EXPECT_EQ(t.len(t.root()), 99u);  // ... is not walked again: p was already stale
}

TEST(RawTree, DetachAndInsertMaintainLinks) {
  RawTree t = flat_tree({"a", "b", "c"});  // root 0, a 1, b 2, c 3
  const NodeId root = t.root(), a{1}, b{2}, c{3};
  const auto children = [&] {
    std::string s;
    for (NodeId n : IdChildren(t, root)) s += t.text(n).view();
    std::string back;
    for (NodeId n = t.last_child(root); !n.is_null(); n = t.prev_sibling(n))
      back.insert(0, t.text(n).view());
    EXPECT_EQ(s, back) << "prev links disagree";
    return s;
  };
  t.detach(a);
  EXPECT_EQ(children(), "bc");
  EXPECT_EQ(t.first_child(root), b);
  EXPECT_EQ(t.state(a), STATE_DETACHED);
  EXPECT_TRUE(t.parent(a).is_null());
  t.detach(c);
  EXPECT_EQ(children(), "b");
  EXPECT_EQ(t.last_child(root), b);
  t.insert_child(root, a, b);  // anchor = first child
  EXPECT_EQ(children(), "ab");
  t.insert_child(root, c, NodeId::null());
  EXPECT_EQ(children(), "abc");
  t.detach(a);
  t.detach(b);
  t.detach(c);
  EXPECT_TRUE(t.first_child(root).is_null());
  EXPECT_TRUE(t.last_child(root).is_null());
  t.insert_child(root, b, NodeId::null());
  EXPECT_EQ(t.first_child(root), b);
  EXPECT_EQ(t.last_child(root), b);
  EXPECT_FATAL(t.detach(root), "raw_model: there should be a parent");
  EXPECT_FATAL(t.detach(a), "raw_model: there should be a parent");
  EXPECT_FATAL(t.insert_child(b, a, NodeId::null()), "raw_model: comp spec expected");
  // Linking an attached node, or at an anchor of another parent, would corrupt the lists.
  EXPECT_FATAL(t.insert_child(root, b, NodeId::null()),
               "raw_model: node 2 should be detached first");
  NodeId other = t.alloc_node(false, Args);
  EXPECT_FATAL(t.insert_child(other, a, b), "raw_model: anchor 2 is not a child of 4");
  EXPECT_EQ(children(), "b");
}

// The previous-sibling and last-child links agree with the child lists after every edit: the
// tree keeps them only for the parents an edit touched, in pages of ids, and walks elsewhere.
TEST(RawTree, BackLinksFollowEveryEdit) {
  constexpr size_t kToks = 2500;  // ids across several pages of links
  std::vector<std::string> texts;
  for (size_t i = 0; i < kToks; ++i) texts.push_back(fmt::format("t{} ", i));
  RawTree t = flat_tree(std::vector<std::string_view>(texts.begin(), texts.end()));
  const NodeId root = t.root();
  const auto check = [&](std::string_view step) {
    for (uint32_t i = 0; i < t.node_count(); ++i) {
      const NodeId n{i};
      if (t.is_token(n) || (t.parent(n).is_null() && n != root)) continue;
      NodeId prev;
      for (NodeId c = t.first_child(n); !c.is_null(); c = t.next_sibling(c)) {
        ASSERT_EQ(t.prev_sibling(c), prev) << step << ": node " << c.raw;
        prev = c;
      }
      ASSERT_EQ(t.last_child(n), prev) << step << ": children of " << i;
    }
  };
  check("as built");
  // Composites that take tokens from far apart in the arena, and a parent never edited.
  const NodeId box = t.alloc_node(false, Args), inner = t.alloc_node(false, Args);
  t.insert_child(root, box, t.first_child(root));
  t.insert_child(box, inner, NodeId::null());
  check("composites linked");
  uint64_t seed = 7;
  const auto pick = [&seed](size_t n) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return size_t(seed >> 33) % n;
  };
  std::vector<NodeId> loose;
  for (int step = 0; step < 600; ++step) {
    std::vector<NodeId> kids;
    const NodeId parent = step % 3 == 0 ? box : step % 3 == 1 ? root : inner;
    for (NodeId c = t.first_child(parent); !c.is_null(); c = t.next_sibling(c))
      if (c != box && c != inner) kids.push_back(c);
    if (!loose.empty() && (kids.empty() || pick(2) == 0)) {
      const NodeId n = loose.back();
      loose.pop_back();
      t.insert_child(parent, n,
                     kids.empty() || pick(4) == 0 ? NodeId::null() : kids[pick(kids.size())]);
    } else if (!kids.empty()) {
      const NodeId n = kids[pick(kids.size())];
      t.detach(n);
      loose.push_back(n);
    }
    if (step % 50 == 0) check(fmt::format("step {}", step));
  }
  check("after the edits");
  // Copies append without a walk, into a parent whose links are kept and into a fresh one.
  const NodeId copy = t.clone_subtree(box);
  t.insert_child(root, copy, NodeId::null());
  RawTree dst = flat_tree({"x", "y"});
  dst.detach(dst.first_child(dst.root()));
  const NodeId moved = RawTree::copy_subtree_to(t, box, dst);
  dst.insert_child(dst.root(), moved, dst.first_child(dst.root()));
  check("after the copies");
  for (uint32_t i = 0; i < dst.node_count(); ++i) {
    const NodeId n{i};
    if (dst.is_token(n)) continue;
    NodeId prev;
    for (NodeId c = dst.first_child(n); !c.is_null(); c = dst.next_sibling(c)) {
      EXPECT_EQ(dst.prev_sibling(c), prev) << "copy: node " << c.raw;
      prev = c;
    }
    EXPECT_EQ(dst.last_child(n), prev) << "copy: children of " << i;
  }
}

// Edits by the sibling before the place keep every link right without indexing the parent: a
// long list whose reverse links were made by a walk (and go stale with the edit), the same list
// once an edit indexed it, and a parent that loses its last child and gets one again.
TEST(RawTree, EditsByTheSiblingBefore) {
  constexpr size_t kToks = 300;  // more than a reverse walk takes before it keeps links
  std::vector<std::string> texts;
  for (size_t i = 0; i < kToks; ++i) texts.push_back(fmt::format("t{} ", i));
  RawTree t = flat_tree(std::vector<std::string_view>(texts.begin(), texts.end()));
  const NodeId root = t.root();
  std::vector<NodeId> kids;
  const auto check = [&](std::string_view step) {
    kids.clear();
    for (NodeId c = t.first_child(root); !c.is_null(); c = t.next_sibling(c)) {
      ASSERT_EQ(t.prev_sibling(c), kids.empty() ? NodeId::null() : kids.back()) << step;
      kids.push_back(c);
    }
    ASSERT_EQ(t.last_child(root), kids.empty() ? NodeId::null() : kids.back()) << step;
  };
  check("as built");  // the reverse walks keep links of the whole list
  struct Edit {
    const char* name;
    bool insert;
    size_t at;  // the index of the child taken out, or of the sibling before the new one
  };
  const Edit edits[] = {
      {"first out", false, 0},    {"middle out", false, 150},          {"last out", false, 297},
      {"new first", true, kToks}, {"new after the middle", true, 100}, {"new last", true, 296},
  };
  for (const bool indexed : {false, true}) {
    if (indexed) t.insert_child(root, t.new_token(Id, "i "), NodeId::null());  // keeps links
    for (const Edit& e : edits) {
      check(e.name);
      const std::string step = fmt::format("{} (indexed: {})", e.name, indexed);
      if (e.insert) {
        const NodeId prev = e.at < kids.size() ? kids[e.at] : NodeId::null();
        t.insert_after(root, t.new_token(Id, "n "), prev);
      } else {
        t.detach_after(kids[e.at], e.at == 0 ? NodeId::null() : kids[e.at - 1]);
      }
      check(step);
    }
  }
  check("after the edits");
  // A wrong sibling before is a broken invariant of the caller.
  EXPECT_FATAL(t.detach_after(kids[5], kids[3]),
               fmt::format("raw_model: {} is not the sibling before {}", kids[3].raw, kids[5].raw));
  EXPECT_FATAL(
      t.detach_after(kids[5], NodeId::null()),
      fmt::format("raw_model: {} is not the sibling before {}", NodeId::null().raw, kids[5].raw));
  check("after the refusals");

  RawTree one = flat_tree({"a"});
  const NodeId only = one.first_child(one.root());
  for (int round = 0; round < 2; ++round) {
    one.detach_after(only, NodeId::null());
    EXPECT_TRUE(one.first_child(one.root()).is_null());
    EXPECT_TRUE(one.last_child(one.root()).is_null());
    one.insert_after(one.root(), only, NodeId::null());
    EXPECT_EQ(one.last_child(one.root()), only);
    EXPECT_TRUE(one.prev_sibling(only).is_null());
  }
  EXPECT_EQ(*one.full_text(), "a");
}

TEST(RawTree, DetachedSubtreeKeepsItsLengths) {
  RawTree t = parsed("f(ab); g;");
  NodeId call = find(t, NodeKind::composite(Call), "f(ab)");
  NodeId g = find(t, NodeKind::token_of(Id), "g");
  NodeId stmt = t.parent(call);
  t.detach(stmt);
  t.compute_len(t.root());
  EXPECT_EQ(t.len(call), 5u);
  EXPECT_EQ(t.range(g), (TextRange{1, 1}));  // " g;" now
  EXPECT_EQ(*t.full_text(), " g;");
  EXPECT_EQ(t.range(call).len, 5u);
}

TEST(RawTree, ModifiedRebuildsTextEvenWithoutTextChange) {
  RawTree t = parsed("a;");
  const SharedStr src = t.source();
  EXPECT_EQ(t.full_text(), src);
  t.set_kind(t.first_child(t.root()), Binary);
  EXPECT_FALSE(t.modified()) << "a kind change keeps the text";
  t.alloc_node(false, Stmt);
  EXPECT_TRUE(t.modified());
  SharedStr rebuilt = t.full_text();
  EXPECT_NE(rebuilt, src);
  EXPECT_EQ(*rebuilt, "a;");
  EXPECT_FATAL((void)t.len(NodeId{uint32_t(t.node_count() - 1)}),
               fmt::format("raw_mode: length isn't calculated for {}", t.node_count() - 1));
}

// A builder's tree copies record for record; the copy edits apart from it. An edited tree has
// no such copy.
TEST(RawTree, PristineCopy) {
  const RawTree t = parsed("a+b;c;(");
  std::optional<RawTree> c = t.pristine_copy();
  ASSERT_TRUE(c);
  ASSERT_EQ(c->node_count(), t.node_count());
  EXPECT_EQ(c->root(), t.root());
  EXPECT_EQ(c->errs(), t.errs());
  for (uint32_t i = 0; i < t.node_count(); ++i) {
    const NodeId id{i};
    EXPECT_EQ(c->kind(id), t.kind(id)) << i;
    EXPECT_EQ(c->parent(id), t.parent(id)) << i;
    EXPECT_EQ(c->text(id).view(), t.text(id).view()) << i;
  }
  c->set_token_text(find(*c, NodeKind::token_of(Id), "c"), "long");
  c->compute_len(c->root());
  EXPECT_EQ(*c->full_text(), "a+b;long;(");
  EXPECT_EQ(*t.full_text(), "a+b;c;(");
  EXPECT_FALSE(c->pristine_copy()) << "an edited text";

  RawTree grown = parsed("a;");
  grown.alloc_node(false, Stmt);
  EXPECT_FALSE(grown.pristine_copy()) << "an edited structure";
}

TEST(RawTree, TokenTextEdits) {
  RawTree t = parsed("ab;");
  NodeId ab = find(t, NodeKind::token_of(Id), "ab");
  t.set_token_text(ab, "x");
  t.set_token_text(ab, "long");
  EXPECT_EQ(t.ext_count(), 1u);
  EXPECT_EQ(t.text(ab), "long");
  EXPECT_EQ(t.len(ab), 4u);
  t.compute_len(t.root());
  EXPECT_EQ(*t.full_text(), "long;");
  EXPECT_FATAL(t.set_token_text(t.root(), "x"),
               "assertion failed: matches!(self.kind(id), NodeKind::Token(_))");
  EXPECT_FATAL(t.set_kind(ab, Stmt), "raw_model: can't change composite to token and vice versa");
  EXPECT_FATAL(t.set_len_offset(ab, 1, 0), "raw_model: comp spec expected");
  EXPECT_FATAL(t.set_token_span(t.root(), 0, 1, 0), "raw_model: token spec expected");
  EXPECT_FATAL(t.clear_modified(), "assertion failed: self.ext_strs.is_empty()");
  EXPECT_FATAL((void)t.entry(NodeId{999}),
               "raw_model: index out of bounds: the len is 4 but the index is 999");
}

// A layout reads a token's text while it sets the texts of thousands of others: the views it
// holds must stay valid as the edited texts grow in number, short ones (kept inside the string)
// included.
TEST(RawTree, TokenTextViewsSurviveOtherEdits) {
  RawTree t = parsed("ab;");
  const NodeId ab = find(t, NodeKind::token_of(Id), "ab");
  t.set_token_text(ab, "x");
  const std::string_view seen = t.token_text(ab);
  std::vector<NodeId> made;
  for (int i = 0; i < 5000; ++i) made.push_back(t.new_token(Id, std::to_string(i)));
  for (int i = 0; i < 5000; i += 7) t.set_token_text(made[std::size_t(i)], "y" + std::to_string(i));
  EXPECT_EQ(seen, "x");
  EXPECT_EQ(seen.data(), t.token_text(ab).data());
  EXPECT_EQ(t.token_text(made[14]), "y14");
  EXPECT_EQ(t.token_text(made[15]), "15");
  // Setting a text again, from a view of its own text, keeps it.
  t.set_token_text(made[15], t.token_text(made[15]));
  EXPECT_EQ(t.token_text(made[15]), "15");
}

// A constant text is viewed where it lies; texts set after it, shorter or longer, get room of
// their own and leave the constant as it was.
TEST(RawTree, StaticTokenTexts) {
  static constexpr std::string_view kConst = "\n\t\t";
  RawTree t = parsed("ab;");
  const NodeId ab = find(t, NodeKind::token_of(Id), "ab");
  t.set_token_text_static(ab, kConst);
  EXPECT_EQ(t.token_text(ab).data(), kConst.data());
  EXPECT_TRUE(t.modified());
  t.compute_len(t.root());
  EXPECT_EQ(*t.full_text(), "\n\t\t;");
  for (const std::string_view next : {"x", "", "longer text", "\n"}) {
    t.set_token_text(ab, next);
    EXPECT_EQ(t.token_text(ab), next);
    t.set_token_text_static(ab, kConst);
    EXPECT_EQ(t.token_text(ab), kConst);
  }
  EXPECT_EQ(kConst, "\n\t\t");
  EXPECT_EQ(t.ext_count(), 1u);
  EXPECT_FATAL(t.set_token_text_static(t.root(), kConst),
               "assertion failed: matches!(self.kind(id), NodeKind::Token(_))");
}

// Edited texts of every size, around the sizes of the blocks that hold them (the first block
// is small, a long text gets one of its own), each written in full and read back whole, and
// tokens enough to fill several chunks of their records; a text set again, longer or shorter.
TEST(RawTree, EditedTextsOfEverySize) {
  RawTree t = parsed("ab;");
  const size_t sizes[] = {0, 1, 255, 256, 257, 3790, 16384, 16385, 65536, 70000, 2, 600};
  std::vector<std::pair<NodeId, std::string>> made;
  for (const size_t n : sizes) {
    std::string text(n, char('a' + made.size() % 26));
    if (n > 0) text.back() = '$';
    made.emplace_back(t.new_token(Id, text), std::move(text));
  }
  for (int i = 0; i < 9000; ++i)
    made.emplace_back(t.new_token(Id, std::to_string(i)), std::to_string(i));
  const std::string_view first_long = t.token_text(made[6].first);
  t.set_token_text(made[1].first, std::string(5000, 'x'));
  made[1].second = std::string(5000, 'x');
  t.set_token_text(made[5].first, "short");
  made[5].second = "short";
  for (const auto& [id, text] : made) ASSERT_EQ(t.token_text(id), text) << id.raw;
  EXPECT_EQ(first_long, made[6].second);
  EXPECT_EQ(t.ext_count(), made.size());
}

TEST(RawTree, SetRoot) {
  RawTree t = parsed("a;");
  NodeId old = t.root();
  NodeId n = t.alloc_node(false, Root);
  t.insert_child(n, t.new_token(Id, "zz"), NodeId::null());
  t.set_root(n);
  EXPECT_EQ(t.state(old), STATE_DETACHED);
  EXPECT_EQ(t.state(n), STATE_ATTACHED);
  EXPECT_EQ(*t.full_text(), "zz");
  EXPECT_FATAL(t.set_root(find(t, NodeKind::token_of(Id), "zz")), "raw_model: comp spec expected");
}

TEST(RawTree, CloneAndCopySubtrees) {
  RawTree t = parsed("f(a b);");
  NodeId call = find(t, NodeKind::composite(Call), "f(a b)");
  const size_t before = t.node_count();
  NodeId copy = t.clone_subtree(call);
  EXPECT_EQ(t.node_count(), before + 8);  // Call, f, Args, (, a, Ws, b, )
  EXPECT_TRUE(t.parent(copy).is_null());
  EXPECT_EQ(t.kind(copy), NodeKind::composite(Call));
  EXPECT_FALSE(t.has_len(copy));
  EXPECT_EQ(t.compute_len(copy), 6u);
  EXPECT_EQ(t.text(copy), "f(a b)");
  NodeId ctok = t.first_child(copy);
  EXPECT_TRUE(t.has_ext_text(ctok)) << "cloned tokens hold their own text";
  EXPECT_EQ(t.entry(ctok).text_start(), TEXT_IN_EXT);
  // Copy into another tree, recording the id pairs.
  RawTree dst = parsed("x;");
  const std::string src_before = *t.full_text();
  absl::flat_hash_map<NodeId, NodeId> map;
  NodeId c2 = RawTree::copy_subtree_to_with_map(t, call, dst, map);
  EXPECT_EQ(map.size(), 8u);
  EXPECT_EQ(map.at(call), c2);
  EXPECT_EQ(dst.compute_len(c2), 6u);
  EXPECT_EQ(dst.text(c2), "f(a b)");
  EXPECT_EQ(*t.full_text(), src_before);
  NodeId where = dst.first_child(dst.root());
  dst.insert_child(where, c2, dst.first_child(where));
  dst.compute_len(dst.root());
  EXPECT_EQ(*dst.full_text(), "f(a b)x;");
  for (auto [s, c] : map) EXPECT_EQ(t.kind(s), dst.kind(c));
}
