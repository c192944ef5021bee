/*
 * Locates the selector at a cursor offset by going from each token there to its parent node, and
 * tells real statements from expression statements in headers by looking at the statement's parent
 * and, inside a clause, at the siblings before it.
 */
#include "go/code_cmd/postfix.hpp"

#include "go/lang/parser/kinds.hpp"

namespace qelvish::go_code_cmd {

bool stands_as_stmt(const core::RawNode& stmt) {
  using go_lang::GoNodeKind;
  auto p = stmt.parent();
  if (!p) return false;
  auto is = [&](GoNodeKind k) { return p->is_composite(go_lang::raw(k)); };
  if (is(GoNodeKind::BlockStmt) || is(GoNodeKind::LabelStmt)) return true;
  if (!is(GoNodeKind::SwitchCaseStmt) && !is(GoNodeKind::SelectCaseStmt) &&
      !is(GoNodeKind::DefaultCaseStmt))
    return false;
  // A clause's statements follow its colon; before it stand the case values or communication.
  for (auto s = stmt.prev_sibling(); s; s = s->prev_sibling())
    if (s->is_token_of(go_lang::raw(go_lang::GoTokenKind::Colon))) return true;
  return false;
}

std::optional<core::RawNode> find_postfix_sel(const go_lang::GoFile& file, std::uint32_t offset,
                                              bool in_expr_stmt) {
  using go_lang::GoNodeKind;
  const core::RawNode root = file.ast();
  for (const core::RawNode& t : root.tokens_at_offset(offset)) {
    auto sel = t.parent();
    // Only the direct parent counts, so a token nested deeper inside the operand does not match
    // and the next token at the offset is tried.
    if (!sel || !sel->is_composite(go_lang::raw(GoNodeKind::SelExpr))) continue;
    if (!in_expr_stmt) return sel;
    auto stmt = sel->parent();
    if (stmt && stmt->is_composite(go_lang::raw(GoNodeKind::ExprStmt)) && stands_as_stmt(*stmt))
      return sel;
  }
  return std::nullopt;
}

}  // namespace qelvish::go_code_cmd
