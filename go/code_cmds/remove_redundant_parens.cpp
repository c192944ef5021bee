// remove.redundant.parens: the quick fix of an "inspection.redundant.paren" finding (the one
// with the shortest range).
//
//   x := (a + b)   ->   x := a + b
//
// The statement (or top-level declaration) around it is laid out again, so that spacing that
// depends on the expression's nesting reads as gofmt writes it (`(a * b) + c` becomes
// `a*b + c`), and a space separates tokens that would otherwise run together (`return(x)`).
// Parentheses holding a comment are not offered: the comment would go with them.

#include "go/code_cmd/args.hpp"
#include "go/code_cmd/common.hpp"
#include "go/lang/ast/access.hpp"

namespace qelvish::go_code_cmds {

using namespace go_code_cmd;
using core::RawNode;
using core::StNode;
using go_lang::GoTokenKind;

namespace {

template <typename N>
bool is_comment(const N& n) {
  return n.is_token_of(raw(GoTokenKind::LineComment)) ||
         n.is_token_of(raw(GoTokenKind::MultiLineComment));
}

bool wordy(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || u >= 0x80;
}
bool operatorish(char c) {
  return std::string_view("+-*/%&|^<>=!:.").find(c) != std::string_view::npos;
}
// Whether two texts side by side could read as other tokens.
bool would_fuse(std::string_view left, std::string_view right) {
  if (left.empty() || right.empty()) return false;
  const char a = left.back(), b = right.front();
  return (wordy(a) && wordy(b)) || (operatorish(a) && operatorish(b));
}

// The token directly next to the node, when no whitespace or comment separates them.
std::optional<StNode> touching_token(const StNode& n, bool before) {
  auto leaf = before ? n.first_leaf().prev_leaf() : n.last_leaf().next_leaf();
  if (!leaf || leaf->is_token_of(raw(GoTokenKind::Ws)) || is_comment(*leaf)) return std::nullopt;
  return leaf;
}

class RemoveRedundantParens final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "remove.redundant.parens"; }

  void actions(const CmdCtx& ctx, std::span<const Diag> diags, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    const Diag* d = shortest_diag(diags, go_checker::kRedundantParenId);
    if (!d) return;
    auto id = d->redundant_paren_node();
    if (!id) return;
    const RawNode root = ctx.file.ast();
    auto parens = RawNode::if_attached(root.shared_tree(), *id);
    if (!parens || !go_lang::ParensExpr<RawNode>::can_cast(*parens)) return;
    for (auto it = parens->descendants(); auto n = it.next();)
      if (is_comment(*n)) return;
    offer(out, {"Remove redundant parenthesis", CmdKind::QuickFix, encode_node_id(*id)});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    EditCopy copy(ctx);
    const auto parens = copy.node_as<go_lang::ParensExpr>(decode_node_id(args));
    const StNode& p = parens.node();
    std::optional<StNode> inner;
    for (const StNode& c : p.children()) {
      if (is_comment(c)) throw_failed();
      if (!c.is_token() && !inner) inner = c;
    }
    if (!inner) return copy.finish();
    std::optional<StNode> region;
    for (auto a = p.parent(); a && !region; a = a->parent())
      if (go_lang::Stmt<StNode>::can_cast(*a) || go_lang::Decl<StNode>::can_cast(*a)) region = a;
    const auto before = touching_token(p, true);
    const auto after = touching_token(p, false);
    inner->detach();
    p.insert_before(*inner);
    p.detach();
    // The separating space goes right after the token before (and before the token after), the
    // one place the printer keeps it.
    const core::StModel& tree = copy.root().model();
    if (before && would_fuse(before->text(), inner->first_leaf().text()))
      before->insert_after(tree.new_token(raw(GoTokenKind::Ws), " "));
    if (after && would_fuse(inner->last_leaf().text(), after->text()))
      after->insert_before(tree.new_token(raw(GoTokenKind::Ws), " "));
    copy.reprint({region ? *region : *inner});
    return copy.finish();
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_remove_redundant_parens() {
  return std::make_shared<RemoveRedundantParens>();
}

}  // namespace qelvish::go_code_cmds
