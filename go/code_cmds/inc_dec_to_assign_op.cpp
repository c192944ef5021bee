// inc.dec.to.assign.op: `x++` -> `x += 1`, `x--` -> `x -= 1`
#include "go/code_cmd/args.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/local_rewrite.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/factory/factory.hpp"

namespace qelvish::go_code_cmds {

namespace {

using namespace go_code_cmd;
using go_lang::GoNodeKind;
using go_lang::raw;

// The answer picks between two cases: callers reach this with an IncDecStmt, so a node that is not
// an IncStmt is taken as the `--` form.
bool is_inc(const core::RawNode& n) {
  return n.is_composite(raw(GoNodeKind::IncStmt));
}

class IncDecToAssignOp final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "inc.dec.to.assign.op"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    for (const core::RawNode& t : tokens_at_start(ctx)) {
      auto st = ancestor_as<go_lang::IncDecStmt>(t);
      if (!st) continue;
      // The first token inside such a statement decides.
      auto operand = go_lang::child<go_lang::Expr>(st->node());
      if (operand && !has_comment_outside(st->node(), {operand->node()}))
        offer(out, {is_inc(st->node()) ? "Convert ++ to +=" : "Convert -- to -=",
                    CmdKind::RefactorRewrite, encode_node_id(st->node().id())});
      return;
    }
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    EditCopy copy(ctx);
    const auto st = copy.node_as<go_lang::IncDecStmt>(decode_node_id(args));
    auto operand = go_lang::child<go_lang::Expr>(st.node());
    if (!operand) throw_failed();
    const bool inc = st.node().is_composite(raw(GoNodeKind::IncStmt));
    // The new statement is parsed from a template whose left `1` is a placeholder and whose right
    // `1` stays: for `a[i]--` the template `1 -= 1` ends up as `a[i] -= 1`.
    auto made = go_lang::factory::mk_stmt(copy.root().model(), inc ? "1 += 1" : "1 -= 1");
    if (!made) throw CmdFailure(CmdError::internal(made.error().message));
    core::StNode fresh = made->node();
    auto fresh_st = cast_node<go_lang::AssignStmt>(fresh);
    auto lhs = fresh_st.lhs();
    auto placeholder = lhs ? go_lang::child<go_lang::Expr>(lhs->node()) : std::nullopt;
    if (!placeholder) throw CmdFailure(CmdError::internal("inc_dec_to_assign_op: no operand"));
    // The operand is moved, not copied, so it leaves the old statement first, then takes the
    // placeholder's place, and the finished statement goes in last.
    operand->node().detach();
    placeholder->node().replace_with(operand->node());
    st.node().replace_with(fresh);
    copy.reprint(reprint_region(fresh));
    // The offset is taken after the reprint, because new spacing can shift the operator on which
    // the caret is put.
    auto tok = go_lang::assign_op_token(fresh);
    if (!tok) throw_failed();
    return copy.finish({caret_at(copy.offset_of(*tok))});
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_inc_dec_to_assign_op() {
  return std::make_shared<IncDecToAssignOp>();
}

}  // namespace qelvish::go_code_cmds
