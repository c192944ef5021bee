// short.var.decl.to.var: a short variable declaration becomes a var declaration.
//
//   a, b := f()   =>   var a, b = f()
//
// Not offered where `:=` assigns to a variable already declared in the same block (or, in a
// function body, among the function's parameters and results): `var` would declare it twice.

#include <algorithm>

#include "go/code_cmds/stmt_rewrites.hpp"
#include "go/code_cmds/stmt_scope.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/ast/node_kind.hpp"
#include "go/lang/factory/factory.hpp"

namespace qelvish::go_code_cmds {

using core::RawNode;
using core::StNode;
using go_code_cmd::EditCopy;
using namespace go_lang;

namespace {

// Whether a name on the left of the statement is declared by another statement of its block or
// by the signature of the function whose body the block is.
bool redeclares(const AssignStmt<RawNode>& stmt, const RawNode& block) {
  std::vector<std::string> names;
  declared_names(stmt.node(), names);
  std::vector<std::string> others;
  for (const RawNode& c : block.children())
    if (c != stmt.node() && is_stmt_node(c)) declared_names(c, others);
  if (auto p = block.parent(); p && (p->is_composite(raw(GoNodeKind::FnDecl)) ||
                                     p->is_composite(raw(GoNodeKind::FnLitExpr))))
    signature_names(*p, others);
  for (const std::string& n : names)
    if (std::find(others.begin(), others.end(), n) != others.end()) return true;
  return false;
}

// Whether the left side lists names only: a broken one (`a.b, c :=`, stray characters) would
// make no var declaration.
bool names_only(const AssignStmt<RawNode>& stmt) {
  for (const RawNode& c : stmt.lhs()->node().children()) {
    if (c.is_token_of(raw(GoTokenKind::Comma)) || ast_detail::is_trivia_kind(c.kind())) continue;
    if (!is_node(c, GoNodeKind::IdExpr)) return false;
    auto id = child_token(c, GoTokenKind::Id);
    if (!id || id->text_string() != c.text_string()) return false;
  }
  return true;
}

}  // namespace

static Offer offer_short_var_decl_to_var(const RawNode& root, std::uint32_t offset) {
  for (const RawNode& tok : root.tokens_at_offset(offset)) {
    auto stmt = short_var_decl_of(tok);
    if (!stmt) continue;
    auto block = stmt->node().parent();
    if (!block || !block->is_composite(raw(GoNodeKind::BlockStmt)) ||
        is_case_clauses_block(*block) || !stmt->lhs() || !stmt->rhs() || !names_only(*stmt) ||
        redeclares(*stmt, *block))
      return std::nullopt;
    return stmt->node().id();
  }
  return std::nullopt;
}

static Caret short_var_decl_to_var(const EditCopy& copy, const StNode& node) {
  auto stmt = std::optional(go_code_cmd::cast_node<AssignStmt>(node));
  auto lhs = stmt->lhs();
  auto rhs = stmt->rhs();
  if (!lhs || !rhs) stop("short_var_decl_to_var", "missing side");
  auto made =
      factory::mk_stmt(node.model(), "var " + lhs->node().text() + " = " + rhs->node().text());
  if (!made) stop("factory", made.error().message);
  const StNode decl = made->node();
  auto spec = child<VarSpec>(decl);
  auto eq = spec ? child_token(spec->node(), GoTokenKind::Assign) : std::nullopt;
  if (!spec || !eq) stop("short_var_decl_to_var", "no var spec");
  node.replace_with(decl);
  copy.reprint({decl});
  return copy.offset_of(*eq);
}

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_short_var_decl_to_var() {
  return make_node_cmd({"short.var.decl.to.var", "Convert to var",
                        go_code_cmd::CmdKind::RefactorRewrite, &offer_short_var_decl_to_var,
                        &short_var_decl_to_var});
}

}  // namespace qelvish::go_code_cmds
