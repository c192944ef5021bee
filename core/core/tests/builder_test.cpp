/*
 * Drives the tree builder through whole parses, through hand-placed markers and through raw event
 * lists, and checks the resulting trees node by node. In the marker tests, mark gives a position,
 * start opens a node there, advance takes a token, and finish or drop uses up the marker. These
 * calls leave an event list, which build_raw turns into a tree once the input is consumed. Later
 * tests break that order on purpose and compare the exact message of the broken invariant.
 */
#include <gtest/gtest.h>

#include "core/core/builder/ast_builder.hpp"
#include "core/core/tests/fatal_matchers.hpp"
#include "core/core/tests/test_lang.hpp"

using namespace qelvish::core;
using namespace qelvish::core::testlang;

namespace {

// Every node's id is larger than its parent's and pre-order ids increase.
void expect_document_order(const RawTree& t) {
  IdDescendants walk(t, t.root());
  NodeId prev;
  size_t seen = 0;
  for (NodeId n = walk.next(); !n.is_null(); n = walk.next()) {
    if (!prev.is_null()) {
      EXPECT_LT(prev.raw, n.raw);
    }
    prev = n;
    ++seen;
  }
  // Strictly growing ids rule out visiting a node twice, so an equal count also shows that no
  // stored node is unreachable from the root.
  EXPECT_EQ(seen, t.node_count());
}

// Every composite's cached length is the sum of its children, offsets agree.
void expect_lengths_consistent(const RawTree& t) {
  IdDescendants walk(t, t.root());
  for (NodeId n = walk.next(); !n.is_null(); n = walk.next()) {
    if (t.is_token(n)) continue;
    // The sum of the earlier children's lengths is where the next child must begin, because
    // offsets are relative to the parent. A composite without children must therefore have length
    // 0.
    uint32_t sum = 0;
    for (NodeId c : IdChildren(t, n)) {
      EXPECT_EQ(t.offset(c), sum);
      sum += t.len(c);
    }
    EXPECT_EQ(t.len(n), sum);
  }
}

}  // namespace

TEST(Builder, PrintsBackByteForByte) {
  const std::string_view inputs[] = {
      "",
      "   \n// only trivia\n",
      "a;",
      "f(a b(c)) + g ; // tail\n",
      "  x+y+z;\n\n// c\nf();",
      "?? ) ;; é",       // errors and non-ASCII
      "f(a + (b) ; g(",  // unbalanced
  };
  for (std::string_view in : inputs) {
    SharedTree t = parse(in);
    EXPECT_EQ(*t->full_text(), in);
    // The handles are compared without dereferencing them, so equal text in a second string would
    // not be enough.
    EXPECT_EQ(t->full_text(), t->source()) << "unedited tree hands out its source";
    EXPECT_EQ(std::move(t->text(t->root())).into_string(), in);
    EXPECT_FALSE(t->modified());
    EXPECT_EQ(t->ext_count(), 0u);
    EXPECT_EQ(t->len(t->root()), in.size());
    EXPECT_EQ(t->free_count(), 0u);
    expect_document_order(*t);
    expect_lengths_consistent(*t);
  }
}

TEST(Builder, EmptyInputIsARootAlone) {
  SharedTree t = parse("");
  EXPECT_EQ(t->node_count(), 1u);
  EXPECT_EQ(t->root(), NodeId{0});
  EXPECT_EQ(t->len(NodeId{0}), 0u);
  EXPECT_TRUE(t->errs().empty());
}

TEST(Builder, OnlyTriviaBecomesRootChildren) {
  SharedTree t = parse("  // c\n ");
  std::vector<NodeKind> kinds;
  for (NodeId c : IdChildren(*t, t->root())) kinds.push_back(t->kind(c));
  // The comment token stops before its newline, so the newline and the space after it form one Ws
  // token.
  EXPECT_EQ(kinds, (std::vector{NodeKind::token_of(Ws), NodeKind::token_of(Comment),
                                NodeKind::token_of(Ws)}));
}

