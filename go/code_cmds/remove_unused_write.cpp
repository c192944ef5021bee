// remove.unused.write: the quick fix of an "unused.write" finding on an assigned name (not a
// declaration): the name goes from the assignment, and the whole statement when it was the only
// target.
//
//   x = 0                  ->   (gone)
//   a, b = 1, 2            ->   a = 1           (b unused)
//   x = compute()          ->   _ = compute()
//   a, b = f()             ->   a, _ = f()      (b unused)
//   v, ok = x.(T)          ->   _, ok = x.(T)   (v unused)
//
// A value that calls something or receives from a channel, or holds the last read of a local
// variable or the last use of an import, stays, assigned to `_`. Where one value gives several
// targets (a call with several results, a comma-ok form), the unused target becomes `_`: dropping
// it would leave too few targets, or turn a checked type assertion into one that panics. A
// statement in an if, for or switch header or under a label stays as `_ = value`. A statement
// holding a comment is left alone.

#include "go/code_cmd/common.hpp"
#include "go/code_cmds/args.hpp"
#include "go/code_cmds/func_like.hpp"
#include "go/code_cmds/stmt_scope.hpp"
#include "go/code_cmds/written.hpp"
#include "go/lang/factory/factory.hpp"
#include "go/lang/sc_list/sc_list.hpp"

namespace qelvish::go_code_cmds {

using namespace go_code_cmd;
using core::RawNode;
using core::StNode;
using go_lang::AssignOp;
using go_lang::GoNodeKind;

namespace {

// Puts a blank identifier in the place of the target.
void blank_target(const core::StModel& tree, const StNode& target) {
  auto blank = go_lang::factory::mk_expr(tree, "_");
  if (!blank) throw_failed();
  target.insert_before(blank->node());
  target.detach();
}

class RemoveUnusedWrite final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "remove.unused.write"; }

  void actions(const CmdCtx& ctx, std::span<const Diag> diags, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    auto d = shortest_unused_write(diags, false);
    if (!d) return;
    const RawNode root = ctx.file.ast();
    auto n = RawNode::if_attached(root.shared_tree(), d->id);
    if (!n) return;
    auto site = write_site(*n);
    const auto* assign = site ? std::get_if<DeclSite<RawNode>::Assign>(&site->v) : nullptr;
    // Parts of the statement may go, and a comment inside it would go with them.
    if (!assign || !enclosing_func(*n) || has_comment(assign->stmt.node())) return;
    offer(
        out,
        {"Remove unused write", CmdKind::QuickFix,
         encode_arg(RemoveUnusedWriteData{assign->id_expr.node().id(), assign->stmt.node().id()})});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const auto data = decode_arg<RemoveUnusedWriteData>(args);
    // What must stay is read off the document's own tree.
    const RawNode root = ctx.file.ast();
    const auto shared = cast_node<go_lang::AssignStmt>(cmd_node(ctx.file, data.assign_id));
    const RawNode shared_target =
        cast_node<go_lang::IdExpr>(cmd_node(ctx.file, data.id_expr_id)).node();
    auto fn = enclosing_func(shared.node());
    auto lhs_raw = shared.lhs();
    auto rhs_raw = shared.rhs();
    if (!fn || !lhs_raw || !rhs_raw || shared_target.parent() != std::optional(lhs_raw->node()))
      throw_failed();
    const auto left = go_lang::expr_children(std::optional(lhs_raw->node())).collect();
    const auto right = go_lang::expr_children(std::optional(rhs_raw->node())).collect();
    std::size_t pos = 0;
    while (pos < left.size() && !(left[pos].node() == shared_target)) ++pos;
    if (pos == left.size() || right.empty()) throw_failed();
    const bool paired = left.size() == right.size();
    const bool keep_value =
        !paired || value_must_stay(root, fn->node, right[paired ? pos : 0].node());

    EditCopy copy(ctx);
    const auto assign = copy.node_as<go_lang::AssignStmt>(data.assign_id);
    const auto target = copy.node_as<go_lang::IdExpr>(data.id_expr_id);
    const core::StModel& tree = copy.root().model();
    auto parent = assign.node().parent();
    if (!parent) throw_failed();

    if (left.size() == 1) {
      if (!keep_value && is_list_stmt(assign.node())) {
        go_lang::remove_stmt(*go_lang::Stmt<StNode>::cast(assign.node()));
        copy.reprint({*parent});
        return copy.finish();
      }
      blank_target(tree, target.node());
      // `_ += v` is no assignment Go accepts.
      if (assign.op() != AssignOp::Assign) assign.set_op(AssignOp::Assign);
    } else if (keep_value) {
      blank_target(tree, target.node());
    } else {
      auto lhs = assign.lhs();
      auto rhs = assign.rhs();
      auto value = assign.rhs_at(pos);
      if (!lhs || !rhs || !value) throw_failed();
      lhs->remove(target.node());
      rhs->remove(value->node());
    }
    copy.reprint({assign.node()});
    return copy.finish();
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_remove_unused_write() {
  return std::make_shared<RemoveUnusedWrite>();
}

}  // namespace qelvish::go_code_cmds
