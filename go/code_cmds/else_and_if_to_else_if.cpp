// else.and.if.to.else.if: an else block whose only statement is an if statement becomes an
// else-if branch.
//
//   } else {               } else if b {
//       if b {       =>        y()
//           y()            }
//       }
//   }
//
// Not offered when the else block holds a comment of its own: it would have no place to go.

#include "go/code_cmds/stmt_rewrites.hpp"
#include "go/code_cmds/stmt_scope.hpp"
#include "go/lang/ast/ast.hpp"

namespace qelvish::go_code_cmds {

using core::RawNode;
using core::StNode;
using go_code_cmd::EditCopy;
using namespace go_lang;

namespace {

// The one statement of a block, or none.
template <typename N>
std::optional<N> only_stmt(const N& block) {
  std::optional<N> found;
  for (std::optional<N> c = block.first_child(); c; c = c->next_sibling()) {
    if (!is_stmt_node(*c)) continue;
    if (found) return std::nullopt;
    found = c;
  }
  return found;
}

}  // namespace

static Offer offer_else_and_if_to_else_if(const RawNode& root, std::uint32_t offset) {
  for (const RawNode& tok : root.tokens_at_offset(offset)) {
    auto ifs = if_stmt_of_header(tok);
    if (!ifs) continue;
    auto e = ifs->else_block();
    if (!e) continue;
    auto inner = only_stmt(e->node());
    if (!inner || !inner->is_composite(raw(GoNodeKind::IfStmt))) continue;
    if (has_comment_child(e->node())) return std::nullopt;
    return ifs->node().id();
  }
  return std::nullopt;
}

static Caret else_and_if_to_else_if(const EditCopy& copy, const StNode& node) {
  auto ifs = std::optional(go_code_cmd::cast_node<IfStmt>(node));
  auto e = ifs->else_block();
  if (!e) stop("else_and_if_to_else_if", "no else block");
  auto inner = only_stmt(e->node());
  if (!inner || !inner->is_composite(raw(GoNodeKind::IfStmt)))
    stop("else_and_if_to_else_if", "no if statement in else");
  inner->detach();
  e->node().replace_with(*inner);
  copy.reprint({*inner});
  return std::nullopt;
}

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_else_and_if_to_else_if() {
  return make_node_cmd({"else.and.if.to.else.if", "Convert 'else { if' to 'else if {'",
                        go_code_cmd::CmdKind::RefactorRewrite, &offer_else_and_if_to_else_if,
                        &else_and_if_to_else_if});
}

}  // namespace qelvish::go_code_cmds