TEST(Builder, SinglePositionTokenFinish) {
  Builder b = make_builder("x");
  Marker h = b.start(b.mark());
  b.advance();
  b.finish(std::move(h), Stmt);
  RawTree t = std::move(b).build_raw(nullptr);
  // The test starts only one node; the build supplies the root. Pre-order numbering gives 0 to the
  // root, 1 to Stmt and 2 to the token.
  ASSERT_EQ(t.node_count(), 3u);
  EXPECT_EQ(t.root(), NodeId{0});
  EXPECT_EQ(t.kind(NodeId{1}), NodeKind::composite(Stmt));
  EXPECT_EQ(t.kind(NodeId{2}), NodeKind::token_of(Id));
  EXPECT_EQ(t.parent(NodeId{2}), NodeId{1});
  EXPECT_EQ(t.offset(NodeId{1}), 0u);
  EXPECT_EQ(t.len(NodeId{1}), 1u);
}

TEST(Builder, EmptyNodeAtItsPlace) {
  Builder b = make_builder("a b");
  b.advance();
  Marker h = b.start(b.mark());
  b.finish(std::move(h), Args);
  b.advance();
  RawTree t = std::move(b).build_raw(nullptr);
  // Root: a, Ws, Args (empty), b -- the mark skipped the whitespace first.
  std::vector<NodeKind> kinds;
  for (NodeId c : IdChildren(t, t.root())) kinds.push_back(t.kind(c));
  EXPECT_EQ(kinds, (std::vector{NodeKind::token_of(Id), NodeKind::token_of(Ws),
                                NodeKind::composite(Args), NodeKind::token_of(Id)}));
  // Ids run root 0, a 1, Ws 2, Args 3.
  NodeId args{3};
  EXPECT_EQ(t.len(args), 0u);
  // The empty node still has a place: one byte of a plus one byte of whitespace puts it at 2.
  EXPECT_EQ(t.range(args), (TextRange{2, 0}));
}

TEST(Builder, TriviaAfterNodesEndingAtOneTokenGoOutside) {
  // Stmt( Binary( Call(...) ) ) all end at ")"; the comment after it lands in
  // the root, after the outermost of them, before the Semi... here Stmt
  // consumes ";" so the trivia lands inside Stmt after Binary.
  SharedTree t = parse("f(a)+g(b) // c\n;");
  RawNode root = *RawNode::root_of(t);
  RawNode stmt = *root.first_child();
  ASSERT_TRUE(stmt.is_composite(Stmt));
  std::vector<std::string> kids;
  for (RawNode c : stmt.children())
    kids.push_back(
        std::string(c.kind().is_token() ? tok_name(c.kind().kind) : node_name(c.kind().kind)));
  EXPECT_EQ(kids, (std::vector<std::string>{"Binary", "Ws", "Comment", "Ws", "Semi"}));
  // Binary and its last Call end at the same ")". Neither text may contain the space and comment
  // that follow, or the trivia was attached too deep.
  RawNode bin = *stmt.first_child();
  EXPECT_EQ(bin.text_string(), "f(a)+g(b)");
  EXPECT_EQ(bin.last_child()->text_string(), "g(b)");
}

TEST(Builder, TriviaBetweenTokensGoToInnermostOpenNode) {
  SharedTree t = parse("f( a );");
  RawNode root = *RawNode::root_of(t);
  // The path is Root, Stmt, Call, Args.
  RawNode args = *root.first_child()->first_child()->last_child();
  ASSERT_TRUE(args.is_composite(Args));
  EXPECT_EQ(args.text_string(), "( a )");
  std::vector<uint8_t> kinds;
  for (RawNode c : args.children()) kinds.push_back(c.kind().kind);
  // Args is already open at the first space and not yet closed at the second, so both become its
  // direct children.
  EXPECT_EQ(kinds, (std::vector<uint8_t>{LParen, Ws, Id, Ws, RParen}));
}

