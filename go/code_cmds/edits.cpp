/*
 * Builds and rearranges nodes of editable Go syntax trees. New statements are parsed from small
 * source templates and then adapted by swapping or removing a placeholder; a template that fails
 * to parse is a programming error and ends in core::fatal. A node is a handle, so a function
 * changes the tree even through a const reference. Where a node marks a position, the new one is
 * inserted before the old one is detached.
 */
#include "go/code_cmds/edits.hpp"

#include "go/lang/factory/factory.hpp"
#include "go/lang/sc_list/sc_list.hpp"

namespace qelvish::go_code_cmds {

using go_lang::Expr;
using go_lang::ExprVariant;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

Expr<St> strip_parens(Expr<St> e) {
  while (e.kind() == ExprVariant::Parens) {
    auto inner = go_lang::child<Expr>(e.node());
    if (!inner) break;
    // The inner expression is detached before it takes the place of `e`, so the result does not
    // hang in the parentheses it came from.
    inner->node().detach();
    e = std::move(*inner);
  }
  return e;
}

go_lang::ForStmt<St> mk_range_loop(IterKind /*kind*/, const core::StModel& tree, Expr<St> over) {
  auto made = go_lang::factory::mk_stmt(tree, "for range c {\n}");
  if (!made || made->kind() != go_lang::StmtVariant::ForStmt) core::fatal("common: bad for stmt");
  St loop = made->node();
  std::optional<St> placeholder;
  // The template has one identifier expression with the text "c", so the first match is the
  // placeholder.
  for (const St& n : loop.descendants())
    if (n.is_composite(go_lang::raw(GoNodeKind::IdExpr)) && n.text() == "c") {
      placeholder = n;
      break;
    }
  if (!placeholder) core::fatal("common: no placeholder in the for stmt");
  placeholder->insert_before(over.node());
  placeholder->detach();
  return go_lang::ForStmt<St>::from_node(loop);
}

std::uint32_t reprint_with_empty_line(const go_code_cmd::EditCopy& copy, const St& block,
                                      std::vector<St> relayout) {
  // A placeholder statement gives the block an indented line of its own; it goes again once
  // the printer has run, and so does the indentation of its line.
  auto placeholder = go_lang::factory::mk_stmt(copy.root().model(), "return");
  if (!placeholder) core::fatal("common: bad placeholder stmt");
  const St& p = placeholder->node();
  go_lang::ScList::of_block(block).insert_before(std::nullopt, go_lang::CommentedNode::collect(p),
                                                 go_lang::elem_kind<go_lang::Stmt>);
  copy.reprint(relayout);
  if (auto ws = p.prev_sibling(); ws && ws->is_token_of(go_lang::raw(GoTokenKind::Ws))) {
    // Keeps the text up to the last line break: "\n\t" becomes "\n". Without a line break, npos +
    // 1 wraps to 0 and the text becomes empty.
    const std::string text = ws->text();
    ws->set_token_text(text.substr(0, text.rfind('\n') + 1));
  }
  // The offset must be read while the placeholder is still in the tree.
  const std::uint32_t caret = copy.offset_of(p);
  p.detach();
  return caret;
}

void append_list_item(const St& list, const St& item) {
  bool has_expr = false;
  for (const St& c : list.children())
    if (Expr<St>::can_cast(c)) {
      has_expr = true;
      break;
    }
  if (has_expr) list.append_child(list.model().new_token(go_lang::raw(GoTokenKind::Comma), ","));
  list.append_child(item);
}

std::optional<St> break_before_close(const St& block) {
  auto close = go_lang::child_token(block, go_lang::GoTokenKind::RightCurly);
  if (!close) return std::nullopt;
  auto before = close->prev_sibling();
  if (before && before->is_token_of(go_lang::raw(go_lang::GoTokenKind::Ws))) {
    // Whitespace that already breaks the line is left as it is.
    if (before->text().find('\n') == std::string::npos) before->set_token_text("\n");
    return before;
  }
  const St lf = block.model().new_token(go_lang::raw(go_lang::GoTokenKind::Ws), "\n");
  close->insert_before(lf);
  return lf;
}

}  // namespace qelvish::go_code_cmds
