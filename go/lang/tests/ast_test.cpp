#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/core/tests/fatal_matchers.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/tests/view_fixture.hpp"

namespace qelvish::go_lang {
namespace {

using core::RawNode;
using core::StNode;
using testing::find;
using testing::find_token;
using testing::parse_root;
using testing::text_of;

// Holds no state; N only selects the handle type. Each typed test runs once for every type in
// Layers, so a view has to give the same answers over owning, borrowed and editable handles.
template <typename N>
class AstTest : public ::testing::Test {};
using Layers = ::testing::Types<RawNode, core::RawRef, StNode>;
TYPED_TEST_SUITE(AstTest, Layers);

// ---- casts and sum types ----

TYPED_TEST(AstTest, CastsFollowTheKindTables) {
  using N = TypeParam;
  N root = parse_root<N>(
      "package p\nvar a = *x + ^y + !z + m[k]\nvar t map[int]T\nfunc f() { i++; j-- }\n");
  auto id = find<IdExpr>(root, "x");
  ASSERT_TRUE(id);
  const N& x = id->node();
  // A bare name can be an expression or a type, so it casts to both sums. TypeExpr still refuses
  // it, whereas the map type further down, which is purely a type, is accepted.
  EXPECT_TRUE(NamedType<N>::can_cast(x));
  EXPECT_FALSE(TypeExpr<N>::can_cast(x));
  EXPECT_EQ(Expr<N>::cast_ref(x)->kind(), ExprVariant::Id);
  EXPECT_EQ(Type<N>::cast_ref(x)->kind(), TypeVariant::NamedType);

  // The operator decides how a unary expression reads as a type: `*x` is a pointer type, `^y`
  // casts but has the undetermined variant UndType, and `!z` does not cast at all.
  auto star = find<UnaryExpr>(root, "*x");
  ASSERT_TRUE(star);
  EXPECT_EQ(Expr<N>::cast_ref(star->node())->kind(), ExprVariant::Unary);
  EXPECT_EQ(Type<N>::cast_ref(star->node())->kind(), TypeVariant::PtrType);
  auto bitcomp = find<UnaryExpr>(root, "^y");
  EXPECT_EQ(Type<N>::cast_ref(bitcomp->node())->kind(), TypeVariant::UndType);
  auto not_ = find<UnaryExpr>(root, "!z");
  EXPECT_FALSE(Type<N>::can_cast(not_->node()));

  auto map = find<MapType>(root);
  ASSERT_TRUE(map);
  // A type in expression position is not lost: the Expr sum wraps it in its Type variant, from
  // which the TypeExpr can be taken out again.
  auto as_expr = Expr<N>::cast_ref(map->node());
  EXPECT_EQ(as_expr->kind(), ExprVariant::Type);
  EXPECT_TRUE(as_expr->template is<TypeExpr<N>>());
  EXPECT_EQ(Type<N>::cast_ref(map->node())->kind(), TypeVariant::MapType);

  auto inc = find<IncDecStmt>(root, "i++");
  auto dec = find<IncDecStmt>(root, "j--");
  ASSERT_TRUE(inc && dec);
  EXPECT_EQ(Stmt<N>::cast_ref(inc->node())->kind(), StmtVariant::IncDecStmt);
  EXPECT_EQ(Stmt<N>::cast_ref(dec->node())->kind(), StmtVariant::IncDecStmt);

  // The sums overlap here as well: a var declaration is both a statement and a declaration, while
  // a function declaration is only the latter.
  auto var = find<VarDecl>(root);
  EXPECT_EQ(Stmt<N>::cast_ref(var->node())->kind(), StmtVariant::VarDecl);
  EXPECT_EQ(Decl<N>::cast_ref(var->node())->kind(), DeclVariant::VarDecl);
  auto fn = find<FnDecl>(root);
  EXPECT_FALSE(Stmt<N>::can_cast(fn->node()));
  EXPECT_EQ(Decl<N>::cast_ref(fn->node())->kind(), DeclVariant::FnDecl);
  auto pack = find<PackDecl>(root);
  EXPECT_EQ(Decl<N>::cast_ref(pack->node())->kind(), DeclVariant::PackDecl);

  EXPECT_TRUE(FileRoot<N>::can_cast(root));
  EXPECT_FALSE(Expr<N>::can_cast(root));
  EXPECT_FALSE(Stmt<N>::can_cast(root));
}

// can_cast and cast refuse quietly, whereas from_node ends in a fatal error naming the target. In
// the messages a token kind stands in quotes, as in 'Id', and a composite kind without them, as in
// PackDecl.
TYPED_TEST(AstTest, TokensCastToNothingAndFromNodeNamesTheKind) {
  using N = TypeParam;
  N root = parse_root<N>("package p\nfunc f() {}\n");
  auto id = find_token(root, GoTokenKind::Id, "f");
  ASSERT_TRUE(id);
  EXPECT_FALSE(IdExpr<N>::can_cast(*id));
  EXPECT_FALSE(Expr<N>::can_cast(*id));
  EXPECT_FALSE(Decl<N>::cast(*id));
  EXPECT_FATAL(IdExpr<N>::from_node(*id), "Can't cast to IdExpr (was 'Id')");
  auto semi = find_token(root, GoTokenKind::Semicolon);
  EXPECT_FATAL(FileRoot<N>::from_node(*semi), "Can't cast to FileRoot (was 'Semicolon')");
  auto pack = find<PackDecl>(root);
  EXPECT_FATAL(FileRoot<N>::from_node(pack->node()), "Can't cast to FileRoot (was PackDecl)");
  auto fn = find<FnDecl>(root);
  EXPECT_FATAL(Stmt<N>::from_node(fn->node()), "Can't cast to Stmt");
  EXPECT_FATAL(Type<N>::from_node(fn->node()), "Can't cast to Type");
  EXPECT_FATAL(IntfcElem<N>::from_node(fn->node()), "Can't cast to IntfcElem");
  EXPECT_FATAL(IncDecStmt<N>::from_node(fn->node()), "Can't cast to IncDecStmt (was FnDecl)");
  EXPECT_EQ(Decl<N>::from_node(fn->node()).variant_name(), "FnDecl");
}

TEST(AstCast, SharesAreCountedLikeTheSpecSays) {
  RawNode root = parse_root<RawNode>("package p\n");
  // Counts are compared with earlier readings rather than fixed numbers, so the test does not
  // depend on how many shares parsing itself leaves behind.
  const auto count = [&] { return root.shared_tree().use_count(); };
  const long base = count();
  auto pack = find<PackDecl>(root);
  ASSERT_TRUE(pack);
  const long with_pack = count();
  // A failed cast_ref must not leave a share behind, while the successful one below adds exactly
  // one.
  EXPECT_FALSE(IdExpr<RawNode>::cast_ref(pack->node()));
  EXPECT_EQ(count(), with_pack);
  auto ref = PackDecl<RawNode>::cast_ref(pack->node());
  EXPECT_EQ(count(), with_pack + 1);
  ref.reset();
  RawNode copy = pack->node();
  EXPECT_EQ(count(), with_pack + 1);
  // Casting by move consumes its argument even when the kind does not match, so the share held by
  // `copy` is given up here.
  EXPECT_FALSE(IdExpr<RawNode>::cast(std::move(copy)));
  EXPECT_EQ(count(), with_pack);
  pack.reset();
  EXPECT_EQ(count(), base);
  // A view adds no data of its own to the handle it wraps.
  static_assert(sizeof(IfStmt<RawNode>) == sizeof(RawNode));
}

// A walk over borrowed handles takes no reference; the views it keeps become owning ones.
TEST(AstCast, BorrowedWalksKeepOwnedResults) {
  // Declared outside the inner block so that they outlive `root`; from then on they alone keep the
  // tree alive.
  std::optional<Expr<RawNode>> kept_expr;
  std::optional<IfStmt<RawNode>> kept_if;
  std::weak_ptr<const core::RawTree> weak;
  {
    RawNode root = parse_root<RawNode>("package p\nfunc f() { if a < b { g(a + 1) } }\n");
    // A weak pointer watches the tree's lifetime without adding to the count being measured.
    weak = root.shared_tree();
    const long base = root.shared_tree().use_count();
    auto bin = find<BinExpr>(core::RawRef(root), "a + 1");
    auto cond = find<IfStmt>(core::RawRef(root));
    ASSERT_TRUE(bin && cond);
    auto e = Expr<core::RawRef>::cast_ref(bin->node());
    ASSERT_TRUE(e);
    EXPECT_EQ(text_of(cond->cond()), "a < b");
    EXPECT_EQ(root.shared_tree().use_count(), base) << "the walk took no reference";
    // Borrowed views hold no share and would dangle once `root` is gone, so what must last is
    // converted to owning views first.
    kept_expr = to_owned(*e);
    kept_if = to_owned(*cond);
    EXPECT_EQ(kept_expr->kind(), e->kind());
    EXPECT_EQ(borrow(*kept_if), *cond);
  }
  EXPECT_FALSE(weak.expired());
  EXPECT_EQ(kept_expr->get_if<BinExpr<RawNode>>()->op(), BinOp::Plus);
  EXPECT_EQ(text_of(kept_if->cond()), "a < b");
  // The tree has to go away with the last owning view, which shows that no hidden share remains.
  kept_expr.reset();
  kept_if.reset();
  EXPECT_TRUE(weak.expired());
  static_assert(sizeof(IfStmt<core::RawRef>) == sizeof(core::RawRef));
  // Trivial copying proves that passing a borrowed view around does no reference counting.
  static_assert(std::is_trivially_copyable_v<IfStmt<core::RawRef>>);
}

TYPED_TEST(AstTest, NodesWithoutSumType) {
  using N = TypeParam;
  N root = parse_root<N>("package p\nvar a = T{k: v}\nfunc (r T) m() {}\n");
  // These are helper nodes that only occur inside other constructs: a key-value pair, an
  // expression list and a receiver. None of the four sums may claim them.
  for (auto n : {find<KeyedElement>(root)->node(), find<ExprList>(root)->node(),
                 find<MethodReceiver>(root)->node()}) {
    EXPECT_FALSE(Expr<N>::can_cast(n));
    EXPECT_FALSE(Stmt<N>::can_cast(n));
    EXPECT_FALSE(Decl<N>::can_cast(n));
    EXPECT_FALSE(Type<N>::can_cast(n));
  }
}

// ---- child accessors ----

TYPED_TEST(AstTest, ChildAccessors) {
  using N = TypeParam;
  N root = parse_root<N>(
      "package p\nfunc f() {\n\tx := a + b\n\tch <- v\n\tvar arr [n]T\n\tvar m map[K]V\n\tg(1, "
      "2)\n}\n"
      "func h() int { return 0 }\n");
  auto bin = find<BinExpr>(root, "a + b");
  ASSERT_TRUE(bin);
  // The index starts at 0 and counts only children that cast to Expr, so the operator and
  // whitespace are skipped: 1 is `b`, and 2 is past the end.
  EXPECT_EQ(text_of(child_nth<Expr>(bin->node(), 1)), "b");
  EXPECT_FALSE(child_nth<Expr>(bin->node(), 2));
  EXPECT_EQ(text_of(bin->lhs()), "a");

  // child never returns a grandchild: the assignment's expressions sit in ExprLists.
  auto assign = find<AssignStmt>(root);
  EXPECT_FALSE(child<Expr>(assign->node()));
  EXPECT_EQ(children<ExprList>(assign->node()).size(), 2u);

  auto send = find<SendStmt>(root);
  EXPECT_EQ(text_of(send->chan()), "ch");
  EXPECT_EQ(text_of(send->value()), "v");
  // A token kind that does not occur among the children gives no result rather than an error.
  EXPECT_FALSE(expr_after_token(assign->node(), GoTokenKind::ChanDir));

  auto arr = find<ArrayType>(root);
  // The length `n` is a bare name and so also casts to a type. That is why it is found as the type
  // after the bracket, while elem_ty has to return `T`.
  EXPECT_EQ(text_of(ty_after_token(arr->node(), GoTokenKind::LeftSquare)), "n");
  EXPECT_EQ(text_of(arr->elem_ty()), "T");
  EXPECT_EQ(text_of(arr->len_expr()), "n");
  auto map = find<MapType>(root);
  EXPECT_EQ(text_of(map->key_ty()), "K");
  EXPECT_EQ(text_of(map->elem_ty()), "V");

  auto call = find<AppExpr>(root);
  // The req_ accessors are for children that must exist: index 1 is the second argument, and index
  // 2 is a fatal error where child_nth would return nothing.
  EXPECT_EQ(req_nth_child(call->node(), 1).node().text_string(), "2");
  EXPECT_FATAL(req_nth_child(call->node(), 2), "missing value");
  EXPECT_FATAL_PREFIX(req_child<BlockStmt>(call->node()), "missing value");

  auto sign = find<FuncSign>(root, "() int");
  ASSERT_TRUE(sign);
  // A single result without parentheses is a type, not a parameter list, so exactly one of the two
  // accessors answers.
  EXPECT_FALSE(sign->result_params());
  EXPECT_EQ(text_of(sign->result_ty()), "int");

  // A token has no children, so asking one for a child gives empty results and no failure.
  auto id = find_token(root, GoTokenKind::Id, "f");
  EXPECT_FALSE(child<Expr>(*id));
  EXPECT_TRUE(children<Expr>(*id).empty());
  EXPECT_FALSE(child_token(*id, GoTokenKind::Id));
  auto fn = find<FnDecl>(root);
  EXPECT_EQ(std::string_view(*child_token_text(fn->node())), "f");
}

TEST(AstChildren, ExprBeforeTokenIsTheNearest) {
  // A hand-built node: IdExpr IdExpr <- IdExpr.
  StNode root = parse_root<StNode>("package p\nvar a = x\n");
  const core::StModel& m = root.model();
  // The list keeps its parsed content, and the nodes below are appended behind it. Two expressions
  // are put directly before the arrow, so a search that took the first one instead of the nearest
  // would fail.
  StNode holder = find<ExprList>(root)->node();
  auto mk_id = [&](std::string_view t) {
    // Builds a composite around an Id token, because a bare token would not cast to an expression.
    // Allocation and insertion happen within one write to the tree.
    StNode e = m.write([&](core::RawTree& tr) {
      core::NodeId n = tr.alloc_node(false, raw(GoNodeKind::IdExpr));
      tr.insert_child(n, tr.new_token(raw(GoTokenKind::Id), t), core::NodeId::null());
      return StNode(m, n);
    });
    return e;
  };
  holder.append_child(mk_id("first"));
  holder.append_child(mk_id("second"));
  holder.append_child(m.new_token(raw(GoTokenKind::ChanDir), "<-"));
  holder.append_child(mk_id("third"));
  EXPECT_EQ(text_of(expr_before_token(holder, GoTokenKind::ChanDir)), "second");
  EXPECT_EQ(text_of(expr_after_token(holder, GoTokenKind::ChanDir)), "third");
}

TEST(AstChildren, TokenTextFollowsEdits) {
  StNode root = parse_root<StNode>("package p\nfunc f() {}\n");
  auto fn = find<FnDecl>(root);
  child_token(fn->node(), GoTokenKind::Id)->set_token_text("g");
  // The copy made here stays "g" after the second edit, while a new call returns "h": the text is
  // read from the tree each time, not remembered from an earlier call.
  std::string before = *child_token_text(fn->node());
  EXPECT_EQ(before, "g");
  child_token(fn->node(), GoTokenKind::Id)->set_token_text("h");
  EXPECT_EQ(before, "g");
  EXPECT_EQ(*child_token_text(fn->node()), "h");
}

// ---- statement accessors ----

struct IfCase {
  std::string src, init, cond, then_block, else_block;
};

// A lone header statement is the condition if it is an expression, as in `x > 0`, but the init if
// it is not, as in `v := f()`. With two statements the first is the init even when both are calls.
TYPED_TEST(AstTest, IfStmtHeaders) {
  using N = TypeParam;
  const std::vector<IfCase> cases = {
      {"if x > 0 {}", "<none>", "x > 0", "{}", "<none>"},
      {"if v := f(); v != nil {}", "v := f()", "v != nil", "{}", "<none>"},
      {"if v := f() {}", "v := f()", "<none>", "{}", "<none>"},
      {"if f(); g() {}", "f()", "g()", "{}", "<none>"},
      {"if a {} else { b() }", "<none>", "a", "{}", "{ b() }"},
      {"if a {} else if b {}", "<none>", "a", "{}", "<none>"},
  };
  for (const auto& c : cases) {
    N root = parse_root<N>("package p\nfunc f() {\n" + c.src + "\n}\n");
    auto s = find<IfStmt>(root);
    ASSERT_TRUE(s) << c.src;
    EXPECT_EQ(text_of(s->init()), c.init) << c.src;
    EXPECT_EQ(text_of(s->cond()), c.cond) << c.src;
    EXPECT_EQ(text_of(s->then_block()), c.then_block) << c.src;
    EXPECT_EQ(text_of(s->else_block()), c.else_block) << c.src;
  }
  // An else branch is either a block or another if. The table expects no else_block for the
  // chained form, and else_if has to find it instead.
  N root = parse_root<N>("package p\nfunc f() { if a {} else if b {} }\n");
  EXPECT_EQ(text_of(find<IfStmt>(root)->else_if()), "if b {}");
}

struct ForCase {
  // cond is the middle clause as a statement, cond_expr the same clause as an expression. They
  // differ for `for ; x = 1; {}`, where the clause exists but is not an expression.
  std::string src, init, cond, post, cond_expr;
};

// Empty clauses must not shift later ones: in `for ; ; i++ {}` the only statement is still the
// post clause. Range loops have none of the three clauses.
TYPED_TEST(AstTest, ForStmtClauses) {
  using N = TypeParam;
  const std::vector<ForCase> cases = {
      {"for {}", "<none>", "<none>", "<none>", "<none>"},
      {"for x < n {}", "<none>", "x < n", "<none>", "x < n"},
      {"for i := 0; i < n; i++ {}", "i := 0", "i < n", "i++", "i < n"},
      {"for ; ; i++ {}", "<none>", "<none>", "i++", "<none>"},
      {"for i := 0; ; i++ {}", "i := 0", "<none>", "i++", "<none>"},
      {"for i := 0; ; {}", "i := 0", "<none>", "<none>", "<none>"},
      {"for ; ok; {}", "<none>", "ok", "<none>", "ok"},
      {"for k, v := range m {}", "<none>", "<none>", "<none>", "<none>"},
      {"for range ch {}", "<none>", "<none>", "<none>", "<none>"},
      {"for ; x = 1; {}", "<none>", "x = 1", "<none>", "<none>"},
  };
  for (const auto& c : cases) {
    N root = parse_root<N>("package p\nfunc f() {\n" + c.src + "\n}\n");
    auto s = find<ForStmt>(root);
    ASSERT_TRUE(s) << c.src;
    // The clauses are read both as a bundle and through the single accessors, and the two ways
    // must agree.
    ForClauses<N> cl = s->clauses();
    EXPECT_EQ(text_of(cl.init), c.init) << c.src;
    EXPECT_EQ(text_of(cl.cond), c.cond) << c.src;
    EXPECT_EQ(text_of(cl.post), c.post) << c.src;
    EXPECT_EQ(text_of(s->cond()), c.cond_expr) << c.src;
    EXPECT_EQ(text_of(s->init()), c.init) << c.src;
    EXPECT_EQ(text_of(s->post()), c.post) << c.src;
  }
}

struct SwitchCase {
  // tag is the statement being switched on, rhs_expr the right side when that statement is an
  // assignment, and guard the name bound by a type switch.
  std::string src, init, tag, rhs_expr, guard;
};

// The semicolon decides the role: `x := f();` is the init and leaves no tag, while `v := y.(type)`
// without one is the tag. A type switch that binds no name has neither a right side nor a guard,
// and of several names the first is reported.
TYPED_TEST(AstTest, SwitchStmtHeaders) {
  using N = TypeParam;
  const std::vector<SwitchCase> cases = {
      {"switch {}", "<none>", "<none>", "<none>", "<none>"},
      {"switch x {}", "<none>", "x", "<none>", "<none>"},
      {"switch x := f(); x {}", "x := f()", "x", "<none>", "<none>"},
      {"switch v := y.(type) {}", "<none>", "v := y.(type)", "y.(type)", "v"},
      {"switch y.(type) {}", "<none>", "y.(type)", "<none>", "<none>"},
      {"switch x := f(); {}", "x := f()", "<none>", "<none>", "<none>"},
      {"switch ; x {}", "<none>", "x", "<none>", "<none>"},
      {"switch x := f(); v := x.(type) {}", "x := f()", "v := x.(type)", "x.(type)", "v"},
      {"switch a, b := y.(type) {}", "<none>", "a, b := y.(type)", "y.(type)", "a"},
  };
  for (const auto& c : cases) {
    N root = parse_root<N>("package p\nfunc f() {\n" + c.src + "\n}\n");
    auto s = find<SwitchStmt>(root);
    ASSERT_TRUE(s) << c.src;
    EXPECT_EQ(text_of(s->init()), c.init) << c.src;
    EXPECT_EQ(text_of(s->tag_stmt()), c.tag) << c.src;
    EXPECT_EQ(text_of(assign_rhs_expr(*s)), c.rhs_expr) << c.src;
    EXPECT_EQ(s->ty_switch_guard().value_or("<none>"), c.guard) << c.src;
  }
}

TYPED_TEST(AstTest, AssignmentAccessors) {
  using N = TypeParam;
  N root = parse_root<N>(
      "package p\nfunc f() {\n\ta, b = b, a\n\tx := 1\n\tx <<= 2\n\ty &^= 3\n\tfor k, v := range m "
      "{}\n\ta.b = 1\n}\n");
  auto swap = find<AssignStmt>(root, "a, b = b, a");
  EXPECT_EQ(text_of(swap->lhs()), "a, b");
  EXPECT_EQ(text_of(swap->rhs()), "b, a");
  EXPECT_EQ(swap->op(), AssignOp::Assign);
  auto decl = find<AssignStmt>(root, "x := 1");
  EXPECT_EQ(decl->op(), AssignOp::VarDclAssign);
  EXPECT_TRUE(decl->is_short_var_decl());
  EXPECT_EQ(find<AssignStmt>(root, "x <<= 2")->op(), AssignOp::LShiftAssign);
  EXPECT_EQ(find<AssignStmt>(root, "y &^= 3")->op(), AssignOp::BitAndNotAssign);
  EXPECT_FALSE(find<AssignStmt>(root, "y &^= 3")->is_short_var_decl());
  // Reading the operator of a node that is no assignment gives None; setting one on such a node is
  // fatal, as AssignSetOp shows.
  EXPECT_EQ(assign_op(find<BlockStmt>(root)->node()), AssignOp::None);

  // Only a whole operand on the left counts. In `a.b = 1` the selector is on the left side, but
  // the `a` inside it is not. In a range clause the key counts and the ranged value does not.
  EXPECT_TRUE(is_assign_lhs(find<IdExpr>(swap->node(), "a")->node()));
  auto one = find<IntLitExpr>(decl->node());
  EXPECT_FALSE(is_assign_lhs(one->node()));
  auto range = find<RangeClauseStmt>(root);
  EXPECT_TRUE(is_assign_lhs(find<IdExpr>(range->node(), "k")->node()));
  EXPECT_FALSE(is_assign_lhs(find<IdExpr>(range->node(), "m")->node()));
  EXPECT_TRUE(range->is_short_var_decl());
  EXPECT_EQ(text_of(range->range_expr()), "m");
  auto sel = find<AssignStmt>(root, "a.b = 1");
  EXPECT_TRUE(is_assign_lhs(find<SelExpr>(sel->node())->node()));
  EXPECT_FALSE(is_assign_lhs(find<IdExpr>(sel->node(), "a")->node()));

  auto x = find<IdExpr>(decl->node(), "x");
  // The search climbs from the token inside `x` up to its declaration. The swap is also an
  // assignment around a name, but its operator is `=`, so it gives no result.
  EXPECT_EQ(text_of(short_var_decl_of(*find_token(x->node(), GoTokenKind::Id))), "x := 1");
  EXPECT_FALSE(short_var_decl_of(find<IdExpr>(swap->node(), "a")->node()));
}

TEST(AstEdit, AssignSetOp) {
  StNode root = parse_root<StNode>("package p\nfunc f() {\n\tx = x + 1\n\ty := 1\n}\n");
  // Only the operator token is exchanged. The operands stay as they are, so `x = x + 1` turns into
  // `x += x + 1`; rewriting the right side is up to the caller.
  find<AssignStmt>(root, "x = x + 1")->set_op(AssignOp::PlusAssign);
  find<AssignStmt>(root, "y := 1")->set_op(AssignOp::Assign);
  EXPECT_EQ(*root.model().full_text(), "package p\nfunc f() {\n\tx += x + 1\n\ty = 1\n}\n");
  EXPECT_FATAL(
      AssignStmt<StNode>::unchecked(find<BlockStmt>(root)->node()).set_op(AssignOp::Assign),
      "missing value");
}

// ---- declaration, type and expression accessors ----

TYPED_TEST(AstTest, ImportSpecPathAndAlias) {
  using N = TypeParam;
  // The sources cover each way to write a path and a name. Paths come back decoded, so `\x2f`
  // yields a slash and the last entry equals a/b. A dot import reports no alias text, which is why
  // add_import looks for the dot token separately.
  N root = parse_root<N>(
      "package p\nimport (\n\t\"fmt\"\n\tm \"a/b\"\n\t. \"dot\"\n\t_ "
      "\"blank\"\n\t`raw/path`\n\t\"a\\x2fb\"\n)\n");
  std::vector<std::pair<std::string, std::string>> got;
  for (auto& spec : find<ImportDecl>(root)->specs())
    got.emplace_back(spec.path().value_or("<none>"), spec.alias_text().value_or("<none>"));
  std::vector<std::pair<std::string, std::string>> want = {
      {"fmt", "<none>"}, {"a/b", "m"},           {"dot", "<none>"},
      {"blank", "_"},    {"raw/path", "<none>"}, {"a/b", "<none>"}};
  EXPECT_EQ(got, want);
}

struct RecvCase {
  std::string recv;
  // An absent ty_name means that parse must return nothing for this receiver; the remaining fields
  // are then not looked at.
  std::optional<std::string> ty_name, name, ty_args;
  bool ptr;
};

// Pointers and parentheses are peeled off in whatever order they nest, so `(*(T))` and `((*T))`
// give the same answer, and `**T` is reported as a pointer just once. Qualified, map and slice
// types have no receiver type name and give no result.
TYPED_TEST(AstTest, MethodReceivers) {
  using N = TypeParam;
  const std::vector<RecvCase> cases = {
      {"(r T)", "T", "r", std::nullopt, false},
      {"(T)", "T", std::nullopt, std::nullopt, false},
      {"(r *T)", "T", "r", std::nullopt, true},
      {"(r *List[K, V])", "List", "r", "K, V", true},
      {"(r **T)", "T", "r", std::nullopt, true},
      {"(r pkg.T)", std::nullopt, std::nullopt, std::nullopt, false},
      // A receiver type in parentheses is the type inside.
      {"(r (T))", "T", "r", std::nullopt, false},
      {"(*(T))", "T", std::nullopt, std::nullopt, true},
      {"((*T))", "T", std::nullopt, std::nullopt, true},
      {"(r map[K]V)", std::nullopt, std::nullopt, std::nullopt, false},
      {"(r []T)", std::nullopt, std::nullopt, std::nullopt, false},
      {"(T[K, V])", "T", std::nullopt, "K, V", false},
  };
  for (const auto& c : cases) {
    N root = parse_root<N>("package p\nfunc " + c.recv + " m() {}\n");
    auto info = find<MethodReceiver>(root)->parse();
    if (!c.ty_name) {
      EXPECT_FALSE(info) << c.recv << " " << info->ty_name.text_string();
      continue;
    }
    ASSERT_TRUE(info) << c.recv;
    EXPECT_EQ(info->ty_name.text_string(), *c.ty_name);
    EXPECT_EQ(info->name ? std::optional(info->name->text_string()) : std::nullopt, c.name)
        << c.recv;
    EXPECT_EQ(info->ty_args ? std::optional(info->ty_args->node().text_string()) : std::nullopt,
              c.ty_args);
    EXPECT_EQ(info->ptr, c.ptr) << c.recv;
    if (info->ty_args) {
      // The arguments can be walked further as type names, here K and V.
      auto names = TypeChildren<N>(info->ty_args->node()).collect();
      ASSERT_EQ(names.size(), 2u);
      EXPECT_EQ(names[1].text_string(), "V");
    }
  }
}

TYPED_TEST(AstTest, TypeAccessors) {
  using N = TypeParam;
  N root = parse_root<N>(
      "package p\nvar (\n\ta chan int\n\tb chan<- int\n\tc <-chan int\n\td = x.(T)\n\te = "
      "x.(*T)\n\tf = x.([]T)\n"
      "\tg = T{1}\n\th = []int{}\n)\n");
  // Collected in tree order, so the expected values follow the variables a, b and c. The whole
  // tree is walked because find returns a single match.
  std::vector<std::optional<ChanTypeDir>> dirs;
  for (auto d = root.descendants(); auto n = d.next();)
    if (auto c = ChanType<N>::cast_ref(*n)) dirs.push_back(c->dir());
  EXPECT_EQ(dirs, (std::vector<std::optional<ChanTypeDir>>{ChanTypeDir::Both, ChanTypeDir::Send,
                                                           ChanTypeDir::Recv}));

  // The asserted type is read through the Type sum, so a name, a pointer and a slice must each
  // come back as their own variant.
  std::vector<TypeVariant> asserted;
  for (auto d = root.descendants(); auto n = d.next();)
    if (auto t = TyAssertExpr<N>::cast_ref(*n)) asserted.push_back(t->ty()->kind());
  EXPECT_EQ(asserted, (std::vector<TypeVariant>{TypeVariant::NamedType, TypeVariant::PtrType,
                                                TypeVariant::SliceType}));

  auto lit = find<CompLitExpr>(root, "T{1}");
  EXPECT_EQ(text_of(lit->value()), "{1}");
}

// The base name is what remains after pointers, parentheses, the package qualifier and type
// arguments are removed: `*pkg.List[int]` gives List. Maps and slices have no name to reduce to.
TYPED_TEST(AstTest, BaseNames) {
  using N = TypeParam;
  const std::vector<std::pair<std::string, std::string>> cases = {{"T", "T"},
                                                                  {"*T", "T"},
                                                                  {"pkg.T", "T"},
                                                                  {"List[int]", "List"},
                                                                  {"(T)", "T"},
                                                                  {"map[K]V", "<none>"},
                                                                  {"*pkg.List[int]", "List"},
                                                                  {"[]T", "<none>"}};
  for (const auto& [src, want] : cases) {
    N root = parse_root<N>("package p\nvar v " + src + "\n");
    auto spec = find<VarSpec>(root);
    auto ty = child<Type>(spec->node());
    ASSERT_TRUE(ty) << src;
    EXPECT_EQ(ty->base_name().value_or("<none>"), want) << src;
  }
}

TYPED_TEST(AstTest, OperatorsAndStrings) {
  using N = TypeParam;
  N root = parse_root<N>(
      "package p\nvar a = x &^ y\nvar b = <-ch\nvar c = ^x\nvar s = \"a\\nb\"\nvar r = ``\n");
  EXPECT_EQ(find<BinExpr>(root)->op(), BinOp::BitAndNot);
  EXPECT_EQ(find<UnaryExpr>(root, "<-ch")->op(), UnaryOp::Recv);
  EXPECT_EQ(find<UnaryExpr>(root, "^x")->op(), UnaryOp::BitComp);
  // content only strips the delimiters. The escape stays undecoded, so the result holds a
  // backslash and an n, not a line break.
  EXPECT_EQ(find<StrLitExpr>(root, "\"a\\nb\"")->content(), "a\\nb");
  EXPECT_FALSE(find<StrLitExpr>(root, "\"a\\nb\"")->is_raw());
  EXPECT_EQ(find<StrLitExpr>(root, "``")->content(), "");
  EXPECT_TRUE(find<StrLitExpr>(root, "``")->is_raw());
  // unchecked skips the kind test of from_node, so op itself has to notice that the node carries
  // no operator of its family.
  EXPECT_FATAL(BinExpr<N>::unchecked(find<UnaryExpr>(root, "^x")->node()).op(),
               "go_ast: not a bin op");
  EXPECT_FATAL(UnaryExpr<N>::unchecked(find<BinExpr>(root)->node()).op(),
               "go_ast: not an unary op");
}

TEST(AstEdit, BinSetOpKeepsTrivia) {
  StNode root = parse_root<StNode>("package p\nvar a = x /* c */ && y\nvar b = x + y\n");
  auto and_ = find<BinExpr>(root, "x /* c */ && y");
  // The operator is also encoded in the node kind, so both the token and the composite kind must
  // change. The comment between the operands has to survive the edit.
  and_->set_op(BinOp::LogicOr);
  EXPECT_TRUE(and_->node().is_composite(raw(GoNodeKind::LogicOrExpr)));
  auto plus = find<BinExpr>(root, "x + y");
  plus->set_op(BinOp::BitAnd);
  EXPECT_EQ(plus->op(), BinOp::BitAnd);
  EXPECT_EQ(*root.model().full_text(), "package p\nvar a = x /* c */ || y\nvar b = x & y\n");
}

TYPED_TEST(AstTest, TypeParamsOfDeclarations) {
  using N = TypeParam;
  N root =
      parse_root<N>("package p\nfunc F[T any]() {}\ntype A[K comparable] struct{}\ntype B = int\n");
  // Type parameters are found from the function declaration as well as from its signature. For an
  // alias without parameters the accessor returns nothing.
  EXPECT_EQ(text_of(decl_ty_params(find<FnDecl>(root)->node())), "T any");
  EXPECT_EQ(text_of(decl_ty_params(find<FuncSign>(root)->node())), "T any");
  EXPECT_EQ(text_of(find<TyDefSpec>(root)->ty_param_list()), "K comparable");
  auto ts = TySpec<N>::cast_ref(find<TyAliasSpec>(root)->node());
  EXPECT_FALSE(ts->ty_param_list());
}

// ---- walks ----

TYPED_TEST(AstTest, ChildWalks) {
  using N = TypeParam;
  N root = parse_root<N>("package p\nvar t List[K, *V, pkg.T, W]\nvar l = f(a, /* c */ b)\n");
  auto inst = find<TyInstType>(root);
  std::vector<std::string> names;
  TypeChildren<N> it(child<ExprList>(inst->node())->node());
  // TypeChildren yields only plain names, so the pointer `*V` and the qualified `pkg.T` are
  // skipped. The loop uses up `it` itself, which is why next has nothing left afterwards.
  for (auto n : it) names.push_back(n.text_string());
  EXPECT_EQ(names, (std::vector<std::string>{"K", "W"}));
  EXPECT_FALSE(it.next());
  EXPECT_FALSE(TypeChildren<N>(std::nullopt).next());

  std::vector<std::string> args;
  auto list = child<ExprList>(find<AppExpr>(root)->node());
  for (auto e : expr_children(std::optional(list->node()))) args.push_back(e.node().text_string());
  EXPECT_EQ(args, (std::vector<std::string>{"a", "b"}));
  ExprChildren<N> ec(std::optional(list->node()));
  // Returns the number of steps that could not be made: three requested with two arguments present
  // leaves 1.
  EXPECT_EQ(ec.advance_by(3), 1u);
  ExprChildren<N> ec0(std::optional(list->node()));
  EXPECT_EQ(ec0.advance_by(0), 0u);
}

TYPED_TEST(AstTest, HeaderWalks) {
  using N = TypeParam;
  N root = parse_root<N>(
      "package p\nfunc f() {\n\tfor i := 0; i < n; i++ {}\n\tfor k := range m {}\n\tif x := f(); x "
      "> 0 {} else {}\n"
      "\tif {}\n\tswitch x := f(); x {}\n\tswitch {}\n}\n");
  std::vector<std::string> items;
  auto fors = children<ForStmt>(find<BlockStmt>(root)->node());
  // For a three-clause loop the walk yields the semicolons along with the statements, which lets a
  // reader tell an empty clause from a missing one. A semicolon with empty text would show up as
  // "<;>". The range loop yields nothing.
  for (auto n : StmtChildren<N>(fors[0].node()))
    items.push_back(n.text_string().empty() ? "<;>" : n.text_string());
  EXPECT_EQ(items, (std::vector<std::string>{"i := 0", ";", "i < n", ";", "i++"}));
  EXPECT_FALSE(StmtChildren<N>(fors[1].node()).next());

  auto ifs = children<IfStmt>(find<BlockStmt>(root)->node());
  std::vector<std::string> hs;
  // Unlike StmtChildren, this walk leaves out the semicolon and returns just the statements.
  for (auto s : IfHeaderStmts<N>(ifs[0].node())) hs.push_back(s.node().text_string());
  EXPECT_EQ(hs, (std::vector<std::string>{"x := f()", "x > 0"}));
  EXPECT_FALSE(IfHeaderStmts<N>(ifs[1].node()).next());

  auto sw = children<SwitchStmt>(find<BlockStmt>(root)->node());
  // The collection stops at the body, so an empty header gives an empty list even though the
  // braces follow.
  EXPECT_EQ(collect_header_stmts(children_until_body(sw[0].node())).size(), 2u);
  EXPECT_TRUE(collect_header_stmts(children_until_body(sw[1].node())).empty());
}

TYPED_TEST(AstTest, UpwardWalks) {
  using N = TypeParam;
  N root = parse_root<N>(
      "package p\nfunc f() {\n\tx.foo\n\ty := x.foo\n\tg := func() { z() }\n\tif a := 1; a > 0 "
      "{}\n}\n"
      "type T struct{ f int }\n");
  std::vector<N> foos;
  // Both tokens spelled foo are needed: the first belongs to a selector that is a statement of its
  // own, the second to one on the right side of an assignment.
  for (auto d = root.descendants(); auto n = d.next();)
    if (n->is_token_of(raw(GoTokenKind::Id)) && n->text_string() == "foo") foos.push_back(*n);
  ASSERT_EQ(foos.size(), 2u);
  // With true only the first token leads to a parent, as the next but one check confirms by
  // passing the second token alone. With false both do.
  EXPECT_EQ(ParentsOfKind<N>({foos[0], foos[1]}, true).collect().size(), 1u);
  EXPECT_EQ(ParentsOfKind<N>({foos[0], foos[1]}, false).collect().size(), 2u);
  EXPECT_FALSE(ParentsOfKind<N>({foos[1]}, true).next());

  auto call = find<ExprStmt>(root, "z()");
  // The climb passes through the function literal to reach the declaration. Asked for the literal
  // instead, the same start returns the nearer node.
  EXPECT_EQ(text_of(ancestor<FnDecl>(call->node())).substr(0, 8), "func f()");
  EXPECT_EQ(text_of(ancestor<FnLitExpr>(call->node())), "func() { z() }");
  auto field = find<FieldSpec>(root);
  EXPECT_FALSE(ancestor<FnDecl>(field->node()));
  EXPECT_FALSE(ancestor<FnLitExpr>(field->node()));
  auto fn = find<FnDecl>(root);
  // The search begins at the node itself, so a declaration is its own answer.
  EXPECT_TRUE(ancestor<FnDecl>(fn->node()));

  EXPECT_TRUE(parent_block(find<ExprStmt>(root, "x.foo")->node()));
  // The init statement of an if lies in a block only indirectly and gives no parent block.
  // remove_stmt relies on this to tell list elements from header statements.
  EXPECT_FALSE(parent_block(find<AssignStmt>(root, "a := 1")->node()));
  EXPECT_TRUE(is_top_level(fn->node()));
  NodeSet<N> listed{fn->node()};
  EXPECT_TRUE(is_listed_fn_decl(fn->node(), listed));
  EXPECT_FALSE(is_listed_fn_decl(call->node(), listed));
  EXPECT_EQ(into_kind(*fn), core::NodeKind::composite(raw(GoNodeKind::FnDecl)));
  std::vector<std::string> stmts;
  // Only direct children of the block are visited, so the call in the function literal and the
  // init of the if do not appear.
  for (auto s : TypedChildren<Stmt, N>(find<BlockStmt>(root)->node()))
    stmts.push_back(std::string(s.variant_name()));
  EXPECT_EQ(stmts, (std::vector<std::string>{"ExprStmt", "AssignStmt", "AssignStmt", "IfStmt"}));
  EXPECT_TRUE(is_named_decl(fn->node()));
}

TYPED_TEST(AstTest, ImportSpecsOfFile) {
  using N = TypeParam;
  N root = parse_root<N>(
      "package p\nimport \"a\"\nimport _ \"b\"\nimport (\n\tc \"c\"\n\t. \"d\"\n)\nfunc f() "
      "{}\nimport \"e\"\n");
  std::vector<std::string> paths;
  for (auto s : ImportSpecs<N>(root)) paths.push_back(*s.path());
  // Blank imports are skipped and dot imports are kept. The walk ends at the first declaration
  // that is neither the package clause nor an import, so "e" after the function is not reached.
  EXPECT_EQ(paths, (std::vector<std::string>{"a", "c", "d"}));
  N no_pack = parse_root<N>("import \"a\"\n");
  EXPECT_EQ(ImportSpecs<N>(no_pack).collect().size(), 1u);
  N ty_first = parse_root<N>("package p\ntype T int\nimport \"a\"\n");
  EXPECT_TRUE(ImportSpecs<N>(ty_first).collect().empty());
}

TYPED_TEST(AstTest, SemicolonSearch) {
  using N = TypeParam;
  N root = parse_root<N>("package p\nfunc f() {\n\ta(); // c\n\tb()\n}\n");
  auto comment = find_token(root, GoTokenKind::LineComment);
  // The search starts at the given node and goes back over trivia, here from the comment past the
  // space to the written semicolon.
  auto semi = prev_semicolon(comment);
  ASSERT_TRUE(semi);
  EXPECT_EQ(semi->text_string(), ";");
  auto b = find<ExprStmt>(root, "b()");
  auto ws_after = b->node().next_sibling()->next_sibling();  // the empty semicolon, then "\n"
  ASSERT_TRUE(ws_after && ws_after->is_token_of(raw(GoTokenKind::Ws)));
  auto auto_semi = prev_semicolon(ws_after);
  ASSERT_TRUE(auto_semi);
  EXPECT_EQ(auto_semi->text_string(), "");
  // Starting on the statement itself ends the search at once, although a semicolon stands further
  // back. Callers must therefore pass the sibling next to the element, as ScList::remove does.
  EXPECT_FALSE(prev_semicolon(std::optional(b->node())));
  EXPECT_FALSE(prev_semicolon(std::optional<N>()));
  EXPECT_EQ(next_semicolon(b->node().next_sibling())->text_string(), "");
}

TEST(AstWalks, IfStmtOfHeader) {
  RawNode root = parse_root<RawNode>("package p\nfunc f() {\n\tif a {\n\t\tb()\n\t}\n}\n");
  auto kw = find_token(root, GoTokenKind::KwIf);
  // The if keyword and both braces of the then block count as belonging to the if. The statement
  // and the whitespace between those braces do not.
  EXPECT_TRUE(if_stmt_of_header(*kw));
  auto ifs = find<IfStmt>(root);
  auto block = ifs->then_block();
  EXPECT_TRUE(if_stmt_of_header(*child_token(block->node(), GoTokenKind::LeftCurly)));
  EXPECT_TRUE(if_stmt_of_header(*child_token(block->node(), GoTokenKind::RightCurly)));
  EXPECT_FALSE(if_stmt_of_header(find<ExprStmt>(root, "b()")->node()));
  auto ws = child_token(block->node(), GoTokenKind::LeftCurly)->next_sibling();
  ASSERT_TRUE(ws->is_token_of(raw(GoTokenKind::Ws)));
  EXPECT_FALSE(if_stmt_of_header(*ws));
}

TEST(AstWalks, SwitchOfCaseAndExportedNames) {
  RawNode root = parse_root<RawNode>(
      "package p\nfunc f() {\n\tswitch x {\n\tcase 1:\n\t}\n\tselect {\n\tdefault:\n\t}\n}\n"
      "var Name, name, _Name, \u00c9clair int\n");
  // A case of a switch finds its switch, while the default case of a select finds none.
  EXPECT_TRUE(enclosing_switch(find<SwitchCaseStmt>(root)->node()));
  EXPECT_FALSE(enclosing_switch(find<DefaultCaseStmt>(root)->node()));
  // Ordered by the text behind the handles rather than by the handles, which makes the order of
  // the result predictable.
  std::set<core::SharedStr, bool (*)(const core::SharedStr&, const core::SharedStr&)> names(
      +[](const core::SharedStr& a, const core::SharedStr& b) { return *a < *b; });
  collect_exported_names(find<VarSpec>(root)->node(),
                         core::NodeKind::token_of(raw(GoTokenKind::Id)), names);
  std::vector<std::string> got;
  for (auto& s : names) got.push_back(*s);
  // Upper case is judged on the full character, so É counts although it takes two bytes in UTF-8.
  // A leading underscore makes `_Name` unexported.
  EXPECT_EQ(got, (std::vector<std::string>{"Name", "\u00c9clair"}));
}

TEST(AstWalks, SiblingRunAndFindExprStmt) {
  StNode root = parse_root<StNode>("package p\nfunc f() {\n\ta()\n\tb()\n}\n");
  auto a = find<ExprStmt>(root, "a()")->node();
  auto next = *a.next_sibling();
  // Of two neighbouring nodes only one is in the run, so one end is left out.
  auto run = SiblingRun<StNode>(a, next).collect();
  ASSERT_EQ(run.size(), 1u);
  // With two candidates the second call is returned. Searching from the statement `a()` is fatal,
  // as the start node itself is not considered.
  EXPECT_EQ(find_expr_stmt(root, true).node().text_string(), "b()");
  EXPECT_FATAL_PREFIX(find_expr_stmt(a, true), "missing value");
}

}  // namespace
}  // namespace qelvish::go_lang