TEST(Builder, ErrorsGetTheOffsetReached) {
  Builder b = make_builder("a  b");
  b.advance();  // a, then the whitespace is skipped
  b.push_error(BuilderEvent::parse_error(7));
  b.advance();
  b.push_error(BuilderEvent::unexpected_token(Semi));
  // At the end of input expect returns false and records an error of its own, the third one in the
  // list below.
  EXPECT_FALSE(b.expect(Semi));
  RawTree t = std::move(b).build_raw(nullptr);
  // In "a  b" the trivia covers 1 to 3 and b ends at 4, which gives the offsets 3 and 4. The list
  // keeps the order in which the errors were pushed.
  EXPECT_EQ(t.errs(), (std::vector<SyntaxError>{
                          {SyntaxError::ParseError, 7, 3},  // after the trivia: start of b
                          {SyntaxError::UnexpectedTokenError, Semi, 4},
                          {SyntaxError::TokenExpectedError, Semi, 4},
                      }));
  // Errors can also be collected without building a tree: the offset is the sum of the token
  // lengths before the error, here 3.
  EXPECT_EQ(
      collect_syntax_errors(std::vector{BuilderEvent::token(Id, 3), BuilderEvent::parse_error(2)}),
      (std::vector<SyntaxError>{{SyntaxError::ParseError, 2, 3}}));
}

TEST(Builder, WrappingAnOlderMarkerNests) {
  SharedTree t = parse("a+b+c;");
  RawNode stmt = *RawNode::root_of(t)->first_child();
  RawNode outer = *stmt.first_child();
  ASSERT_TRUE(outer.is_composite(Binary));
  RawNode inner = *outer.first_child();
  ASSERT_TRUE(inner.is_composite(Binary));
  EXPECT_EQ(inner.text_string(), "a+b");
  EXPECT_EQ(outer.text_string(), "a+b+c");
  // The outer node ends last, at c, but it is the parent, so pre-order numbering gives it the
  // smaller id.
  EXPECT_LT(outer.id().raw, inner.id().raw);
}

TEST(Builder, DropMarkerLowersStartedAndKeepsTokens) {
  Builder b = make_builder("a b");
  uint32_t m = b.mark();
  Marker outer = b.start(m);
  Marker inner = b.start(m);
  b.advance();
  b.drop(std::move(inner));
  // Two starts gave the ids 0 and 1. Dropping one lowers started from 2 to 1, while next_id stays
  // at 2, so the id of a dropped marker is not handed out again.
  EXPECT_EQ(b.events()[m].started(), 1);
  EXPECT_EQ(b.events()[m].next_id(), 2);
  b.advance();
  b.finish(std::move(outer), Stmt);
  RawTree t = std::move(b).build_raw(nullptr);
  NodeId stmt = t.first_child(t.root());
  EXPECT_EQ(t.kind(stmt), NodeKind::composite(Stmt));
  EXPECT_EQ(std::move(t.text(stmt)).into_string(), "a b");
  EXPECT_EQ(t.node_count(), 5u);  // root, Stmt, a, Ws, b

  // A dropped marker with nothing else started opens no node at all.
  Builder b2 = make_builder("a");
  // The position event stays in the list with nothing started, and the build must skip it: only
  // the root and the token remain.
  Marker h = b2.start(b2.mark());
  b2.drop(std::move(h));
  b2.advance();
  RawTree t2 = std::move(b2).build_raw(nullptr);
  EXPECT_EQ(t2.node_count(), 2u);
}

