// Navigation that every handle type (owning, borrowed, editable) must share.
#include <gtest/gtest.h>

#include <optional>

#include "core/core/tests/fatal_matchers.hpp"
#include "core/core/tests/layers.hpp"

using namespace qelvish::core;
using namespace qelvish::core::testlang;

// Empty fixture that exists only to carry the handle type: each typed test below is compiled and
// run once per type in Layers.
template <typename N>
class Nav : public ::testing::Test {};
using Layers = ::testing::Types<RawNode, RawRef, StNode>;
TYPED_TEST_SUITE(Nav, Layers);

namespace {
template <typename N>
std::vector<std::string> texts(const std::vector<N>& ns) {
  std::vector<std::string> out;
  for (const auto& n : ns) out.push_back(n.text_string());
  return out;
}
}  // namespace

// Shared trees answer repeated asks at one position from a per-thread memo: the answer must stay
// the asked tree's, also for trees with the same node ids and for a tree made after another was
// dropped.
TEST(NavShared, TokensAtOffsetAnswersForTheTreeAsked) {
  using V = std::vector<std::string>;
  // The trees are chosen to disagree at offset 1: here it is the border between two tokens, while
  // in b it lies inside "xy". Alternating the questions would expose an answer kept from the other
  // tree.
  const RawNode a = root_node<RawNode>(flat_tree({"a", "+", "b"}));
  std::optional<RawNode> b = root_node<RawNode>(flat_tree({"xy", "z"}));
  EXPECT_EQ(texts(a.tokens_at_offset(1)), (V{"a", "+"}));
  EXPECT_EQ(texts(b->tokens_at_offset(1)), V{"xy"});
  EXPECT_EQ(texts(a.tokens_at_offset(1)), (V{"a", "+"}));
  EXPECT_EQ(texts(b->tokens_at_offset(1)), V{"xy"});
  // Releasing b first means the next tree may be allocated at the same address, where a memo keyed
  // on the address alone could still answer "xy".
  b.reset();
  const RawNode c = root_node<RawNode>(flat_tree({"q", "r"}));
  EXPECT_EQ(texts(c.tokens_at_offset(1)), (V{"q", "r"}));
  EXPECT_EQ(texts(c.tokens_at_offset(1)), (V{"q", "r"}));
}

TYPED_TEST(Nav, TokensAtOffset) {
  using N = TypeParam;
  N root = root_node<N>(flat_tree({"a", "+", "b"}));
  using V = std::vector<std::string>;
  EXPECT_EQ(texts(root.tokens_at_offset(0)), V{"a"});
  // On a border both neighbours are returned, the left one first. At offset 0 and at the end of
  // the text there is only one token to return.
  EXPECT_EQ(texts(root.tokens_at_offset(1)), (V{"a", "+"}));
  EXPECT_EQ(texts(root.tokens_at_offset(2)), (V{"+", "b"}));
  EXPECT_EQ(texts(root.tokens_at_offset(3)), V{"b"});
  // Offset 3 is the end of the text and still valid; 4 lies beyond it and gives an empty result,
  // not an error.
  EXPECT_TRUE(root.tokens_at_offset(4).empty());

  N empty = root_node<N>(flat_tree({}));
  auto at0 = empty.tokens_at_offset(0);
  // Without tokens the root has no children, so it counts as the leaf and is returned itself.
  ASSERT_EQ(at0.size(), 1u);
  EXPECT_EQ(at0[0], empty);

  // Offsets count from the node's own start.
  N tree = root_node<N>(parse_tree("x; f(ab);"));
  N call = find_node(tree, NodeKind::composite(Call), "f(ab)");
  // The call starts at byte 3 of the text, and "ab" covers 2 to 4 within it. Offset 3 is thus
  // inside that token and offset 2 on its left border.
  EXPECT_EQ(texts(call.tokens_at_offset(3)), (V{"ab"}));
  EXPECT_EQ(texts(call.tokens_at_offset(2)), (V{"(", "ab"}));
  EXPECT_EQ(texts(call.tokens_at_offset(5)), (V{")", ";"}))
      << "the next leaf may lie outside the node";
}

TYPED_TEST(Nav, DescendantsStayInTheSubtree) {
  using N = TypeParam;
  N root = root_node<N>(parse_tree("f(a b); g;"));
  std::vector<uint32_t> ids;
  for (N n : root.descendants()) ids.push_back(n.id().raw);
  // An exact count catches a walk that stops early as well as one that visits a node twice.
  ASSERT_EQ(ids.size(), 15u);  // Root Stmt Call f Args ( a Ws b ) ; Ws Stmt g ;
  for (uint32_t i = 0; i < ids.size(); ++i)
    EXPECT_EQ(ids[i], i) << "pre-order is id order in a built tree";

  // The walk must end at its starting node. Following the sibling link of a would leak the
  // whitespace and b into the result.
  N a = find_node(root, NodeKind::token_of(Id), "a");
  EXPECT_EQ(a.descendants().collect(), std::vector<N>{a}) << "a token with following siblings";
  N args = *a.parent();
  std::vector<std::string> in_args;
  for (N n : args.descendants()) in_args.push_back(n.text_string());
  EXPECT_EQ(in_args, (std::vector<std::string>{"(a b)", "(", "a", " ", "b", ")"}));
}

