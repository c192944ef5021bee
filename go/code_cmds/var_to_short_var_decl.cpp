// var.to.short.var.decl: a local var declaration with values becomes a short variable
// declaration.
//
//   var a, b = 1, "x"   =>   a, b := 1, "x"
//
// Offered only for one spec without a written type (`var x int64 = 3` would become an int) in a
// `var` (not `const`) declaration that declares a non-blank name, and only where no comment
// outside the names and values would be lost.

#include "go/code_cmds/queries.hpp"
#include "go/code_cmds/stmt_rewrites.hpp"
#include "go/code_cmds/stmt_scope.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/factory/factory.hpp"

namespace qelvish::go_code_cmds {

using core::RawNode;
using core::StNode;
using go_code_cmd::EditCopy;
using namespace go_lang;

namespace {

// Whether a comment lies in the declaration outside its names and values.
bool loses_comment(const RawNode& decl, const RawNode& ids, const RawNode& values) {
  for (const RawNode& c : decl.children()) {
    if (is_comment_token(c)) return true;
    if (!c.is_composite(raw(GoNodeKind::VarSpec))) continue;
    for (const RawNode& s : c.children())
      if (s != ids && s != values && has_comment(s)) return true;
  }
  return false;
}

}  // namespace

static Offer offer_var_to_short_var_decl(const RawNode& root, std::uint32_t offset) {
  for (const RawNode& tok : root.tokens_at_offset(offset)) {
    auto decl = enclosing_var_decl(tok);
    if (!decl) continue;
    const std::optional<RawNode> decl_n = decl->node();
    auto parent = decl_n->parent();
    if (!parent || parent->is_composite(raw(GoNodeKind::Root))) return std::nullopt;
    const auto specs = decl->specs();
    if (decl->is_const() || specs.size() != 1) return std::nullopt;
    const RawNode spec = specs[0].node();
    auto ids = child<IdList>(spec);
    auto values = child<ExprList>(spec);
    if (!ids || !values || child<Type>(spec)) return std::nullopt;
    std::vector<std::string> names;
    declared_names(*decl_n, names);
    if (names.empty() || loses_comment(*decl_n, ids->node(), values->node())) return std::nullopt;
    return decl_n->id();
  }
  return std::nullopt;
}

static Caret var_to_short_var_decl(const EditCopy& copy, const StNode& node) {
  auto decl = std::optional(go_code_cmd::cast_node<VarDecl>(node));
  auto spec = child<VarSpec>(node);
  auto ids = spec ? child<IdList>(spec->node()) : std::nullopt;
  auto values = spec ? child<ExprList>(spec->node()) : std::nullopt;
  if (!ids || !values) stop("var_to_short_var_decl", "no values");
  const core::StModel& m = node.model();
  auto made = factory::mk_stmt(m, "x := 3");
  if (!made) stop("factory", made.error().message);
  const StNode stmt = made->node();
  auto a = AssignStmt<StNode>::cast(stmt);
  auto args = factory::mk_app_expr(m, ids->node().text());
  if (!a || !args || !a->lhs() || !a->rhs()) stop("var_to_short_var_decl", "bad template");
  a->rhs()->node().replace_with(values->node().clone_subtree());
  a->lhs()->node().replace_with(args->node());
  node.replace_with(stmt);
  copy.reprint({stmt});
  auto op = assign_op_token(stmt);
  if (!op) stop("var_to_short_var_decl", "no :=");
  return copy.offset_of(*op);
}

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_var_to_short_var_decl() {
  return make_node_cmd({"var.to.short.var.decl", "Convert to := declaration",
                        go_code_cmd::CmdKind::RefactorRewrite, &offer_var_to_short_var_decl,
                        &var_to_short_var_decl});
}

}  // namespace qelvish::go_code_cmds
