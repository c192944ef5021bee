// assign.to.short.decl: the quick fix of an unresolved name on the left of `=`; the assignment
// declares it.
//
//   x = compute()   =>   x := compute()
//
// Offered only where `:=` means what the user wants: every left-hand element is a plain name,
// each of them blank or unresolved too (an `:=` next to a resolved name would declare a new
// variable that shadows it), and the statement stands where `:=` is allowed.

#include <algorithm>

#include "go/code_cmds/stmt_rewrites.hpp"
#include "go/lang/ast/ast.hpp"

namespace qelvish::go_code_cmds {

using core::RawNode;
using core::StNode;
using go_code_cmd::EditCopy;
using namespace go_lang;

namespace {

// Whether the statement stands in a statement list or an if / switch header.
bool short_decl_allowed_in(const RawNode& stmt) {
  auto p = stmt.parent();
  if (!p) return false;
  for (GoNodeKind k :
       {GoNodeKind::BlockStmt, GoNodeKind::SwitchCaseStmt, GoNodeKind::SelectCaseStmt,
        GoNodeKind::DefaultCaseStmt, GoNodeKind::IfStmt, GoNodeKind::SwitchStmt})
    if (p->is_composite(raw(k))) return true;
  return false;
}

}  // namespace

static Offer offer_assign_to_short_decl(const RawNode& root, core::NodeId id,
                                        std::span<const core::NodeId> broken) {
  if (id.is_null() || id.raw >= root.tree().node_count()) return std::nullopt;
  auto tok = RawNode::if_attached(root.shared_tree(), id);
  if (!tok || !tok->is_token_of(raw(GoTokenKind::Id))) return std::nullopt;
  auto id_expr = tok->parent();
  if (!id_expr || !id_expr->is_composite(raw(GoNodeKind::IdExpr))) return std::nullopt;
  auto list = id_expr->parent();
  if (!list || !list->is_composite(raw(GoNodeKind::ExprList))) return std::nullopt;
  auto stmt_n = list->parent();
  if (!stmt_n) return std::nullopt;
  auto stmt = AssignStmt<RawNode>::cast_ref(*stmt_n);
  if (!stmt || stmt->op() != AssignOp::Assign) return std::nullopt;
  auto lhs = stmt->lhs();
  if (!lhs || lhs->node() != *list || !short_decl_allowed_in(*stmt_n)) return std::nullopt;
  for (auto it = expr_children(std::optional(lhs->node())); auto e = it.next();) {
    if (e->kind() != ExprVariant::Id) return std::nullopt;
    auto name = child_token(e->node(), GoTokenKind::Id);
    if (!name) return std::nullopt;
    if (name->text().view() == "_") continue;
    if (std::find(broken.begin(), broken.end(), name->id()) == broken.end()) return std::nullopt;
  }
  return stmt_n->id();
}

static Caret assign_to_short_decl(const EditCopy& copy, const StNode& node) {
  auto stmt = std::optional(go_code_cmd::cast_node<AssignStmt>(node));
  if (!assign_op_token(node)) stop("assign_to_short_decl", "no assignment");
  stmt->set_op(AssignOp::VarDclAssign);
  copy.reprint({node});
  return std::nullopt;
}

// The assignment of the shortest "broken.ref" diagnostic's identifier, when `:=` fits there.
static Offer short_decl_offer(const RawNode& root, std::span<const go_code_cmd::Diag> diags) {
  const go_code_cmd::Diag* d = go_code_cmd::shortest_diag(diags, go_checker::kBrokenRefId);
  auto id = d ? d->broken_ref_node() : std::nullopt;
  if (!id) return std::nullopt;
  std::vector<core::NodeId> broken;
  for (const go_code_cmd::Diag* b : go_code_cmd::diags_with_id(diags, go_checker::kBrokenRefId))
    if (auto n = b->broken_ref_node()) broken.push_back(*n);
  return offer_assign_to_short_decl(root, *id, broken);
}

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_assign_to_short_decl() {
  return make_node_cmd({"assign.to.short.decl", "Convert to :=", go_code_cmd::CmdKind::QuickFix,
                        nullptr, &assign_to_short_decl, &short_decl_offer});
}

}  // namespace qelvish::go_code_cmds
