// Statements. A block indents its statements one level when written over several lines; case
// clauses and labels hold only their headers (the statements under them are the following
// siblings in the block), and their lines are outdented by one level.

#include "go/fmt/lang/rules.hpp"

namespace qelvish::go_fmt::lang {

namespace {
// Asks for one blank after `n`. A null `n` is accepted, so callers can pass the result of a child
// lookup without testing it first.
void after_one(Printer& p, NodeId n) {
  if (!n.is_null()) p.set_space(n, Side::After, Space::Always);
}
}  // namespace

// Picks the rules by node kind. Nested blocks come back here through block(), so one call also
// covers the statements inside `s`. A token has no node kind and is ignored.
void Rules::print_stmt(NodeId s) {
  const auto k = node_kind(t_, s);
  if (!k) return;
  switch (*k) {
    case N::ExprStmt:
      if (NodeId e = child_expr(t_, s); !e.is_null()) print_expr(1, e);
      return;
    case N::SendStmt: {
      const NodeId arrow = child_tok(t_, s, K::ChanDir);
      // Channel and value are both top-level expressions, so each keeps its operator blanks: `ch
      // <- a + b`.
      for (NodeId c = t_.first_child(s); !c.is_null(); c = t_.next_sibling(c))
        if (is_expr(t_, c)) print_expr(1, c);
      if (!arrow.is_null()) {
        p_.set_space(arrow, Side::Before, Space::Always);
        p_.set_space(arrow, Side::After, Space::Always);
      }
      return;
    }
    case N::IncStmt:
    case N::DecStmt: {
      // The operand is printed one level deep: `f(a+b).x++`.
      if (NodeId e = child_expr(t_, s); !e.is_null()) print_expr(2, e);
      NodeId op = child_tok(t_, s, K::Inc);
      if (op.is_null()) op = child_tok(t_, s, K::Dec);
      if (!op.is_null()) p_.set_space(op, Side::Before, Space::Never);
      return;
    }
    case N::AssignStmt:
      return assign_stmt(s);
    case N::RangeClauseStmt: {
      // Only the first assignment operator is spaced; `for range ch` has none, and the loop then
      // sets nothing. The is_token test must come first, because a node's kind number would
      // otherwise be read as a token kind.
      for (NodeId c = t_.first_child(s); !c.is_null(); c = t_.next_sibling(c)) {
        if (t_.is_token(c) && go_lang::is_assign_op(static_cast<K>(t_.kind(c).kind))) {
          p_.set_space(c, Side::Before, Space::Always);
          p_.set_space(c, Side::After, Space::Always);
          break;
        }
      }
      after_one(p_, child_tok(t_, s, K::KwRange));
      // The operand of `range` is a direct child, while the variables on the left sit in an
      // expression list, so each takes a lookup of its own.
      if (NodeId e = child_expr(t_, s); !e.is_null()) print_expr(1, e);
      if (NodeId l = child_node(t_, s, N::ExprList); !l.is_null()) print_expr_list(1, l, ListCtx{});
      return;
    }
    case N::LabelStmt: {
      if (NodeId colon = child_tok(t_, s, K::Colon); !colon.is_null()) {
        p_.set_space(colon, Side::Before, Space::Never);
        p_.set_space(colon, Side::After, Space::Never);
      }
      // A label is a sibling of the statements it marks and would otherwise share their
      // indentation. The outdent hangs on the line break before it, so a label without one is left
      // alone.
      if (NodeId lb = newline_before(s); !lb.is_null()) p_.mark_outdent(lb);
      return;
    }
    case N::GoStmt:
    case N::DeferStmt:
      after_one(p_, child_tok(t_, s, *k == N::GoStmt ? K::KwGo : K::KwDefer));
      if (NodeId e = child_expr(t_, s); !e.is_null()) print_expr(1, e);
      return;
    case N::ReturnStmt:
      return return_stmt(s);
    case N::BreakStmt:
    case N::ContinueStmt: {
      const NodeId kw = child_tok(t_, s, *k == N::BreakStmt ? K::KwBreak : K::KwContinue);
      // Only a label makes the blank necessary: `break outer` gets it, while a bare `break` leaves
      // the gap after it to the surrounding rules.
      if (!kw.is_null() && !child_tok(t_, s, K::Id).is_null()) after_one(p_, kw);
      return;
    }
    case N::GotoStmt:
      after_one(p_, child_tok(t_, s, K::KwGoto));
      return;
    case N::BlockStmt:
      block(s, BlockKind::Plain, NodeId::null());
      return;
    case N::IfStmt:
      return if_stmt(s);
    case N::SwitchStmt:
      return switch_stmt(s);
    case N::SelectStmt:
      after_one(p_, child_tok(t_, s, K::KwSelect));
      // Calls block() directly: print_stmt would pass BlockKind::Plain, and an empty `select {}`
      // would lose its one-line form.
      if (NodeId b = child_node(t_, s, N::BlockStmt); !b.is_null())
        block(b, BlockKind::Select, NodeId::null());
      return;
    case N::ForStmt:
      return for_stmt(s);
    case N::SwitchCaseStmt:
    case N::SelectCaseStmt:
    case N::DefaultCaseStmt:
      return case_clause(s);
    case N::TyDecl:
      return print_ty_decl(s);
    case N::VarDecl:
      return print_var_decl(s);
    case N::ErrStmt:
      p_.keep(s);  // what could not be parsed keeps its layout
      return;
    default:
      return;  // fallthrough and empty statements
  }
}

// Works in two passes: bracketed() prints each statement and records indentation and alignment,
// then the block is either kept on its line or given its breaks. The order matters, as
// one_line_body measures the statements as the rules lay them out. `owner` is read only for
// BlockKind::FuncBody and may be null for the other kinds.
bool Rules::block(NodeId b, BlockKind kind, NodeId owner) {
  const NodeId lc = child_tok(t_, b, K::LeftCurly), rc = closer_tok(t_, b, K::RightCurly);
  if (lc.is_null() || rc.is_null()) {
    p_.keep(b);  // a block without its braces keeps the layout of its source
    return false;
  }
  bool any = false;
  bool comments = false;
  bracketed(
      lc, rc, K::Semicolon, [&](NodeId c) { return is_stmt(t_, c); }, true,
      [&](NodeId c) {
        any = true;
        print_stmt(c);
      });
  // These blanks show when the block stays on one line, as in `{ return x }`. A body without
  // statements asks for neither, so it can be written `{}`.
  if (any) {
    p_.set_space(lc, Side::After, Space::Always);
    p_.set_space(rc, Side::Before, Space::Always);
  }
  // One comment is enough to settle it: a select that holds only a comment does not count as empty
  // and is broken over lines.
  for (NodeId c = t_.next_sibling(lc); !c.is_null() && c != rc && !comments; c = t_.next_sibling(c))
    comments = is_comment(t_, c);
  // A function body that fits stays on its line, as does an empty select; every other block
  // puts each statement and its closing brace on a line of its own.
  const bool one_line = (kind == BlockKind::FuncBody && one_line_body(owner, b)) ||
                        (kind == BlockKind::Select && !any && !comments);
  // On one line the semicolons between statements must stay as separators, as in `{ a(); b() }`.
  // Otherwise the line breaks set below separate the statements and every semicolon goes.
  drop_semicolons(b, one_line);
  if (one_line) return true;
  // An empty statement has no text to place on a line, so it gets no break of its own.
  for (NodeId c = t_.next_sibling(lc); !c.is_null() && c != rc; c = t_.next_sibling(c))
    if (is_stmt(t_, c) && !is_node(t_, c, N::EmptyStmt)) break_before(c, Break::Line, 1);
  p_.set_break(rc, Break::Line, 1);
  return false;
}

namespace {
// Statements that Go's printer always writes over several lines.
bool always_breaks(const RawTree& t, NodeId s) {
  // The kind is dereferenced unchecked, so `s` must be a node and not a token; one_line_body makes
  // sure of that with is_stmt.
  switch (*node_kind(t, s)) {
    case N::IfStmt:
    case N::ForStmt:
    case N::SwitchStmt:
    case N::BlockStmt:
    case N::LabelStmt:
    case N::SwitchCaseStmt:
    case N::SelectCaseStmt:
    case N::DefaultCaseStmt:
      return true;
    case N::SelectStmt: {
      const NodeId b = child_node(t, s, N::BlockStmt);
      // `select {}` can share a line, one with a clause cannot. A select without a block counts as
      // breaking, which keeps the enclosing body off the one-line path.
      return b.is_null() || !child_node(t, b, N::SelectCaseStmt).is_null() ||
             !child_node(t, b, N::DefaultCaseStmt).is_null();
    }
    case N::TyDecl:
    case N::VarDecl:
      // `var x int` may stand in a one-line body; a parenthesized group may not.
      return !child_tok(t, s, K::LeftParen).is_null();
    default:
      return false;
  }
}
}  // namespace

// Adds up header, statements, separators and comments. With a header of 30 columns and three
// statements of 20, the sum is 30 + 20 + 22 + 22 = 94 and the body fits; a comment of 7 characters
// inside makes it 101, and it does not. Both braces must exist, which block() checks before
// calling.
bool Rules::one_line_body(NodeId owner, NodeId body) {
  constexpr std::uint32_t kMaxSize = 100;
  constexpr unsigned kMaxStmts = 5;
  const NodeId lc = child_tok(t_, body, K::LeftCurly), rc = closer_tok(t_, body, K::RightCurly);
  // A body whose braces stand on different lines is refused here however short it is, so the
  // one-line form is kept but not created.
  if (owner.is_null() || p_.start_line(lc) != p_.start_line(rc) ||
      p_.start_line(owner) != p_.start_line(lc))
    return false;
  // The header, from `func` up to the body.
  std::uint32_t size = laid_out_size(owner, body);
  unsigned count = 0;
  for (NodeId c = t_.next_sibling(lc); !c.is_null() && c != rc; c = t_.next_sibling(c)) {
    if (!is_stmt(t_, c)) continue;
    // The count goes up before the test, so the fifth statement still passes and the sixth ends
    // the search.
    if (++count > kMaxStmts || always_breaks(t_, c) || p_.spans_lines(c)) return false;
    // The 2 stands for the `; ` in front of each statement but the first.
    size += (count > 1 ? 2 : 0) + laid_out_size(c);
    if (size > kMaxSize) return false;
  }
  // The comments inside count with their text.
  for (NodeId l = t_.next_leaf(lc); !l.is_null() && l != rc; l = t_.next_leaf(l))
    if (is_comment(t_, l)) size += std::uint32_t(text(t_, l).size());
  // Tested again because the comments were added after the loop, and because an empty body never
  // reaches the test inside it. Exactly 100 still fits.
  return size <= kMaxSize;
}

void Rules::assign_stmt(NodeId s) {
  NodeId op;
  for (NodeId c = t_.first_child(s); !c.is_null(); c = t_.next_sibling(c))
    if (t_.is_token(c) && go_lang::is_assign_op(static_cast<K>(t_.kind(c).kind))) {
      op = c;
      break;
    }
  // Without an operator the two sides cannot be told apart, so nothing is recorded.
  if (op.is_null()) return;
  p_.set_space(op, Side::Before, Space::Always);
  p_.set_space(op, Side::After, Space::Always);
  NodeId lhs, rhs;
  // The lists are sought outwards from the operator, so the side on which a list is found tells
  // left from right.
  for (NodeId c = p_.prev_sibling(op); !c.is_null(); c = p_.prev_sibling(c))
    if (is_node(t_, c, N::ExprList)) {
      lhs = c;
      break;
    }
  for (NodeId c = t_.next_sibling(op); !c.is_null(); c = t_.next_sibling(c))
    if (is_node(t_, c, N::ExprList)) {
      rhs = c;
      break;
    }
  // With two or more expressions on both sides, the operands go one level deeper and lose their
  // blanks: `a, b = x+y, z`. In `a = x + y` they keep them.
  const unsigned depth =
      !lhs.is_null() && !rhs.is_null() && count_exprs(t_, lhs) >= 2 && count_exprs(t_, rhs) >= 2
          ? 2
          : 1;
  if (!lhs.is_null()) {
    p_.push_op(lhs, Side::Before, IndentOp::IndentOnBreak);
    p_.set_indent_owner(lhs, s);
    ListCtx ctx;
    ctx.sizes_known = true;
    print_expr_list(depth, lhs, ctx);
  }
  if (!rhs.is_null()) {
    p_.set_indent_owner(rhs, s);
    ListCtx ctx;
    ctx.opener = op;
    print_expr_list(depth, rhs, ctx);
  }
}

void Rules::return_stmt(NodeId s) {
  const NodeId kw = child_tok(t_, s, K::KwReturn);
  if (!kw.is_null()) {
    p_.set_space(kw, Side::After, Space::Always);
    p_.push_op(kw, Side::After, IndentOp::IndentOnBreak);
  }
  const NodeId list = child_node(t_, s, N::ExprList);
  if (list.is_null()) return;
  print_expr_list(1, list, ListCtx{});
  // Results indented as a whole when several of them span lines, or when one begins on a later
  // line than the one before it ends.
  unsigned multi = 0;
  bool gap = false;
  NodeId prev;
  for (NodeId c = t_.first_child(list); !c.is_null(); c = t_.next_sibling(c)) {
    if (!is_expr(t_, c)) continue;
    if (p_.spans_lines(c)) ++multi;
    // The comparison is with the end of the previous result, so `nil` in `}, nil` after a function
    // literal over several lines is no gap.
    if (!prev.is_null() && p_.start_line(c) > p_.end_line(prev)) gap = true;
    prev = c;
  }
  // `return a,` with `b` on the next line sets `gap`; two function literals over several lines
  // each bring `multi` to 2. A lone result is not indented as a whole, even when it spans lines.
  if (count_exprs(t_, list) >= 2 && (multi >= 2 || gap))
    p_.push_op(list, Side::Before, IndentOp::Indent);
  p_.set_indent_owner(list, s);
}

void Rules::if_stmt(NodeId s) {
  after_one(p_, child_tok(t_, s, K::KwIf));
  // The header statements come before the first else, block or nested if.
  NodeId hs[2];
  int n = 0;
  NodeId last;
  for (NodeId c = t_.first_child(s); !c.is_null(); c = t_.next_sibling(c)) {
    if (is_tok(t_, c, K::KwElse) || is_node(t_, c, N::BlockStmt) || is_node(t_, c, N::IfStmt))
      break;
    if (!is_stmt(t_, c)) continue;
    if (n < 2) hs[n] = c;
    ++n;
    last = c;
  }
  NodeId init, cond;
  // In `if x := f(); x > 0` there are two statements: the first is the init and the last gives the
  // condition. In `if ok` the only statement is an expression, so it is the condition and there is
  // no init.
  if (n >= 2)
    init = hs[0];
  else if (n == 1 && !is_node(t_, hs[0], N::ExprStmt))
    init = hs[0];
  if (n >= 1 && is_node(t_, last, N::ExprStmt)) cond = child_expr(t_, last);
  if (!init.is_null()) print_stmt(init);
  if (!cond.is_null()) {
    p_.set_space(last, Side::After, Space::Always);
    print_expr(1, cond);
  }
  bool after_else = false;
  NodeId nested_if;
  for (NodeId c = t_.first_child(s); !c.is_null(); c = t_.next_sibling(c)) {
    if (is_tok(t_, c, K::KwElse)) after_else = true;
    if (is_node(t_, c, N::BlockStmt)) print_stmt(c);
    if (is_node(t_, c, N::IfStmt) && nested_if.is_null()) nested_if = c;
  }
  (void)after_else;
  // An `else if` recurses through print_stmt, so each link of the chain lays out its own header,
  // blocks and `else`.
  if (!nested_if.is_null()) print_stmt(nested_if);
  if (NodeId semi = child_tok(t_, s, K::Semicolon); !semi.is_null()) {
    p_.set_space(semi, Side::Before, Space::Never);
    p_.set_space(semi, Side::After, Space::Always);
  }
  if (NodeId e = child_tok(t_, s, K::KwElse); !e.is_null()) {
    p_.set_space(e, Side::Before, Space::Always);
    p_.set_space(e, Side::After, Space::Always);
  }
}

void Rules::for_stmt(NodeId s) {
  // Header clauses split at the semicolons: init; cond; post.
  NodeId clause[3];
  NodeId semis[2];
  int slot = 0, nsemi = 0;
  bool range = false;
  for (NodeId c = t_.first_child(s); !c.is_null(); c = t_.next_sibling(c)) {
    if (is_node(t_, c, N::BlockStmt)) break;
    if (is_node(t_, c, N::RangeClauseStmt)) range = true;
    // Only semicolons with text split the header; one that the lexer inserted at a line end must
    // not move the following statement to the next slot.
    if (is_tok(t_, c, K::Semicolon) && !text(t_, c).empty()) {
      if (nsemi < 2) semis[nsemi] = c;
      ++nsemi;
      slot = nsemi;
      continue;
    }
    // `slot` equals the number of semicolons passed, so `for i := 0; i < n; i++` fills 0, 1 and 2,
    // and a part left out keeps its slot null.
    if (is_stmt(t_, c) && slot < 3 && clause[slot].is_null()) clause[slot] = c;
  }
  NodeId init, cond, post;
  if (!range) {
    // Without semicolons the single statement is the condition, as in `for x < 3 {`, and not an
    // init.
    if (nsemi == 0) {
      cond = clause[0];
    } else {
      init = clause[0];
      cond = clause[1];
      post = clause[2];
    }
  }
  if (!init.is_null()) print_stmt(init);
  NodeId cond_expr;
  if (!cond.is_null() && is_node(t_, cond, N::ExprStmt)) cond_expr = child_expr(t_, cond);
  if (!cond_expr.is_null()) print_expr(1, cond_expr);
  if (!post.is_null()) print_stmt(post);
  if (NodeId body = child_node(t_, s, N::BlockStmt); !body.is_null()) {
    p_.set_space(body, Side::Before, Space::Always);
    print_stmt(body);
  }
  after_one(p_, child_tok(t_, s, K::KwFor));
  // For a range loop init, cond and post were left null above, so the clause is printed just once,
  // here.
  if (NodeId r = child_node(t_, s, N::RangeClauseStmt); !r.is_null()) print_stmt(r);
  if (!semis[0].is_null()) {
    // Without an init the gap before this semicolon is the one after `for`, whose blank must stay:
    // `for ; i < n; i++`.
    if (!init.is_null()) p_.set_space(semis[0], Side::Before, Space::Never);
    p_.set_space(semis[0], Side::After, Space::Always);
  }
  if (!semis[1].is_null()) {
    // An omitted condition still leaves a blank between the semicolons: `for i := 0; ; i++`.
    if (cond.is_null()) p_.set_space(semis[1], Side::Before, Space::Always);
    p_.set_space(semis[1], Side::After, Space::Always);
  }
}

void Rules::switch_stmt(NodeId s) {
  after_one(p_, child_tok(t_, s, K::KwSwitch));
  // The header: with a semicolon, the statement before it is the init and the one after it the
  // tag; without, the only statement is the tag.
  NodeId init, tag;
  bool semi = false;
  for (NodeId c = t_.first_child(s); !c.is_null(); c = t_.next_sibling(c)) {
    if (is_node(t_, c, N::BlockStmt)) break;
    if (is_tok(t_, c, K::Semicolon) && !text(t_, c).empty()) {
      // In `switch x := f(); x {` the assignment is first taken as the tag; the semicolon moves it
      // to `init` and frees `tag` for `x`. In `switch x := f(); {` the tag then stays null.
      if (!semi && !tag.is_null()) init = std::exchange(tag, NodeId::null());
      semi = true;
      continue;
    }
    if (is_stmt(t_, c) && tag.is_null()) tag = c;
  }
  if (!tag.is_null()) print_stmt(tag);
  if (!init.is_null()) print_stmt(init);
  if (NodeId body = child_node(t_, s, N::BlockStmt); !body.is_null()) {
    p_.set_space(body, Side::Before, Space::Always);
    print_stmt(body);
  }
  for (NodeId c = t_.first_child(s); !c.is_null(); c = t_.next_sibling(c)) {
    if (!is_tok(t_, c, K::Semicolon)) continue;
    p_.set_space(c, Side::Before, Space::Never);
    p_.set_space(c, Side::After, Space::Always);
  }
}

void Rules::case_clause(NodeId c) {
  const NodeId colon = child_tok(t_, c, K::Colon);
  const NodeId kw = child_tok(t_, c, K::KwCase);
  if (is_node(t_, c, N::SwitchCaseStmt)) {
    if (!colon.is_null()) {
      p_.set_space(colon, Side::Before, Space::Default);
      // Closes the indentation opened after `case` below. Both are recorded only when the keyword
      // exists, so the pair stays balanced in broken source.
      if (!kw.is_null()) p_.push_op(colon, Side::After, IndentOp::Dedent);
    }
    if (!kw.is_null()) {
      p_.set_space(kw, Side::After, Space::Always);
      p_.push_op(kw, Side::After, IndentOp::IndentOnBreak);
    }
    if (NodeId l = child_node(t_, c, N::ExprList); !l.is_null()) {
      p_.set_indent_owner(l, c);
      ListCtx ctx;
      ctx.sizes_known = true;
      ctx.opener = kw;
      print_expr_list(1, l, ctx);
    }
  } else {
    if (!colon.is_null()) p_.set_space(colon, Side::Before, Space::Never);
    after_one(p_, kw);
    // The statement here is the send or receive in the header, as in `case v := <-ch:`. The body
    // is not among these children, so the loop can stop at the first one.
    if (is_node(t_, c, N::SelectCaseStmt))
      for (NodeId s = t_.first_child(c); !s.is_null(); s = t_.next_sibling(s))
        if (is_stmt(t_, s)) {
          print_stmt(s);
          break;
        }
  }
  outdent_case_clause(c);
}

void Rules::outdent_case_clause(NodeId c) {
  // Empty when code stands before the clause on its line; then there is no column to compare
  // comments with, and the function returns after outdenting the clause itself.
  const std::optional<unsigned> depth = line_indent(c);
  if (NodeId lb = newline_before(c); !lb.is_null()) {
    p_.mark_outdent(lb);
    // Alignment must not run from the body of one clause into the next.
    p_.mark_section_break(lb);
  }
  p_.mark_outdent(c);
  if (!depth) return;
  // Comments written directly above the clause move with it when they stand in its column;
  // above the first clause there is no other clause they could belong to, so they always do.
  NodeId prev = p_.prev_sibling(c);
  while (!prev.is_null() && is_trivia(t_, prev)) prev = p_.prev_sibling(prev);
  const bool first =
      prev.is_null() || (t_.is_token(prev) && static_cast<K>(t_.kind(prev).kind) == K::LeftCurly);
  // Walks up through the trivia above the clause. A comment after code on its line has no indent
  // and is skipped. With the clause at column 1, a comment at column 2 belongs to the body above
  // and stays, unless this is the first clause. The test is for a missing indent, so column 0
  // still counts.
  for (NodeId s = p_.prev_sibling(c); !s.is_null() && is_trivia(t_, s); s = p_.prev_sibling(s)) {
    if (!is_comment(t_, s) || !line_indent(s) || (!first && line_indent(s) != depth)) continue;
    if (NodeId lb = newline_before(s); !lb.is_null()) p_.mark_outdent(lb);
  }
}

}  // namespace qelvish::go_fmt::lang
