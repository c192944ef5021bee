// to.multi.line.func.lit and to.single.line.func.lit: lay a function literal with at most one
// statement out over several lines, or on one line.
//
//   func(i, j int) bool { return s[i] < s[j] }   <=>   func(i, j int) bool {
//                                                          return s[i] < s[j]
//                                                      }
//
// The single-line form is not offered when the literal holds a line comment (the code after it
// would join the comment), a line break that ends a statement or declaration inside it (the
// joined text would not parse), or where Go's formatter would spread the line again.

#include "go/code_cmds/siblings.hpp"
#include "go/code_cmds/stmt_rewrites.hpp"
#include "go/code_cmds/stmt_scope.hpp"
#include "go/lang/ast/ast.hpp"

namespace qelvish::go_code_cmds {

using core::RawNode;
using core::StNode;
using go_code_cmd::EditCopy;
using namespace go_lang;

namespace {

template <typename N>
std::size_t stmt_count(const N& block) {
  std::size_t n = 0;
  for (std::optional<N> c = block.first_child(); c; c = c->next_sibling())
    if (is_stmt_node(*c)) ++n;
  return n;
}

// The function literal the first token at the offset lies in, with its body, when the body
// holds at most one statement.
std::optional<RawNode> small_func_lit_at(const RawNode& root, std::uint32_t offset) {
  for (const RawNode& tok : root.tokens_at_offset(offset)) {
    std::optional<RawNode> lit;
    for (std::optional<RawNode> p = tok.parent(); p; p = p->parent())
      if (p->is_composite(raw(GoNodeKind::FnLitExpr))) {
        lit = p;
        break;
      }
    if (!lit) continue;
    auto body = child<BlockStmt>(*lit);
    if (!body || stmt_count(body->node()) > 1) return std::nullopt;
    // A body still being typed (no closing brace) is no literal to lay out yet.
    auto close = child_token(body->node(), GoTokenKind::RightCurly);
    if (!close || close->text().view() != "}") return std::nullopt;
    return lit;
  }
  return std::nullopt;
}

// Whether Go ends a statement at a line break after a token of this kind.
bool ends_line_statement(const RawNode& tok) {
  if (!tok.kind().is_token()) return false;
  const auto k = static_cast<GoTokenKind>(tok.kind().kind);
  if (k == GoTokenKind::Id || is_literal(k)) return true;
  for (GoTokenKind t : {GoTokenKind::KwBreak, GoTokenKind::KwContinue, GoTokenKind::KwFallthrough,
                        GoTokenKind::KwReturn, GoTokenKind::Inc, GoTokenKind::Dec,
                        GoTokenKind::RightParen, GoTokenKind::RightSquare, GoTokenKind::RightCurly})
    if (k == t) return true;
  return false;
}

// The widest literal Go's formatter keeps on one line.
constexpr std::size_t kOneLineWidth = 100;

bool is_trivia_token(const RawNode& n) {
  return n.kind().is_token() && is_trivia(static_cast<GoTokenKind>(n.kind().kind));
}

// Whether joining the literal's lines keeps it one valid expression: no line comment, and every
// line break either follows a token after which Go inserts no semicolon or precedes a closing
// parenthesis or brace (where the semicolon may be left out).
bool joins_cleanly(const RawNode& lit) {
  const RawNode last = lit.last_leaf();
  std::optional<RawNode> prev_real;
  bool pending_break = false, comma_break = false;
  for (std::optional<RawNode> t = lit.first_leaf(); t; t = t->next_leaf()) {
    if (t->is_token_of(raw(GoTokenKind::LineComment))) return false;
    const bool ws_break = t->is_token_of(raw(GoTokenKind::Ws)) &&
                          t->text().view().find('\n') != std::string_view::npos;
    if (ws_break) {
      if (prev_real && ends_line_statement(*prev_real)) pending_break = true;
      if (prev_real && prev_real->is_token_of(raw(GoTokenKind::Comma))) comma_break = true;
    } else if (!is_trivia_token(*t)) {
      // An empty semicolon token stands where a line break ended a statement.
      const bool auto_semi =
          t->is_token_of(raw(GoTokenKind::Semicolon)) && t->text().view().empty();
      if (!auto_semi) {
        const bool closing = t->is_token_of(raw(GoTokenKind::RightCurly)) ||
                             t->is_token_of(raw(GoTokenKind::RightParen));
        if (pending_break && !closing) return false;
        // `1,` + line break + `}` joins as `1,}`, which Go's formatter would not keep.
        if (comma_break && closing) return false;
        comma_break = false;
        pending_break = false;
        prev_real = t;
      }
    }
    if (*t == last) break;
  }
  // Go's formatter keeps a literal on one line only while no block but literal bodies is inside
  // it and the line stays short; anything else it would spread again.
  auto body = child<BlockStmt>(lit);
  for (const RawNode& d : lit.descendants()) {
    if (!d.is_composite(raw(GoNodeKind::BlockStmt)) || (body && d == body->node())) continue;
    auto p = d.parent();
    if (!p || !p->is_composite(raw(GoNodeKind::FnLitExpr))) return false;
  }
  std::size_t width = 0;
  bool in_space = false;
  const core::CowStr text = lit.text();
  for (char ch : text.view()) {
    const bool space = ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
    if (!space || !in_space) ++width;
    in_space = space;
  }
  return width <= kOneLineWidth;
}

}  // namespace

static Offer offer_to_multiline_func_lit(const RawNode& root, std::uint32_t offset) {
  auto lit = small_func_lit_at(root, offset);
  if (!lit || lit->text().view().find('\n') != std::string_view::npos) return std::nullopt;
  return lit->id();
}

static Offer offer_to_single_line_func_lit(const RawNode& root, std::uint32_t offset) {
  auto lit = small_func_lit_at(root, offset);
  if (!lit || lit->text().view().find('\n') == std::string_view::npos || !joins_cleanly(*lit))
    return std::nullopt;
  return lit->id();
}

static Caret to_multiline_func_lit(const EditCopy& copy, const StNode& node) {
  if (!node.is_composite(raw(GoNodeKind::FnLitExpr)))
    go_code_cmd::throw_cast("FnLitExpr", node.kind());
  auto body = child<BlockStmt>(node);
  auto open = body ? child_token(body->node(), GoTokenKind::LeftCurly) : std::nullopt;
  if (!open) stop("to_multiline_func_lit", "no body");
  const core::StModel& m = node.model();
  open->insert_after(m.new_token(raw(GoTokenKind::Ws), "\n"));
  if (stmt_count(body->node()) > 0) {
    auto close = child_token(body->node(), GoTokenKind::RightCurly);
    if (!close) stop("to_multiline_func_lit", "no closing brace");
    close->insert_before(m.new_token(raw(GoTokenKind::Ws), "\n"));
  }
  copy.reprint({node});
  return std::nullopt;
}

static Caret to_single_line_func_lit(const EditCopy& copy, const StNode& node) {
  if (!node.is_composite(raw(GoNodeKind::FnLitExpr)))
    go_code_cmd::throw_cast("FnLitExpr", node.kind());
  std::vector<StNode> breaks;
  for (const StNode& d : node.descendants())
    if (d.is_token_of(raw(GoTokenKind::Ws)) && d.text().find('\n') != std::string::npos)
      breaks.push_back(d);
  for (const StNode& ws : breaks) {
    ws.set_token_text(remove_char(ws.text(), '\n'));
  }
  copy.reprint({node});
  return std::nullopt;
}

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_to_multi_line_func_lit() {
  return make_node_cmd({"to.multi.line.func.lit", "Convert to multiline func literal",
                        go_code_cmd::CmdKind::RefactorRewrite, &offer_to_multiline_func_lit,
                        &to_multiline_func_lit});
}

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_to_single_line_func_lit() {
  return make_node_cmd({"to.single.line.func.lit", "Convert to single func literal",
                        go_code_cmd::CmdKind::RefactorRewrite, &offer_to_single_line_func_lit,
                        &to_single_line_func_lit});
}

}  // namespace qelvish::go_code_cmds
