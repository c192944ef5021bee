// add.else: gives an if statement without else an empty else block, caret inside it.
//
//   if a {          if a {
//       x()   =>        x()
//   }               } else {
//                   }

#include "go/code_cmds/stmt_rewrites.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/factory/factory.hpp"

namespace qelvish::go_code_cmds {

using core::RawNode;
using core::StNode;
using go_code_cmd::EditCopy;
using namespace go_lang;

static Offer offer_add_else(const RawNode& root, std::uint32_t offset) {
  for (const RawNode& tok : root.tokens_at_offset(offset)) {
    auto ifs = if_stmt_of_header(tok);
    if (!ifs || ifs->else_block() || ifs->else_if() || !ifs->then_block()) continue;
    return ifs->node().id();
  }
  return std::nullopt;
}

static Caret add_else(const EditCopy& copy, const StNode& node) {
  auto ifs = std::optional(go_code_cmd::cast_node<IfStmt>(node));
  const core::StModel& m = node.model();
  auto made = factory::mk_stmt(m, "{\n}");
  if (!made) stop("factory", made.error().message);
  if (made->kind() != StmtVariant::BlockStmt) stop("add_else", "the template is no block");
  const StNode block = made->node();
  if (auto e = ifs->else_block()) {
    e->node().replace_with(block);
  } else if (auto ei = ifs->else_if()) {
    ei->node().replace_with(block);
  } else {
    auto then_b = ifs->then_block();
    if (!then_b) stop("add_else", "no then block");
    then_b->node().insert_pair_after(m.new_token(raw(GoTokenKind::KwElse), "else"), block);
  }
  copy.reprint({node});
  // The caret goes right after the new block's "{": the empty block stays as gofmt writes it.
  auto open = child_token(block, GoTokenKind::LeftCurly);
  if (!open) stop("add_else", "no stmt");
  return end_of(copy, *open);
}

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_add_else() {
  return make_node_cmd(
      {"add.else", "Add else", go_code_cmd::CmdKind::NoKind, &offer_add_else, &add_else});
}

}  // namespace qelvish::go_code_cmds
