// flip.bin.op: `a < b` -> `b > a`, `a == b` -> `b == a`, `a * b` -> `b * a`
//
// Offered only where both orders mean the same: comparisons (the ordering ones mirrored) and
// `+ * & | ^`, with operands that call nothing and receive from no channel (their order of
// evaluation would change). `+` also joins strings, which does not commute: it is offered only
// when the type checker shows both operands numeric. `- / % << >> &^` do not commute, and `&&`
// and `||` evaluate their right operand only after the left one (`p != nil && p.ok`).
#include "go/code_cmd/args.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/local_rewrite.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/factory/factory.hpp"

namespace qelvish::go_code_cmds {

namespace {

using namespace go_code_cmd;
using go_lang::BinOp;

// The operator that gives the same result with the operands swapped; none where there is none.
std::optional<BinOp> mirrored(BinOp op) {
  switch (op) {
    case BinOp::Lt:
      return BinOp::Gt;
    case BinOp::Gt:
      return BinOp::Lt;
    case BinOp::Lte:
      return BinOp::Gte;
    case BinOp::Gte:
      return BinOp::Lte;
    case BinOp::Eq:
    case BinOp::NotEq:
    case BinOp::Plus:
    case BinOp::Mult:
    case BinOp::BitAnd:
    case BinOp::BitOr:
    case BinOp::BitXor:
      return op;
    default:
      return std::nullopt;
  }
}

std::string_view op_text(BinOp op) {
  return go_lang::token_fixed_text(go_lang::bin_op_token(op));
}

class FlipBinOp final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "flip.bin.op"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker* checker,
               std::vector<CmdAction>& out) const override {
    for (const core::RawNode& t : tokens_at_start(ctx)) {
      auto p = t.parent();
      if (!p) continue;
      auto bin = go_lang::BinExpr<core::RawNode>::cast(*p);
      if (!bin) continue;
      // The first token right under a binary expression decides.
      auto l = bin->lhs();
      auto r = bin->rhs();
      const BinOp op = bin->op();
      auto to = mirrored(op);
      if (!l || !r || !to || may_have_effects(l->node()) || may_have_effects(r->node())) return;
      if (op == BinOp::Plus && (!checker || !checked_is_numeric(*checker, l->node()) ||
                                !checked_is_numeric(*checker, r->node())))
        return;
      std::string title = "Flip " + std::string(op_text(op));
      if (*to != op) title += " to " + std::string(op_text(*to));
      offer(out, {std::move(title), CmdKind::RefactorRewrite, encode_node_id(p->id())});
      return;
    }
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    EditCopy copy(ctx);
    const auto bin = copy.node_as<go_lang::BinExpr>(decode_node_id(args));
    auto l = bin.lhs();
    auto r = bin.rhs();
    if (!l || !r) throw_failed();
    const BinOp op = bin.op();
    auto to = mirrored(op);
    if (!to) throw_failed();  // `a - b` and the like mean something else flipped
    const core::StModel& model = copy.root().model();
    auto l_copy = go_lang::Expr<core::StNode>::from_node(l->node().clone_subtree());
    auto r_copy = go_lang::Expr<core::StNode>::from_node(r->node().clone_subtree());
    // The left operand lands on the right: operators group to the left, so one that binds
    // no tighter keeps its meaning only in parentheses (`a + b + c` -> `c + (a + b)`).
    if (auto lb = l_copy.get_if<go_lang::BinExpr<core::StNode>>();
        lb && go_lang::bin_op_precedence(lb->op()) <= go_lang::bin_op_precedence(op))
      l_copy = go_lang::factory::mk_parens_expr(model, std::move(l_copy));
    bin.set_op(*to);
    l->node().replace_with(r_copy.node());
    r->node().replace_with(l_copy.node());
    copy.reprint(reprint_region(bin.node()));
    auto op_tok = go_lang::first_non_trivia_token(bin.node());
    if (!op_tok) throw_failed();
    return copy.finish({caret_at(copy.offset_of(*op_tok))});
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_flip_bin_op() {
  return std::make_shared<FlipBinOp>();
}

}  // namespace qelvish::go_code_cmds
