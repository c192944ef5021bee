// apply.de.morgan.laws: rewrites a chain of `&&` or of `||` by De Morgan's laws.
//
//   a && b || c       (cursor on ||)   =>   !(!(a && b) && !c)
//   if !(a && b) {    (cursor on !)    =>   if !a || !b {
//
// An ordered comparison is negated by reversing its operator only when both operands are known
// to be no floating-point values; otherwise it is wrapped: `!(x < y)` is not `x >= y` for NaN.

#include <functional>

#include <set>
#include "go/code_cmd/args.hpp"
#include "go/code_cmds/stmt_rewrites.hpp"
#include "go/code_cmds/stmt_scope.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/factory/factory.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/rel/underlying.hpp"

namespace qelvish::go_code_cmds {

using core::RawNode;
using core::StNode;
using go_code_cmd::EditCopy;
using namespace go_lang;

namespace {

// Whether `!(a < b)` may become `a >= b` for the ordered comparison `cmp` (an original node, same
// id in the copy and the shared tree).
using OrderedCmpSafe = std::function<bool(core::NodeId cmp)>;

template <typename N>
std::optional<BinOp> logic_op(const N& n) {
  auto b = BinExpr<N>::cast_ref(n);
  if (!b) return std::nullopt;
  const BinOp op = b->op();
  if (op != BinOp::LogicOr && op != BinOp::LogicAnd) return std::nullopt;
  return op;
}

bool is_ordered(BinOp op) {
  return op == BinOp::Lt || op == BinOp::Lte || op == BinOp::Gt || op == BinOp::Gte;
}

BinOp opposite(BinOp op) {
  switch (op) {
    case BinOp::Eq:
      return BinOp::NotEq;
    case BinOp::NotEq:
      return BinOp::Eq;
    case BinOp::Lt:
      return BinOp::Gte;
    case BinOp::Lte:
      return BinOp::Gt;
    case BinOp::Gt:
      return BinOp::Lte;
    case BinOp::Gte:
      return BinOp::Lt;
    default:
      return op;
  }
}

bool is_comparison(BinOp op) {
  return op == BinOp::Eq || op == BinOp::NotEq || is_ordered(op);
}

bool parent_is_bin(const StNode& n) {
  auto p = n.parent();
  return p && BinExpr<StNode>::can_cast(*p);
}

// Replaces the expression by its logical negation; gives the node now in its place.
StNode negate_expr(const StNode& n, const OrderedCmpSafe& safe) {
  const core::StModel& m = n.model();
  if (n.is_composite(raw(GoNodeKind::UnaryNotExpr))) {
    auto x = child<Expr>(n);
    if (!x) return n;
    StNode keep = x->node();
    // A composite literal keeps its parentheses: in a statement header it would read as a block.
    if (x->kind() == ExprVariant::Parens && !parent_is_bin(n))
      if (auto inner = child<Expr>(x->node()); inner && !has_bare_comp_lit(inner->node()))
        keep = inner->node();
    keep.detach();
    n.replace_with(keep);
    return keep;
  }
  if (auto b = BinExpr<StNode>::cast_ref(n)) {
    const BinOp op = b->op();
    if (is_comparison(op) && (!is_ordered(op) || safe(n.id()))) {
      b->set_op(opposite(op));
      return n;
    }
  }
  const Expr<StNode> copy = Expr<StNode>::from_node(n.clone_subtree());
  const StNode neg = factory::mk_not_expr(m, copy, UnaryOp::Not).node();
  n.replace_with(neg);
  return neg;
}

// The comment an operand's `!` or parentheses would lose when the chain is negated.
bool drops_comment(const RawNode& e) {
  if (!e.is_composite(raw(GoNodeKind::UnaryNotExpr))) return false;
  if (has_comment_child(e)) return true;
  auto x = child<Expr>(e);
  return x && x->kind() == ExprVariant::Parens && has_comment_child(x->node());
}

// The operands the body negates, in the chain under `top` (operator `op`).
template <typename F>
void for_each_operand(const RawNode& top, BinOp op, F&& f) {
  RawNode cur = top;
  for (;;) {
    if (auto r = child_nth<Expr>(cur, 1)) f(r->node());
    auto l = child<Expr>(cur);
    if (!l) return;
    if (logic_op(l->node()) == op) {
      cur = l->node();
      continue;
    }
    f(l->node());
    return;
  }
}

}  // namespace

static Offer offer_apply_de_morgan(const RawNode& root, std::uint32_t offset) {
  const auto toks = root.tokens_at_offset(offset);
  std::optional<RawNode> top;
  for (const RawNode& tok : toks) {
    if (!tok.is_token_of(raw(GoTokenKind::LogicAnd)) && !tok.is_token_of(raw(GoTokenKind::LogicOr)))
      continue;
    auto p = tok.parent();
    if (!p) continue;
    auto op = logic_op(*p);
    if (!op) continue;
    RawNode cur = *p;
    while (auto up = cur.parent()) {
      if (logic_op(*up) != op) break;
      cur = *up;
    }
    top = cur;
    break;
  }
  if (!top) {
    for (const RawNode& tok : toks) {
      if (!tok.is_token_of(raw(GoTokenKind::Not))) continue;
      auto u = tok.parent();
      if (!u || !u->is_composite(raw(GoNodeKind::UnaryNotExpr))) continue;
      auto parens = child<Expr>(*u);
      if (!parens || parens->kind() != ExprVariant::Parens) continue;
      auto inner = child<Expr>(parens->node());
      if (!inner || !logic_op(inner->node())) continue;
      top = inner->node();
      break;
    }
  }
  if (!top) return std::nullopt;
  // The `!` and parentheses that negating the whole chain takes off must hold no comment.
  bool lost = false;
  for_each_operand(*top, *logic_op(*top),
                   [&](const RawNode& e) { lost = lost || drops_comment(e); });
  if (auto p = top->parent(); p && p->is_composite(raw(GoNodeKind::ParensExpr))) {
    if (auto u = p->parent(); u && drops_comment(*u)) lost = true;
  }
  if (lost) return std::nullopt;
  return top->id();
}

// The ordered comparisons among the operands the body negates.
void ordered_cmps_of_chain(const RawNode& top, std::vector<RawNode>& out) {
  auto op = logic_op(top);
  if (!op) return;
  for_each_operand(top, *op, [&](const RawNode& e) {
    if (auto b = BinExpr<RawNode>::cast_ref(e); b && is_ordered(b->op())) out.push_back(e);
  });
}

static Caret apply_de_morgan(const EditCopy& copy, const StNode& node, const OrderedCmpSafe& safe) {
  const auto op = logic_op(node);
  if (!BinExpr<StNode>::can_cast(node)) go_code_cmd::throw_cast("BinExpr", node.kind());
  if (!op) stop("apply_de_morgan", "no && or || expression");
  const BinOp new_op = *op == BinOp::LogicOr ? BinOp::LogicAnd : BinOp::LogicOr;
  StNode cur = node;
  for (;;) {
    BinExpr<StNode>::from_node(cur).set_op(new_op);
    if (auto r = child_nth<Expr>(cur, 1)) negate_expr(r->node(), safe);
    auto l = child<Expr>(cur);
    if (!l) break;
    if (logic_op(l->node()) == op) {
      cur = l->node();
      continue;
    }
    negate_expr(l->node(), safe);
    break;
  }
  StNode target = node;
  if (auto p = node.parent(); p && p->is_composite(raw(GoNodeKind::ParensExpr))) {
    target = *p;
    if (auto u = p->parent(); u && u->is_composite(raw(GoNodeKind::UnaryNotExpr))) target = *u;
  }
  const StNode result = negate_expr(target, safe);
  copy.reprint({result});
  return std::nullopt;
}

namespace {

// Whether a value of this type is certainly no floating-point (or complex) value: a basic type
// of another kind, or an untyped value (a constant is never NaN). Unknown types, type
// parameters and anything else may be.
bool never_nan(go_ty::TyCtx& cx, std::optional<go_ty::TyId> ty) {
  if (!ty || go_ty::ty_is_unknown(cx, *ty)) return false;
  const go_ty::TyId u = go_ty::strip_cnst(cx.table, go_ty::underlying_ty(cx, *ty));
  const go_ty::TyRec& rec = cx.table.rec(u);
  if (rec.kind == go_ty::TyKind::Untyped) return true;
  if (rec.kind != go_ty::TyKind::Basic) return false;
  switch (static_cast<go_ty::BasicKind>(rec.b)) {
    case go_ty::BasicKind::Float32:
    case go_ty::BasicKind::Float64:
    case go_ty::BasicKind::Complex64:
    case go_ty::BasicKind::Complex128:
      return false;
    default:
      return true;
  }
}

// The ordered comparisons of the chain whose operands the checker types as never NaN. Any
// failure to type them leaves the set empty: every comparison is then wrapped.
std::set<core::NodeId> never_nan_cmps(const go_code_cmd::CmdCtx& ctx, const RawNode& top) {
  std::set<core::NodeId> out;
  std::vector<RawNode> cmps;
  ordered_cmps_of_chain(top, cmps);
  if (cmps.empty()) return out;
  const auto cx = checker_around(ctx, top);
  if (!cx) return out;
  try {
    for (const RawNode& cmp : cmps) {
      auto l = child<Expr>(cmp);
      auto r = child_nth<Expr>(cmp, 1);
      if (l && r && never_nan(*cx, cx->node_ty(core::RawRef(l->node()))) &&
          never_nan(*cx, cx->node_ty(core::RawRef(r->node()))))
        out.insert(cmp.id());
    }
  } catch (const std::exception&) {
    out.clear();
  }
  return out;
}

class ApplyDeMorgan final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "apply.de.morgan.laws"; }
  void actions(const go_code_cmd::CmdCtx& ctx, std::span<const go_code_cmd::Diag>,
               go_code_cmd::CmdChecker*, std::vector<go_code_cmd::CmdAction>& out) const override {
    if (auto n = offer_apply_de_morgan(ctx.file.ast(), ctx.range.start))
      offer(out, {"Apply De Morgan laws", go_code_cmd::CmdKind::RefactorRewrite,
                  go_code_cmd::encode_node_id(*n)});
  }
  go_code_cmd::CmdOutcome exec_raw(const go_code_cmd::CmdCtx& ctx,
                                   const nlohmann::json& args) const override {
    const core::NodeId id = go_code_cmd::decode_node_id(args);
    const RawNode top = go_code_cmd::cmd_node(ctx.file, id);
    const std::set<core::NodeId> safe = never_nan_cmps(ctx, top);
    EditCopy copy(ctx);
    const StNode node = copy.node(id);
    return finish_with_caret(
        copy, apply_de_morgan(copy, node, [&](core::NodeId c) { return safe.contains(c); }));
  }
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_apply_de_morgan_laws() {
  return std::make_shared<ApplyDeMorgan>();
}

}  // namespace qelvish::go_code_cmds
