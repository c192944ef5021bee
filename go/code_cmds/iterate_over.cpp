// iterate.over: the quick fix of a "could.be.iterated.over" finding (the one with the shortest
// range); the statement becomes a range loop with the caret on the empty line of its body.
//
//   users          for range users {
//           ->         $0
//                  }
//
// The loop declares no variables: its body is empty, and Go rejects loop variables the body does
// not use (mk_range_loop). The empty line keeps no indentation, so a gofmt-clean file stays
// gofmt-clean. Offered only where a loop can stand: the statement is an element of a block or a
// case clause, or the statement of a label (not the init or post part of an if, for or switch).

#include "go/code_cmd/common.hpp"
#include "go/code_cmds/args.hpp"
#include "go/code_cmds/edits.hpp"
#include "go/code_cmds/stmt_scope.hpp"

namespace qelvish::go_code_cmds {

using namespace go_code_cmd;
using core::RawNode;
using core::StNode;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

namespace {

class IterateOver final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "iterate.over"; }

  void actions(const CmdCtx& ctx, std::span<const Diag> diags, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    const Diag* d = shortest_diag(diags, go_checker::kCouldBeIteratedOverId);
    if (!d) return;
    auto data = d->could_be_iterated_over_data();
    if (!data) return;
    auto stmt = live_expr_stmt(ctx.file.ast(), data->expr_stmt_id);
    if (!stmt) return;
    auto parent = stmt->parent();
    if (!is_list_stmt(*stmt) &&
        !(parent && parent->is_composite(go_lang::raw(GoNodeKind::LabelStmt))))
      return;
    offer(out, {"Iterate over", CmdKind::NoKind, encode_arg(*data)});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const auto data = decode_arg<CouldBeIteratedOverData>(args);
    EditCopy copy(ctx);
    const auto stmt = copy.node_as<go_lang::ExprStmt>(data.expr_stmt_id);
    auto x = go_lang::child<go_lang::Expr>(stmt.node());
    if (!x) throw_failed();
    x->node().detach();
    const core::StModel& tree = copy.root().model();
    const auto loop = mk_range_loop(data.kind, tree, *x);
    stmt.node().insert_before(loop.node());
    stmt.node().detach();

    auto body = loop.body();
    if (!body) throw_failed();
    const std::uint32_t caret = reprint_with_empty_line(copy, body->node(), {loop.node()});
    return copy.finish({caret_at(caret)});
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_iterate_over() {
  return std::make_shared<IterateOver>();
}

}  // namespace qelvish::go_code_cmds
