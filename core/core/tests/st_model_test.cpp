/*
 * Checks edits made through StNode handles, which share one mutable model, against the text,
 * offsets and lengths that must result. Most tests parse a short text, pick nodes by kind and
 * text, edit through them and read ranges with no explicit recompute, so the reads themselves have
 * to bring stale lengths up to date. The last tests cover the borrow rules, which refuse a write
 * during a read, and the counting by which handles keep their model alive.
 */
#include <gtest/gtest.h>

#include "core/core/tests/fatal_matchers.hpp"
#include "core/core/tests/layers.hpp"

using namespace qelvish::core;
using namespace qelvish::core::testlang;

namespace st_model_tests {
namespace {
// The StModel here is a temporary. The returned node holds its own count on the model, so the tree
// outlives this statement and tests reach it through root.model().
StNode st_root(std::string_view text) {
  return *StModel(parse_tree(text)).root();
}
StNode find(const StNode& root, NodeKind k, std::string_view text) {
  return find_node(root, k, text);
}
}  // namespace

TEST(StModel, EditsAndRangesAfterEdits) {
  StNode root = st_root("f(a); g;");
  StNode a = find(root, NodeKind::token_of(Id), "a");
  StNode g = find(root, NodeKind::token_of(Id), "g");
  const StModel& m = root.model();
  EXPECT_FALSE(m.modified());

  // insert_after the last child makes it the last child.
  StNode args = *a.parent();
  StNode close = *args.last_child();
  StNode extra = m.new_token(Id, "zz");
  close.insert_after(extra);
  EXPECT_EQ(*args.last_child(), extra);
  EXPECT_TRUE(m.modified());
  // "f(a)" ends at 4, so the new text takes bytes 4 and 5 and g moves from 6 to 8.
  EXPECT_EQ(extra.range(), (TextRange{4, 2}));
  EXPECT_EQ(g.range(), (TextRange{8, 1}));
  EXPECT_EQ(*m.full_text(), "f(a)zz; g;");

  // Text changes move following ranges and the parent length.
  a.set_token_text("abc");
  EXPECT_EQ(a.text(), "abc");
  EXPECT_EQ(a.len(), 3u);
  // "(", "abc", ")" and the "zz" put after it make 1 + 3 + 1 + 2 = 7, and g moves on by the two
  // added bytes, from 8 to 10.
  EXPECT_EQ(args.len(), 7u);
  EXPECT_EQ(g.offset(), 10u);

  // replace_with, insert_before, prepend into a childless composite.
  StNode b = m.new_token(Id, "b");
  a.replace_with(b);
  EXPECT_FALSE(a.parent().has_value());
  EXPECT_EQ(a.text(), "abc") << "a detached node keeps its text";
  StNode c = m.new_token(Id, "c");
  b.insert_before(c);
  EXPECT_EQ(args.text(), "(cb)zz");
  // alloc_node yields a bare id with no parent and no children; pairing it with the model makes a
  // handle, so the prepend below has to set both the first and the last child.
  StNode empty = StNode(m, m.write([](RawTree& t) { return t.alloc_node(false, Args); }));
  StNode only = m.new_token(Id, "o");
  empty.prepend_child(only);
  EXPECT_EQ(*empty.first_child(), only);
  EXPECT_EQ(*empty.last_child(), only);
  EXPECT_EQ(empty.len(), 1u);

  // insert_all_after / insert_pair_after keep the order.
  StNode p = m.new_token(Plus, "+"), q = m.new_token(Id, "q"), r = m.new_token(Semi, ";");
  std::vector<StNode> seq{p, q};
  g.insert_all_after(seq);
  // An empty span must change nothing; the full text below would show it if it did.
  g.insert_all_after(std::span<const StNode>());
  q.insert_pair_after({r, m.new_token(Ws, " ")});
  EXPECT_EQ(*m.full_text(), "f(cb)zz; g+q; ;");
  EXPECT_EQ(r.range(), (TextRange{12, 1}));
  // tokens_at_offset recomputes stale lengths first.
  q.set_token_text("qq");
  // q now covers bytes 11 and 12, so 13 is the border between q and r and both are returned, the
  // left one first. With the old length of q, 13 would be the border between r and the space.
  auto at = root.tokens_at_offset(13);
  ASSERT_EQ(at.size(), 2u);
  EXPECT_EQ(at[0].text(), "qq");
  EXPECT_EQ(at[1], r);
}

TEST(StModel, DetachAndOffsetsOfDetachedSubtrees) {
  StNode root = st_root("x; f(ab);");
  StNode call = find(root, NodeKind::composite(Call), "f(ab)");
  StNode ab = find(root, NodeKind::token_of(Id), "ab");
  EXPECT_EQ(ab.offset(), 5u);
  StNode stmt = *call.parent();
  stmt.detach();
  // stmt began at 3 and ab lies 2 bytes into it, after "f(", hence still 3 + 2.
  EXPECT_EQ(ab.offset(), 5u) << "the detached top keeps the offset of its last place";
  EXPECT_EQ(ab.root(), stmt);
  // The space before f is not part of stmt, so it stays behind and root keeps 3 bytes.
  EXPECT_EQ(*root.model().full_text(), "x; ");
  EXPECT_EQ(root.len(), 3u);
  EXPECT_FATAL(stmt.detach(), "raw_model: there should be a parent");
  EXPECT_FATAL(root.insert_after(root.model().new_token(Id, "y")),
               "st_model: insert_after on a node without a parent");
  EXPECT_FATAL(root.insert_before(root.model().new_token(Id, "y")),
               "st_model: insert_before on a node without a parent");
}

TEST(StModel, KindChangesKeepTheModifiedFlag) {
  StNode root = st_root("a+b;");
  StNode bin = find(root, NodeKind::composite(Binary), "a+b");
  bin.set_kind(Call);
  EXPECT_FALSE(root.model().modified());
  EXPECT_TRUE(bin.is_composite(Call));
  // The first child is the token "a". Kinds may change among composites or among tokens, but not
  // across, and only tokens take a text.
  EXPECT_FATAL(bin.first_child()->set_kind(Stmt),
               "raw_model: can't change composite to token and vice versa");
  EXPECT_FATAL(bin.set_token_text("x"),
               "assertion failed: matches!(self.kind(id), NodeKind::Token(_))");
}

TEST(StModel, CloneCopyAndImport) {
  StNode root = st_root("f(a b);");
  StNode call = find(root, NodeKind::composite(Call), "f(a b)");
  StNode copy = call.clone_subtree();
  EXPECT_FALSE(copy.parent().has_value());
  EXPECT_EQ(copy.text(), "f(a b)");
  EXPECT_EQ(copy.len(), 6u);
  // The first child of root is the statement, so the copy lands after its ";".
  root.first_child()->append_child(copy);
  EXPECT_EQ(*root.model().full_text(), "f(a b);f(a b)");

  StNode other = st_root("x;");
  StNode moved = call.copy_into(other.model());
  EXPECT_EQ(moved.model(), other.model());
  other.append_child(moved);
  EXPECT_EQ(*other.model().full_text(), "x;f(a b)");
  EXPECT_EQ(*root.model().full_text(), "f(a b);f(a b)") << "the source is unchanged";
  EXPECT_FATAL((void)call.copy_into(root.model()), "st_model: copy_into the node's own model");

  SharedTree shared = share_tree(parse_tree("k(z);"));
  // Ids run from the top down in this parsed tree: Root 0, Stmt 1, Call 2.
  StNode imported = other.model().import(*shared, NodeId{2});
  EXPECT_EQ(imported.text(), "k(z)");
  // Importing from the model's own tree conflicts with the caller's borrow.
  EXPECT_FATAL(
      other.model().read([&](const RawTree& t) { return other.model().import(t, NodeId{1}); }),
      "st_model: already borrowed");
}

TEST(StModel, BorrowsAndCounts) {
  StModel m(parse_tree("a;"));
  EXPECT_EQ(m.strong_count(), 1u);
  {
    StNode r = *m.root();
    std::vector<StNode> all = r.descendants().collect();
    // One count for m, one for r and one for each collected handle.
    EXPECT_EQ(m.strong_count(), 2u + all.size());
  }
  EXPECT_EQ(m.strong_count(), 1u);
  EXPECT_FATAL(m.write([&](RawTree&) { return m.root(); }), "st_model: already mutably borrowed");
  // len() needs the exclusive borrow, as it may have to compute stale lengths, so it fails inside
  // a read even on an unedited tree. text() below gets by with a shared one.
  EXPECT_FATAL(m.read([&](const RawTree&) { return m.root()->len(); }),
               "st_model: already borrowed");
  // A failure inside an operation releases its borrow.
  EXPECT_EQ(m.root()->text(), "a;");
  // Nested shared borrows are fine.
  EXPECT_EQ(m.read([&](const RawTree&) { return m.root()->text(); }), "a;");
}

TEST(StModel, HandlesKeepTheModelAlive) {
  std::optional<StNode> tok;
  {
    StModel m(parse_tree("abc;"));
    tok = m.root()->first_leaf();
  }
  // m is gone by now, so this handle holds the only count.
  EXPECT_EQ(tok->text(), "abc");
  EXPECT_EQ(tok->model().strong_count(), 1u);
}

}  // namespace st_model_tests