TYPED_TEST(Nav, LeavesRootAndAncestors) {
  using N = TypeParam;
  N root = root_node<N>(parse_tree("f(); x;"));
  EXPECT_EQ(root.root(), root);
  N f = find_node(root, NodeKind::token_of(Id), "f");
  EXPECT_EQ(f.root(), root);
  std::vector<uint8_t> kinds;
  // The chain begins with the node itself and ends with the root.
  for (N n : f.ancestors()) kinds.push_back(n.kind().kind);
  EXPECT_EQ(kinds, (std::vector<uint8_t>{Id, Call, Stmt, Root}));

  N last = root.last_leaf();
  EXPECT_EQ(last.text_string(), ";");
  EXPECT_FALSE(last.next_leaf().has_value());
  EXPECT_FALSE(root.first_leaf().prev_leaf().has_value());
  EXPECT_EQ(root.first_leaf(), f);
  EXPECT_EQ(f.next_leaf()->text_string(), "(");
  // From the last leaf of one statement into the next statement.
  N semi = *find_node(root, NodeKind::composite(Stmt), "f();").last_child();
  // The semicolon is the last child of its statement, so the step has to climb out of Stmt to
  // reach the whitespace between the statements.
  EXPECT_EQ(semi.next_leaf()->text_string(), " ");
  EXPECT_EQ(semi.next_leaf()->next_leaf()->text_string(), "x");
  EXPECT_EQ(semi.next_leaf()->next_leaf()->prev_leaf(), semi.next_leaf());
}

TYPED_TEST(Nav, EmptyCompositeIsALeaf) {
  using N = TypeParam;
  auto pos = BuilderEvent::position();
  // One started node at event index 1, which the finish_node below closes by that index.
  pos.set_started(1);
  // a, then an empty Args, then b
  RawTree t = build_tree_from_events(
      lang(), make_shared_str("ab"), nullptr,
      std::vector{BuilderEvent::token(Id, 1), pos, BuilderEvent::finish_node(Args, 1),
                  BuilderEvent::token(Id, 1)});
  N root = root_node<N>(std::move(t));
  N a = *root.first_child();
  // Leaf steps must stop at a node without children even when it is empty. Skipping it would lead
  // straight from a to b.
  N args = *a.next_leaf();
  EXPECT_TRUE(args.is_composite(Args));
  EXPECT_FALSE(args.first_child().has_value());
  EXPECT_EQ(args.first_leaf(), args);
  EXPECT_EQ(args.descendants().collect(), std::vector<N>{args});
  EXPECT_EQ(args.next_leaf()->text_string(), "b");
}

TYPED_TEST(Nav, TokenChildrenAndGrandchildren) {
  using N = TypeParam;
  N root = root_node<N>(parse_tree("f(a + b c);"));
  N args = *find_node(root, NodeKind::composite(Call), "f(a + b c)").last_child();
  // Args children: ( Binary Ws c ) -- Id tokens directly below Args: just c.
  auto ids = N(args).into_id_tokens();
  // The Ids a and b sit one level deeper, in Binary, so they are passed over.
  auto first = ids.next();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->text_string(), "c");
  EXPECT_FALSE(ids.next().has_value());
  EXPECT_EQ(ids.kind(), NO_TOK) << "an ended iteration stores the no-token kind";
  EXPECT_FALSE(ids.next().has_value());

  std::vector<std::string> gc;
  // Only Binary has children of its own. The tokens directly below Args contribute nothing, so
  // neither the parentheses nor c appear.
  for (N n : N(args).into_grandchildren()) gc.push_back(n.text_string());
  EXPECT_EQ(gc, (std::vector<std::string>{"a", " ", "+", " ", "b"}));
  // The two spaces inside Binary are not direct children, which leaves the one before c.
  EXPECT_EQ(texts(args.token_children(Ws).collect()), (std::vector<std::string>{" "}));
}

TYPED_TEST(Nav, IfAttachedAndIdentity) {
  using N = TypeParam;
  N root = root_node<N>(parse_tree("a;"));
  EXPECT_FALSE(attached<N>(root, NodeId::null()).has_value());
  // Ids are Root 0, Stmt 1, a 2 and the semicolon 3.
  auto again = attached<N>(root, NodeId{2});
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->text_string(), "a");
  EXPECT_EQ(*again, find_node(root, NodeKind::token_of(Id), "a"));
  N other = root_node<N>(parse_tree("a;"));
  EXPECT_NE(*attached<N>(other, NodeId{2}), *again) << "same id in another tree";
  // A null id gives no handle, but an id beyond the four stored nodes is a broken invariant.
  EXPECT_THROW((void)attached<N>(root, NodeId{50}), FatalError);
}

