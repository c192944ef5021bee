// unwrap.else: drops the else of an if statement whose then block ends in return, moving the
// else block's statements (with their comments) behind the if statement.
//
//   if err != nil {         if err != nil {
//       return err              return err
//   } else {          =>    }
//       g()                 g()
//   }
//
// Not offered where the moved code would mean something else: when it uses a name the if header
// declares, when a name it declares is also declared in the enclosing block (or its function's
// signature, for a function body) or used after the if statement, or when the function jumps
// with goto (a label could then be jumped over a declaration).

#include "core/core/base/algo.hpp"
#include "go/code_cmds/func_like.hpp"
#include "go/code_cmds/stmt_rewrites.hpp"
#include "go/code_cmds/stmt_scope.hpp"
#include "go/lang/ast/ast.hpp"

namespace qelvish::go_code_cmds {

using core::RawNode;
using core::StNode;
using go_code_cmd::EditCopy;
using namespace go_lang;

namespace {

// The last statement of a block, trailing empty statements skipped.
std::optional<RawNode> last_stmt(const RawNode& block) {
  for (std::optional<RawNode> c = block.last_child(); c; c = c->prev_sibling()) {
    if (!is_stmt_node(*c)) continue;
    if (c->is_composite(raw(GoNodeKind::EmptyStmt))) continue;
    return c;
  }
  return std::nullopt;
}

bool has_goto(const RawNode& n) {
  for (const RawNode& d : n.descendants())
    if (d.is_token_of(raw(GoTokenKind::KwGoto))) return true;
  return false;
}

// Whether moving the else block's statements into the enclosing block keeps every name bound
// as it was.
bool names_stay(const IfStmt<RawNode>& ifs, const RawNode& else_block, const RawNode& block) {
  std::vector<std::string> header;
  if (auto init = ifs.init()) declared_names(init->node(), header);
  if (mentions_any(else_block, header)) return false;

  std::vector<std::string> moved;
  for (const RawNode& c : else_block.children())
    if (is_stmt_node(c)) declared_names(c, moved);
  if (moved.empty()) return true;
  std::vector<std::string> outer;
  for (const RawNode& c : block.children())
    if (is_stmt_node(c) && c != ifs.node()) declared_names(c, outer);
  if (auto p = block.parent(); p && (p->is_composite(raw(GoNodeKind::FnDecl)) ||
                                     p->is_composite(raw(GoNodeKind::FnLitExpr))))
    signature_names(*p, outer);
  for (const std::string& name : moved)
    if (std::find(outer.begin(), outer.end(), name) != outer.end()) return false;
  for (std::optional<RawNode> c = ifs.node().next_sibling(); c; c = c->next_sibling())
    if (mentions_any(*c, moved)) return false;
  auto fn = enclosing_func(block);
  return !has_goto(fn ? fn->node : block);
}

}  // namespace

static Offer offer_unwrap_else(const RawNode& root, std::uint32_t offset) {
  for (const RawNode& tok : root.tokens_at_offset(offset)) {
    auto ifs = if_stmt_of_header(tok);
    if (!ifs) continue;
    auto e = ifs->else_block();
    auto then_b = ifs->then_block();
    auto parent = ifs->node().parent();
    if (!e || !then_b || !parent || !parent->is_composite(raw(GoNodeKind::BlockStmt)) ||
        is_case_clauses_block(*parent))
      continue;
    auto last = last_stmt(then_b->node());
    if (!last || !last->is_composite(raw(GoNodeKind::ReturnStmt))) continue;
    // Comments between the then block and the else block would lose their place.
    bool lost = false;
    for (std::optional<RawNode> c = then_b->node().next_sibling(); c && *c != e->node();
         c = c->next_sibling())
      lost = lost || is_comment_token(*c);
    if (lost || !names_stay(*ifs, e->node(), *parent)) return std::nullopt;
    return ifs->node().id();
  }
  return std::nullopt;
}

static Caret unwrap_else(const EditCopy& copy, const StNode& node) {
  auto ifs = std::optional(go_code_cmd::cast_node<IfStmt>(node));
  auto parent = node.parent();
  if (!parent || !parent->is_composite(raw(GoNodeKind::BlockStmt)))
    stop("unwrap_else", "the if statement is not in a block");
  auto e = ifs->else_block();
  auto then_b = ifs->then_block();
  if (!e || !then_b) stop("unwrap_else", "no else block");

  // The else block's content between its braces, without the line breaks around it.
  std::vector<StNode> moved;
  {
    auto open = child_token(e->node(), GoTokenKind::LeftCurly);
    auto close = child_token(e->node(), GoTokenKind::RightCurly);
    std::optional<StNode> c = open ? open->next_sibling() : e->node().first_child();
    for (; c && (!close || *c != *close); c = c->next_sibling()) moved.push_back(*c);
    const auto is_ws = [](const StNode& n) { return n.is_token_of(raw(GoTokenKind::Ws)); };
    while (!moved.empty() && is_ws(moved.front())) moved.erase(moved.begin());
    while (!moved.empty() && is_ws(moved.back())) moved.pop_back();
  }
  // Everything after the then block (whitespace, else, the block) leaves the if statement.
  std::vector<StNode> dropped;
  for (std::optional<StNode> c = then_b->node().next_sibling(); c; c = c->next_sibling())
    dropped.push_back(*c);
  for (const StNode& d : dropped) d.detach();

  if (!moved.empty()) {
    const core::StModel& m = node.model();
    std::vector<StNode> run;
    run.push_back(m.new_token(raw(GoTokenKind::Ws), "\n"));
    for (const StNode& n : moved) {
      n.detach();
      run.push_back(n);
    }
    // The if statement's own separator (an empty semicolon) must stay right after it.
    // (a comment on the if statement's last line stays there).
    std::optional<StNode> sep;
    for (std::optional<StNode> c = node.next_sibling(); c; c = c->next_sibling()) {
      if (c->is_token_of(raw(GoTokenKind::Semicolon))) sep = c;
      const bool same_line =
          (c->is_token_of(raw(GoTokenKind::Ws)) && c->text().find('\n') == std::string::npos) ||
          c->is_token_of(raw(GoTokenKind::MultiLineComment)) ||
          c->is_token_of(raw(GoTokenKind::LineComment));
      if (!same_line) break;
    }
    StNode anchor = sep ? *sep : node;
    if (!sep) run.insert(run.begin(), m.new_token(raw(GoTokenKind::Semicolon), ""));
    // The last statement of a one-line block had no separator of its own.
    if (is_stmt_node(run.back())) run.push_back(m.new_token(raw(GoTokenKind::Semicolon), ""));
    anchor.insert_all_after(run);
  }
  copy.reprint({*parent});
  return end_of(copy, node);
}

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_unwrap_else() {
  return make_node_cmd({"unwrap.else", "Unwrap else", go_code_cmd::CmdKind::RefactorRewrite,
                        &offer_unwrap_else, &unwrap_else});
}

}  // namespace qelvish::go_code_cmds