// A position that wraps more nodes than 16-bit counters hold: 70,000 starts at one
// marker, one of them dropped after the counters moved to the wide table.
TEST(Builder, OnePositionStartsMoreThanSixteenBitsOfNodes) {
  // The count must exceed 65,535, the largest value a 16-bit counter holds.
  constexpr uint32_t n = 70000;
  Builder b = make_builder("a");
  const uint32_t m = b.mark();
  std::vector<Marker> markers;
  markers.reserve(n);
  for (uint32_t i = 0; i < n; ++i) markers.push_back(b.start(m));
  EXPECT_EQ(markers.back().id(), n - 1);
  b.advance();
  // This marker has id 35,000. It is dropped before any finish, so the loop below has to skip it.
  b.drop(std::move(markers[n / 2]));
  // Markers of one position are finished in the order they were started, so the node started last
  // becomes the outermost. Running this loop backwards would fail the closing check.
  for (uint32_t i = 0; i < n; ++i)
    if (i != n / 2) b.finish(std::move(markers[i]), Stmt);
  // Only the single overflowing position needs a wide entry, and its count already reflects the
  // drop.
  ASSERT_EQ(b.wide_counters().size(), 1u);
  EXPECT_EQ(b.wide_counters()[0].started, n - 1);
  RawTree t = std::move(b).build_raw(nullptr);
  EXPECT_EQ(t.node_count(), size_t{n} + 1);  // root, n - 1 Stmt nodes, the token
  EXPECT_EQ(*t.full_text(), "a");

  // The closing order is still checked on wide counters.
  Builder b2 = make_builder("a");
  const uint32_t m2 = b2.mark();
  std::vector<Marker> more;
  // 65,536 starts give the ids 0 to 0xFFFF, and the count is one more than 16 bits can hold.
  for (uint32_t i = 0; i < 0x10000; ++i) more.push_back(b2.start(m2));
  b2.advance();
  // Finishing the last id first leaves no valid place for id 0, which should have closed earlier
  // as an inner node.
  b2.finish(std::move(more.back()), Stmt);
  EXPECT_FATAL(b2.finish(std::move(more.front()), Stmt), "builder: closing ids should decrease");
  // Markers that are still open must be consumed before they are destroyed. The two skipped ids
  // were already moved into finish.
  for (auto& h : more)
    if (h.id() != 0 && h.id() != 0xFFFF) b2.drop(std::move(h));
}

TEST(Builder, CheckpointRestoreBacksUp) {
  Builder b = make_builder("a b c");
  b.state() = 5;
  // Taken before the mark, while the event list is still empty, which is why restore must bring
  // the list back to size 0.
  auto cp = b.checkpoint();
  uint32_t m = b.mark();
  Marker h = b.start(m);
  b.advance();
  b.advance();
  b.state() = 9;
  // The marker has to be consumed even though restore is about to discard its events, because
  // destroying an open one is a broken invariant.
  b.drop(std::move(h));
  b.restore(cp);
  EXPECT_EQ(b.state(), 5u);
  EXPECT_EQ(b.events().size(), 0u);
  EXPECT_EQ(b.current_text(), "a");
  // The lexer runs one token ahead: a is the current token, and the input already stands on the
  // space behind it.
  EXPECT_EQ(b.lexer().input.cur, " ");
  // Parsing on from the restored state proves that it is usable. The expression takes a, and the
  // two advances take b and c; a further advance would fail at the end, and an unread token would
  // fail the build.
  Parser{b}.expr();
  b.advance();
  b.advance();
  RawTree t = std::move(b).build_raw(nullptr);
  EXPECT_EQ(*t.full_text(), "a b c");
}

TEST(Builder, TriviaStartAndCurrentText) {
  Builder b = make_builder("ab  // x\n cd");
  EXPECT_EQ(b.trivia_start(), 0u);
  b.advance();
  EXPECT_EQ(b.trivia_start(), 2u);
  // ab ends at 2. Two spaces, the four-byte comment, the newline and one space then bring the next
  // token to 10.
  EXPECT_EQ(b.current_start(), 10u);
  EXPECT_EQ(b.current_text(), "cd");
  b.advance();
  // With no token left, trivia_start is the length of the text and there is no current text.
  EXPECT_EQ(b.trivia_start(), 12u);
  EXPECT_EQ(b.current_text(), std::nullopt);
}