TYPED_TEST(Nav, DebugDump) {
  using N = TypeParam;
  N root = root_node<N>(flat_tree({"x"}));
  EXPECT_EQ(root.dump(), "Root:0\n  'Id':1 text=\"x\"\n");
  N tree = root_node<N>(parse_tree("a; // \"q\"\n"));
  // Two spaces of indentation per level. Only tokens show their text, with quotes and newlines
  // escaped so that each node stays on one line.
  EXPECT_EQ(tree.dump(),
            "Root:0\n"
            "  Stmt:1\n"
            "    'Id':2 text=\"a\"\n"
            "    'Semi':3 text=\";\"\n"
            "  'Ws':4 text=\" \"\n"
            "  'Comment':5 text=\"// \\\"q\\\"\"\n"
            "  'Ws':6 text=\"\\n\"\n");
}

TEST(RawNodeLayer, RootOfDetachedNodeIsTopOfItsSubtree) {
  RawTree t = parse_tree("f(a);");
  // Ids are Root 0, Stmt 1, Call 2, f 3, Args 4, "(" 5 and a 6.
  NodeId call{2};
  ASSERT_EQ(t.kind(call), NodeKind::composite(Call));
  t.detach(call);
  // The detached call took four bytes of text with it, so the lengths are recomputed from the root
  // before the tree is shared as const.
  t.compute_len(t.root());
  SharedTree st = share_tree(std::move(t));
  RawNode a = *RawNode::if_attached(st, NodeId{6});
  EXPECT_EQ(a.text_string(), "a");
  // The climb stops at the detached call, because it no longer has a parent.
  EXPECT_EQ(a.root().id(), call);
  EXPECT_TRUE(RawNode::if_attached(st, call).has_value()) << "detached nodes still give handles";
}

TEST(RawNodeLayer, HandlesKeepTheTreeAlive) {
  std::optional<RawNode> tok;
  std::weak_ptr<const RawTree> weak;
  {
    SharedTree t = share_tree(parse_tree("abc;"));
    weak = t;
    // The handle is the only owner left after this block, since t goes out of scope and a weak
    // pointer does not count.
    tok = RawNode::root_of(t)->first_leaf();
  }
  EXPECT_FALSE(weak.expired());
  EXPECT_EQ(tok->text_string(), "abc");
  tok.reset();
  EXPECT_TRUE(weak.expired());
}

// A borrowed handle is copied as plain bytes and keeps nothing alive; results that outlive
// the walk become owning handles.
TEST(RawRefLayer, BorrowsAndBecomesOwningForResults) {
  std::weak_ptr<const RawTree> weak;
  std::optional<RawNode> kept;
  {
    SharedTree t = share_tree(parse_tree("f(a); g;"));
    weak = t;
    // Baseline for the checks below. It is taken after the weak pointer, which adds nothing to the
    // count.
    const long uses = t.use_count();
    RawRef root = *RawRef::root_of(*t);
    std::optional<RawRef> a;
    for (RawRef n : root.descendants())
      if (n.text_string() == "a") a = n;
    ASSERT_TRUE(a);
    EXPECT_EQ(t.use_count(), uses) << "a walk of borrowed handles takes no reference";
    kept = a->to_owned();
    // Exactly one new owner: the borrowed handles still hold none.
    EXPECT_EQ(t.use_count(), uses + 1);
    EXPECT_EQ(RawRef(*kept), *a) << "borrowing an owning handle gives the same node";
    EXPECT_EQ(to_owned(*a), *kept);
  }
  EXPECT_FALSE(weak.expired()) << "the owning result keeps its tree";
  EXPECT_EQ(kept->text_string(), "a");
  // Moving to the parent after the block also shows that the whole tree survived, not just the one
  // node.
  EXPECT_EQ(kept->parent()->kind(), NodeKind::composite(Args));
  kept.reset();
  EXPECT_TRUE(weak.expired());
}

TEST(RawRefLayer, OnlySharedTreesGiveOwningHandles) {
  RawTree plain = parse_tree("a;");
  RawRef r = *RawRef::root_of(plain);
  EXPECT_EQ(r.first_leaf().text_string(), "a");
  // This tree is a local variable without a shared owner, so there is no ownership that a handle
  // could join.
  EXPECT_FATAL((void)r.to_owned(), "raw_ref: the tree of a borrowed node is not shared");
  // A tree moved into a shared owner knows it from then on.
  SharedTree shared = share_tree(std::move(plain));
  // A new handle is taken because r still refers to plain, whose content has been moved away.
  EXPECT_EQ(RawRef::root_of(*shared)->to_owned(), *RawNode::root_of(shared));
}
