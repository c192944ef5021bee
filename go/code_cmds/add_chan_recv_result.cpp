// add.chan.recv.result: a single-value receive also reports whether the channel delivered, and
// the caret goes into a check of that report.
//
//   v := <-ch   ->   v, ok := <-ch
//                    if !ok {
//                        $0
//                    }
//
//   v = <-ch    ->   var ok bool
//                    v, ok = <-ch
//                    if !ok {
//                        $0
//                    }
//
// The check is what makes the new variable used (Go rejects a variable nobody reads) and is
// where the user writes what happens on a closed channel; its body is empty, so the program
// does what it did. The new variable is always a fresh one: `ok`, else ok1, ok2 ... free among
// the names visible at the statement and every name the enclosing top-level declaration
// mentions, so that no variable the code reads is overwritten or shadowed. An assignment stays an
// assignment (its left side may be an outer variable, a field or an index expression), with the
// new variable declared right before the statement, or before the select statement when it is
// the receive of a select case (the check then opens the case's statements). Not offered in an
// if, for or switch header, nor in a block written on one line.

#include "go/code_cmd/common.hpp"
#include "go/code_cmds/edits.hpp"
#include "go/code_cmds/names.hpp"
#include "go/code_cmds/stmt_scope.hpp"
#include "go/lang/factory/factory.hpp"
#include "go/lang/sc_list/sc_list.hpp"

namespace qelvish::go_code_cmds {

using namespace go_code_cmd;
using core::RawNode;
using core::StNode;
using go_lang::AssignOp;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

namespace {

std::optional<go_lang::raw_view::AssignStmt> recv_assign(const RawNode& tok) {
  auto a = ancestor_as<go_lang::AssignStmt>(tok);
  if (!a) return std::nullopt;
  const AssignOp op = a->op();
  if (op != AssignOp::Assign && op != AssignOp::VarDclAssign) return std::nullopt;
  auto lhs = a->lhs();
  auto rhs = a->rhs();
  if (!lhs || !rhs) return std::nullopt;
  if (go_lang::expr_children(std::optional(lhs->node())).collect().size() != 1) return std::nullopt;
  const auto right = go_lang::expr_children(std::optional(rhs->node())).collect();
  if (right.size() != 1 || !right[0].node().is_composite(go_lang::raw(GoNodeKind::RecvExpr)))
    return std::nullopt;
  return a;
}

class AddChanRecvResult final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "add.chan.recv.result"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    // The nearest assignment around a token at the range start decides for that token.
    auto a = first_token_match(ctx, recv_assign);
    if (!a) return;
    // The check goes after the statement, or after the select case whose receive it is.
    const RawNode stmt = a->node();
    auto p = stmt.parent();
    if (p && p->is_composite(go_lang::raw(GoNodeKind::SelectCaseStmt)))
      p = p->parent();
    else if (!is_list_stmt(stmt))
      return;
    if (!p || !p->is_composite(go_lang::raw(GoNodeKind::BlockStmt)) ||
        p->text().view().find('\n') == std::string_view::npos)
      return;
    offer(out,
          {"Add channel receive result", CmdKind::RefactorRewrite, encode_node_id(a->node().id())});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const core::NodeId id = decode_node_id(args);
    const RawNode shared = cmd_node(ctx.file, id);
    cast_node<go_lang::AssignStmt>(shared);

    // A name nobody around uses.
    NameSet taken = visible_names(ctx, shared);
    RawNode scope = shared;  // the top-level declaration
    while (auto p = scope.parent()) {
      if (p->is_composite(go_lang::raw(GoNodeKind::Root))) break;
      scope = *p;
    }
    for (auto it = scope.descendants(); auto n = it.next();)
      if (n->is_token_of(go_lang::raw(GoTokenKind::Id))) taken.insert(n->text_string());
    const std::string ok = unique_name_among(taken, "ok");

    EditCopy copy(ctx);
    const auto assign = copy.node_as<go_lang::AssignStmt>(id);
    auto lhs = assign.lhs();
    if (!lhs) throw_failed();
    const core::StModel& tree = copy.root().model();
    auto name = go_lang::factory::mk_expr(tree, ok);
    if (!name) throw_failed();
    append_list_item(lhs->node(), name->node());
    std::vector<StNode> relayout = {assign.node()};

    // The statement of the block the check follows: the assignment, or its select case.
    StNode after = assign.node();
    if (auto p = after.parent(); p && p->is_composite(go_lang::raw(GoNodeKind::SelectCaseStmt)))
      after = *p;
    if (!after.parent() || !after.parent()->is_composite(go_lang::raw(GoNodeKind::BlockStmt)))
      throw_failed();
    if (assign.op() == AssignOp::Assign) {
      // Declared before the statement of the block that holds the assignment.
      StNode anchor = assign.node();
      while (!is_list_stmt(anchor)) {
        auto p = anchor.parent();
        if (!p) throw_failed();
        anchor = *p;
      }
      auto decl = go_lang::factory::mk_stmt(tree, "var " + ok + " bool");
      if (!decl) throw_failed();
      go_lang::ScList::of_block(*anchor.parent())
          .insert_before(anchor, go_lang::CommentedNode::collect(decl->node()),
                         go_lang::elem_kind<go_lang::Stmt>);
      relayout.push_back(decl->node());
      relayout.push_back(anchor);
    }
    auto check = go_lang::factory::mk_stmt(tree, "if !" + ok + " {\n}");
    if (!check) throw_failed();
    const auto block = go_lang::IfStmt<StNode>::cast(check->node())->then_block();
    if (!block) throw_failed();
    go_lang::ScList::of_block(*after.parent())
        .insert_after(after, go_lang::CommentedNode::collect(check->node()),
                      go_lang::elem_kind<go_lang::Stmt>);
    relayout.push_back(check->node());
    const std::uint32_t caret = reprint_with_empty_line(copy, block->node(), relayout);
    return copy.finish({caret_at(caret)});
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_add_chan_recv_result() {
  return std::make_shared<AddChanRecvResult>();
}

}  // namespace qelvish::go_code_cmds