TEST(Builder, PlainBindingWithoutCheckpoints) {
  SharedStr s = make_shared_str("x ;");
  AstBuilder<PlainBinding> b(s, Lexer(*s));
  // Confirms at compile time that this binding lacks checkpoints, so the calls below show that
  // plain building does not depend on them.
  static_assert(!HasLexerCheckpoints<PlainBinding>);
  Marker h = b.start(b.mark());
  b.advance();
  // The result is not tested here, but a ";" left unread would make build_raw fail.
  b.expect(Semi);
  b.finish(std::move(h), Stmt);
  RawTree t = std::move(b).build_raw(nullptr);
  EXPECT_EQ(*t.full_text(), "x ;");
}

TEST(Builder, MisuseIsABrokenInvariant) {
  {
    Builder b = make_builder("a");
    uint32_t m = b.mark();
    Marker first = b.start(m);
    Marker second = b.start(m);
    b.advance();
    // The second marker wraps the first, so closing it first makes the next finish invalid.
    b.finish(std::move(second), Stmt);
    EXPECT_FATAL(b.finish(std::move(first), Stmt), "builder: closing ids should decrease");
  }
  {
    Builder b = make_builder("a");
    b.advance();
    EXPECT_FATAL(b.advance(), "builder: advance on eof");
    // No mark was taken before the advance, so event 0 is the token and not a position to start
    // from.
    EXPECT_FATAL(b.start(0), "builder: start: position expected but was Token");
  }
  {
    Builder b = make_builder("a");
    EXPECT_FATAL((void)std::move(b).build_raw(nullptr),
                 "ast_builder: before building the input should be consumed");
  }
  {
    Builder b = make_builder("a");
    uint32_t m = b.mark();
    // mark alone starts nothing, so the marker with id 0 refers to a node that was never opened.
    EXPECT_FATAL(drop_marker(b.events_mut(), Marker(m, 0)), "builder: should be a marker to drop");
    b.advance();
    // Event 0 is the position and event 1 the token, so this marker points at the wrong sort of
    // event.
    EXPECT_FATAL(drop_marker(b.events_mut(), Marker(1, 0)),
                 "builder: drop: position expected but was Token");
    // A position recorded behind the insertion point.
    b.events_mut().push_back(BuilderEvent::position());
    EXPECT_FATAL(b.finish(Marker(2, 0), Stmt), "builder: finish should be after marker");
  }
  // The block ends with the marker neither finished nor dropped. The error leaves through its
  // destructor, which C++ permits only if that destructor is declared noexcept(false).
  EXPECT_FATAL({ Marker m(0, 0); }, "Marker should have been consumed");
}

TEST(Builder, BuildChecksEventsAgainstText) {
  SharedStr s = make_shared_str("abc");
  // The tokens cover 2 of 3 bytes, hence "<"; the next case covers 4 of 3, hence ">". The flag in
  // the message reads true here, without an error event, and false there, with one.
  EXPECT_FATAL(
      (void)build_tree_from_events(lang(), s, nullptr, std::vector{BuilderEvent::token(Id, 2)}),
      "builder: offset doesn't match length: < errs = true");
  EXPECT_FATAL((void)build_tree_from_events(
                   lang(), s, nullptr,
                   std::vector{BuilderEvent::token(Id, 4), BuilderEvent::parse_error(1)}),
               "builder: offset doesn't match length: > errs = false");
  auto pos = BuilderEvent::position();
  pos.set_started(1);
  // The second argument of finish_node is the index of the position event it closes. That is 0
  // here, so 5 does not match.
  EXPECT_FATAL((void)build_tree_from_events(lang(), s, nullptr,
                                            std::vector{pos, BuilderEvent::token(Id, 3),
                                                        BuilderEvent::finish_node(Stmt, 5)}),
               "builder: build_raw: start idx mistmatch");
  // With the correct index 0 the build gets past the index check and fails on the kind instead.
  EXPECT_FATAL((void)build_tree_from_events(lang(), s, nullptr,
                                            std::vector{pos, BuilderEvent::token(Id, 3),
                                                        BuilderEvent::finish_node(NODE_COUNT, 0)}),
               "raw_model: can't change composite to token and vice versa");
}
