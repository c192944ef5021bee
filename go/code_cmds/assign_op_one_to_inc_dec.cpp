// assign.op.to.inc.dec: `x += 1` -> `x++`, `x -= 1` -> `x--`
#include "go/code_cmd/args.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/local_rewrite.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/factory/factory.hpp"

namespace qelvish::go_code_cmds {

namespace {

using namespace go_code_cmd;
using go_lang::GoTokenKind;
using go_lang::raw;

// Only the statement's node id travels from the offer to the execution; which of the two operators
// it has is read again from the tree.
class AssignOpToIncDec final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "assign.op.to.inc.dec"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    struct Hit {
      core::RawNode st;
      bool inc;
    };
    auto hit = first_token_match(ctx, [](const core::RawNode& t) -> std::optional<Hit> {
      const bool inc = t.is_token_of(raw(GoTokenKind::PlusAssign));
      if (!inc && !t.is_token_of(raw(GoTokenKind::MinusAssign))) return std::nullopt;
      auto p = t.parent();
      if (!p) return std::nullopt;
      auto st = go_lang::AssignStmt<core::RawNode>::cast(*p);
      if (!st) return std::nullopt;
      auto lhs = st->lhs();
      auto rhs = st->rhs();
      if (!lhs || !rhs) return std::nullopt;
      auto ls = go_lang::children<go_lang::Expr>(lhs->node());
      auto rs = go_lang::children<go_lang::Expr>(rhs->node());
      // Takes one target and one value, and compares the value by its source text: `x += 1`
      // matches, while `x += 0x1`, `x += 1.0` and `x += (1)` do not. A comment inside the target
      // is no obstacle below, since the target is moved whole.
      if (ls.size() != 1 || rs.size() != 1 || rs[0].node().text().view() != "1")
        return std::nullopt;
      // The operator and the 1 go; a comment beside them would be lost.
      if (has_comment_outside(*p, {ls[0].node()})) return std::nullopt;
      return Hit{*p, inc};
    });
    if (hit)
      offer(out, {hit->inc ? "Replace += with ++" : "Replace -= with --", CmdKind::RefactorRewrite,
                  encode_node_id(hit->st.id())});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    EditCopy copy(ctx);
    const auto st = copy.node_as<go_lang::AssignStmt>(decode_node_id(args));
    // The operator and the target are looked up in the editable copy, and the command fails if
    // either is missing.
    auto tok = go_lang::assign_op_token(st.node());
    auto lhs = st.lhs();
    if (!tok || !lhs) throw_failed();
    auto target = go_lang::child<go_lang::Expr>(lhs->node());
    if (!target) throw_failed();
    std::string_view tmpl;
    if (tok->is_token_of(raw(GoTokenKind::PlusAssign)))
      tmpl = "i++";
    else if (tok->is_token_of(raw(GoTokenKind::MinusAssign)))
      tmpl = "i--";
    else
      throw_failed();
    // The new statement is built from a template whose operand `i` is only a placeholder. For
    // `a[k] += 1` the template is `i++`, and putting `a[k]` in place of `i` gives `a[k]++`.
    auto made = go_lang::factory::mk_stmt(copy.root().model(), tmpl);
    if (!made) throw CmdFailure(CmdError::internal(made.error().message));
    core::StNode fresh = made->node();
    auto placeholder = go_lang::child<go_lang::Expr>(fresh);
    if (!placeholder) throw CmdFailure(CmdError::internal("assign_op_one_to_inc_dec: no operand"));
    // The target leaves the old statement before it enters the new one, so the original node is
    // reused rather than rebuilt from text. Only then does the finished statement take the old
    // one's place.
    target->node().detach();
    placeholder->node().replace_with(target->node());
    st.node().replace_with(fresh);
    copy.reprint(reprint_region(fresh));
    // The caret goes to the start of the new statement, with its offset read after the reprint.
    return copy.finish({caret_at(copy.offset_of(fresh))});
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_assign_op_to_inc_dec() {
  return std::make_shared<AssignOpToIncDec>();
}

}  // namespace qelvish::go_code_cmds
