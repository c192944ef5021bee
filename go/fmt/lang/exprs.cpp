// Expressions: operator spacing by precedence and depth, selectors, calls, indices, slices,
// type assertions, function literals and composite literals.

#include <algorithm>

#include "go/fmt/lang/rules.hpp"

namespace qelvish::go_fmt::lang {

namespace {
// The kind and its index are used unchecked, so `b` must be a node of the Binary group. print_expr
// tests the group before it gets here, and print_bin_expr tests is_binary before it asks about an
// operand.
unsigned precedence(const RawTree& t, NodeId b) {
  return go_lang::kBinOpPrecedence[go_lang::node_group::Binary.index(*node_kind(t, b))];
}
}  // namespace

// Writes no text: it records spaces and indentation on `p_` for the tokens below `e`, and a node
// without a kind is left untouched. `depth` is the nesting that print_bin_expr turns into tight or
// blank-separated operators, so each case decides what its children inherit.
void Rules::print_expr(unsigned depth, NodeId e) {
  const auto k = node_kind(t_, e);
  if (!k) return;
  if (go_lang::node_group::Unary.contains(*k)) {
    if (NodeId op = first_code_token(t_, e); !op.is_null()) {
      p_.set_space(op, Side::Before, Space::Default);
      p_.set_space(op, Side::After, Space::Default);
    }
    // The operand of a pointer dereference starts again at depth 1.
    const NodeId x = child_expr(t_, e);
    if (!x.is_null()) print_expr(*k == N::StarExpr ? 1 : depth, x);
    // `<-chan <-chan T` reads as a receive of `chan<- chan T`: each arrow after a `chan` of the
    // chain belongs to the channel type that follows it.
    if (*k == N::RecvExpr)
      for (NodeId c = x; !c.is_null() && is_node(t_, c, N::ChanType);) {
        // Runs after `x` has been laid out, so that these settings come last. Each turn takes one
        // `chan`, finds the arrow among its later siblings and steps into the element type. The
        // chain ends at the first channel type without such an arrow, or at an element that is no
        // channel.
        const NodeId kw = child_tok(t_, c, K::KwChan);
        NodeId arrow;
        if (!kw.is_null())
          for (NodeId a = t_.next_sibling(kw); !a.is_null() && arrow.is_null();
               a = t_.next_sibling(a))
            if (is_tok(t_, a, K::ChanDir)) arrow = a;
        if (arrow.is_null()) break;
        p_.set_space(kw, Side::After, Space::Always);
        p_.set_space(arrow, Side::Before, Space::Default);
        p_.set_space(arrow, Side::After, Space::Never);
        c = child_type(t_, c);
      }
    return;
  }
  if (go_lang::node_group::Binary.contains(*k)) {
    // The summary is dropped here, so only directly nested binary operands influence an outer
    // operator. Those inside parentheses, calls or indices do not.
    print_bin_expr(depth, e);
    return;
  }
  if (go_lang::node_group::Type.contains(*k)) {
    print_type(depth, e);
    return;
  }
  switch (*k) {
    case N::ParensExpr:
      if (NodeId lp = child_tok(t_, e, K::LeftParen); !lp.is_null())
        p_.set_space(lp, Side::After, Space::Default);
      if (NodeId rp = closer_tok(t_, e, K::RightParen); !rp.is_null())
        p_.set_space(rp, Side::Before, Space::Never);
      // Parentheses undo one level, but never go below 1. In `a * (b + c)` at depth 1 the
      // parentheses are reached at depth 2 and the sum at depth 1, so it keeps its blanks. `depth`
      // is unsigned and must be at least 1 on entry.
      if (NodeId x = child_expr(t_, e); !x.is_null()) print_expr(std::max(1u, depth - 1), x);
      return;
    case N::CompLitExpr: {
      if (NodeId ty = child_type(t_, e); !ty.is_null()) {
        print_type(depth, ty);
        // The joint between type and brace is set from both sides, because laid_out_size counts a
        // blank when either side says Always.
        p_.set_space(ty, Side::After, Space::Never);
      }
      if (NodeId v = child_node(t_, e, N::CompLitValueExpr); !v.is_null()) {
        p_.set_space(v, Side::Before, Space::Never);
        print_comp_lit_value(v);
      }
      return;
    }
    case N::CompLitValueExpr:
      return print_comp_lit_value(e);
    case N::FnLitExpr:
      if (NodeId sign = child_node(t_, e, N::FuncSign); !sign.is_null())
        print_func_sign(depth, sign);
      if (NodeId body = child_node(t_, e, N::BlockStmt); !body.is_null()) {
        p_.set_space(body, Side::Before, Space::Always);
        block(body, BlockKind::FuncBody, e);
      }
      return;
    case N::SelExpr:
      if (NodeId dot = child_tok(t_, e, K::Dot); !dot.is_null()) {
        p_.push_op(dot, Side::Before, IndentOp::IndentOnBreak);
        p_.set_space(dot, Side::Before, Space::Never);
        p_.set_space(dot, Side::After, Space::Default);
      }
      if (NodeId x = child_expr(t_, e); !x.is_null()) print_expr(depth, x);
      return;
    case N::IdxExpr: {
      // The operand starts again at depth 1, the indices are one level deeper.
      if (NodeId x = child_expr(t_, e); !x.is_null()) print_expr(1, x);
      const NodeId ls = child_tok(t_, e, K::LeftSquare), rs = closer_tok(t_, e, K::RightSquare);
      if (NodeId l = child_node(t_, e, N::ExprList); !l.is_null()) {
        p_.push_op(l, Side::Before, IndentOp::IndentOnBreak);
        p_.push_op(l, Side::After, IndentOp::Dedent);
        ListCtx ctx;
        ctx.sizes_known = true;
        // A missing bracket is passed on as null; list_layout then takes the line before the first
        // element as unknown.
        ctx.opener = ls;
        ctx.closer = rs;
        // From depth 1 an index is printed at depth 2, where the cutoff is 4: `a[i+1]` stays
        // tight.
        print_expr_list(depth + 1, l, ctx);
      }
      if (!ls.is_null()) {
        p_.set_space(ls, Side::Before, Space::Never);
        p_.set_space(ls, Side::After, Space::Never);
      }
      if (!rs.is_null()) p_.set_space(rs, Side::Before, Space::Never);
      return;
    }
    case N::SliceExpr:
      return slice(depth, e);
    case N::TyAssertExpr: {
      if (NodeId x = child_expr(t_, e); !x.is_null()) {
        print_expr(depth, x);
        if (NodeId ty = type_after(t_, x); !ty.is_null()) print_type(1, ty);
      }
      for (K tk : {K::LeftParen, K::RightParen, K::Dot})
        if (NodeId tok = child_tok(t_, e, tk); !tok.is_null()) {
          p_.set_space(tok, Side::Before, Space::Never);
          p_.set_space(tok, Side::After, Space::Never);
        }
      return;
    }
    case N::TySwitchGuardExpr:
      if (NodeId x = child_expr(t_, e); !x.is_null()) print_expr(depth, x);
      if (NodeId lp = child_tok(t_, e, K::LeftParen); !lp.is_null())
        p_.set_space(lp, Side::After, Space::Never);
      if (NodeId rp = closer_tok(t_, e, K::RightParen); !rp.is_null())
        p_.set_space(rp, Side::Before, Space::Never);
      if (NodeId dot = child_tok(t_, e, K::Dot); !dot.is_null()) {
        p_.set_space(dot, Side::Before, Space::Never);
        p_.set_space(dot, Side::After, Space::Never);
      }
      return;
    case N::AppExpr:
      return call(depth, e);
    default:
      return;  // names and literals
  }
}

// Lays out the operands first, since the spacing of this operator depends on what they report. For
// `a*b + c` at depth 1, the product is printed at depth 2 with cutoff 4 and gets no forced blanks.
// It reports prec5, the sum adds prec4, and cutoff 5 gives `+` its blanks.
Rules::BinSummary Rules::print_bin_expr(unsigned depth, NodeId b) {
  const unsigned prec = precedence(t_, b);
  BinSummary sum;
  sum.prec4 = prec == 4;
  sum.prec5 = prec == 5;
  const N op_kind = *node_kind(t_, b);
  const NodeId x = child_expr(t_, b, 0);
  const NodeId y = x.is_null() ? NodeId::null() : child_expr(t_, b, 1);
  // A unary right operand that would read as a longer operator keeps the blanks: x - -y.
  if (!y.is_null() && is_unary(t_, y)) {
    const N u = *node_kind(t_, y);
    const bool clash = (op_kind == N::PlusExpr && u == N::UnaryPlusExpr) ||
                       (op_kind == N::MinusExpr && u == N::UnaryMinusExpr) ||
                       (op_kind == N::DivExpr && u == N::StarExpr) ||
                       (op_kind == N::BitAndExpr && (u == N::UnaryBitCompExpr || u == N::AddrExpr));
    // One above its own precedence is just enough to pass the `prec < cutoff` test below: `x - -y`
    // gives 5 for a precedence of 4. Without the blank, `a / *p` would open a comment. The value
    // also travels up through merge, where the largest wins, and so can widen enclosing operators.
    if (clash) sum.problem = prec + 1;
  }
  const auto merge = [&](const BinSummary& s) {
    sum.problem = std::max(sum.problem, s.problem);
    sum.prec4 |= s.prec4;
    sum.prec5 |= s.prec5;
  };
  if (!x.is_null()) {
    // A left operand of equal precedence continues the same chain and keeps the depth. Otherwise
    // the inner sum of `a + b + c` would be printed at depth 2 and lose the blanks the outer one
    // has.
    if (is_binary(t_, x))
      merge(print_bin_expr(precedence(t_, x) == prec ? depth : depth + 1, x));
    else
      print_expr(depth + 1, x);
  }
  if (!y.is_null()) {
    if (is_binary(t_, y))
      merge(print_bin_expr(depth + 1, y));
    else
      print_expr(depth + 1, y);
  }
  unsigned cutoff;
  // A clash overrides depth. At depth 1, cutoff 6 puts blanks round every operator, as Go's
  // precedences end at 5, while a mix of levels 4 and 5 tightens only level 5. From depth 2 on,
  // only comparisons and logical operators (levels 1 to 3) keep theirs.
  if (sum.problem)
    cutoff = sum.problem;
  else if (depth < 2)
    cutoff = sum.prec4 && sum.prec5 ? 5 : 6;
  else
    cutoff = 4;
  if (NodeId op = first_code_token(t_, b); !op.is_null()) {
    p_.push_op(op, Side::After, IndentOp::IndentOnBreak);
    const Space s = prec < cutoff ? Space::Always : Space::Default;
    p_.set_space(op, Side::Before, s);
    p_.set_space(op, Side::After, s);
    section_break_after(op, std::nullopt);
  }
  return sum;
}

void Rules::call(unsigned depth, NodeId a) {
  // One pass over the children: the callee, the parentheses and the arguments.
  NodeId callee, lp, rp, args;
  for (NodeId c = t_.first_child(a); !c.is_null(); c = t_.entry(c).next_sibling) {
    if (callee.is_null() && is_expr(t_, c))
      callee = c;
    else if (lp.is_null() && is_tok(t_, c, K::LeftParen))
      lp = c;
    else if (rp.is_null() && is_tok(t_, c, K::RightParen))
      rp = c;
    else if (args.is_null() && is_node(t_, c, N::ExprList))
      args = c;
  }
  // Two or more arguments deepen both the callee and the arguments. At depth 1, `f(a + b)` keeps
  // its blanks, while in `f(a+b, c)` the sum is printed at depth 2 and closes up.
  const unsigned d = depth + (args.is_null() || count_exprs(t_, args) < 2 ? 0 : 1);
  const bool method = !callee.is_null() && is_node(t_, callee, N::SelExpr);
  if (!callee.is_null()) {
    print_expr(d, callee);
    if (method) p_.set_indent_owner(callee, a);
  }
  if (!args.is_null()) {
    if (!lp.is_null()) p_.push_op(lp, Side::Before, IndentOp::IndentOnBreak);
    // The indentation closes after the arguments, or after a comment that follows them.
    NodeId target = args;
    // Looks past whitespace and settles on the last comment before the first sibling that is not
    // trivia, so the Dedent comes after such comments and they stay inside the indentation.
    for (NodeId c = t_.next_sibling(args); !c.is_null() && is_trivia(t_, c); c = t_.next_sibling(c))
      if (is_comment(t_, c)) target = c;
    p_.push_op(target, Side::After, IndentOp::Dedent);
    // Only for a selector callee: the SelExpr case pushed an IndentOnBreak at its dot and no
    // Dedent to match.
    if (method) p_.push_op(target, Side::After, IndentOp::DropPending);
    p_.set_indent_owner(args, a);
    ListCtx ctx;
    ctx.sizes_known = true;
    ctx.opener = lp;
    ctx.closer = rp;
    print_expr_list(d, args, ctx);
  }
  if (!lp.is_null()) {
    p_.set_space(lp, Side::Before, Space::Never);
    p_.set_space(lp, Side::After, Space::Default);
  }
  if (!rp.is_null()) {
    p_.set_space(rp, Side::Before, Space::Never);
    if (!args.is_null()) outdent_comments_before(rp);
  }
}

// Settles the indices first, then the colons, whose blanks depend on how many indices there are
// and whether one is a binary expression.
void Rules::slice(unsigned depth, NodeId s) {
  if (NodeId x = child_expr(t_, s, 0); !x.is_null()) print_expr(1, x);
  int present = 0;
  bool binary = false;
  // Expression 0 is the operand, so the indices are 1 to 3. Omitted ones leave no gap in the
  // numbering: in `s[:n]`, `n` is expression 1.
  for (int i = 1; i <= 3; ++i) {
    const NodeId ix = child_expr(t_, s, i);
    if (ix.is_null()) break;
    print_expr(depth + 1, ix);
    ++present;
    binary |= is_binary(t_, ix);
  }
  if (NodeId ls = child_tok(t_, s, K::LeftSquare); !ls.is_null()) {
    p_.set_space(ls, Side::Before, Space::Never);
    p_.set_space(ls, Side::After, Space::Never);
  }
  if (NodeId rs = closer_tok(t_, s, K::RightSquare); !rs.is_null())
    p_.set_space(rs, Side::Before, Space::Never);
  // Colons get blanks only below depth 2, with at least two indices of which one is binary: `s[a+b
  // : c]`, but `s[i:j]` and `s[a+b:]`.
  const bool compact = depth >= 2 || present < 2 || !binary;
  for (NodeId c = t_.first_child(s); !c.is_null(); c = t_.next_sibling(c)) {
    if (!is_tok(t_, c, K::Colon)) continue;
    NodeId before = p_.prev_sibling(c), after = t_.next_sibling(c);
    while (!before.is_null() && is_trivia(t_, before)) before = p_.prev_sibling(before);
    while (!after.is_null() && is_trivia(t_, after)) after = t_.next_sibling(after);
    // The neighbours are looked up for each colon because the numbering above cannot tell which
    // index was omitted. In `s[:a+b:c]` the first colon has the bracket on its left, so only its
    // right side gets a blank.
    const bool left = !before.is_null() && is_expr(t_, before);
    const bool right = !after.is_null() && is_expr(t_, after);
    p_.set_space(c, Side::Before, left && !compact ? Space::Always : Space::Default);
    p_.set_space(c, Side::After, right && !compact ? Space::Always : Space::Default);
  }
}

}  // namespace qelvish::go_fmt::lang
