#include "go/code_cmd/postfix.hpp"

#include "go/lang/parser/kinds.hpp"

namespace qelvish::go_code_cmd {

std::optional<core::RawNode> find_postfix_sel(const go_lang::GoFile& file, std::uint32_t offset,
                                              bool in_expr_stmt) {
  using go_lang::GoNodeKind;
  const core::RawNode root = file.ast();
  for (const core::RawNode& t : root.tokens_at_offset(offset)) {
    auto sel = t.parent();
    if (!sel || !sel->is_composite(go_lang::raw(GoNodeKind::SelExpr))) continue;
    if (!in_expr_stmt) return sel;
    auto stmt = sel->parent();
    if (stmt && stmt->is_composite(go_lang::raw(GoNodeKind::ExprStmt))) return sel;
  }
  return std::nullopt;
}

}  // namespace qelvish::go_code_cmd
