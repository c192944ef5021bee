// remove.unreach.stmt: the quick fix of the "Unreachable statement" diagnostic; deletes the
// statement with its attached comments.
//
//   return x          return x
//   log(x)     =>     }
//   }
//
// Not offered where the rest of the code still needs the statement: a name it declares (or its
// label) is mentioned elsewhere in the function, or it holds the only use of a local variable or
// an import (Go refuses declared and unused names).

#include <algorithm>

#include "go/code_cmds/func_like.hpp"
#include "go/code_cmds/stmt_rewrites.hpp"
#include "go/code_cmds/stmt_scope.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/sc_list/sc_list.hpp"

namespace qelvish::go_code_cmds {

using core::RawNode;
using core::StNode;
using go_code_cmd::EditCopy;
using namespace go_lang;

namespace {

bool is_list_parent(const RawNode& p) {
  return p.is_composite(raw(GoNodeKind::BlockStmt)) ||
         p.is_composite(raw(GoNodeKind::SwitchCaseStmt)) ||
         p.is_composite(raw(GoNodeKind::SelectCaseStmt)) ||
         p.is_composite(raw(GoNodeKind::DefaultCaseStmt));
}

}  // namespace

static Offer offer_remove_unreach_stmt(const RawNode& root, core::NodeId id) {
  if (id.is_null() || id.raw >= root.tree().node_count()) return std::nullopt;
  auto n = RawNode::if_attached(root.shared_tree(), id);
  if (!n || !is_stmt_node(*n)) return std::nullopt;
  auto p = n->parent();
  if (!p || !is_list_parent(*p)) return std::nullopt;
  auto func = enclosing_func(*n);
  if (!func) return std::nullopt;
  const RawNode* fn = &func->node;

  std::vector<std::string> declared;
  declared_names(*n, declared);
  if (n->is_composite(raw(GoNodeKind::LabelStmt)))
    if (auto label = child_token(*n, GoTokenKind::Id)) declared.push_back(label->text_string());
  if (mentions_any(*fn, declared, *n)) return std::nullopt;

  if (holds_last_use(root, *fn, *n)) return std::nullopt;
  return id;
}

static Caret remove_unreach_stmt(const EditCopy& copy, const StNode& node) {
  auto stmt = Stmt<StNode>::cast(node);
  if (!stmt) go_code_cmd::throw_cast("Stmt", node.kind());
  auto parent = node.parent();
  const bool in_block = parent && parent->is_composite(raw(GoNodeKind::BlockStmt));
  const auto neighbour = [](std::optional<StNode> c, bool back) -> std::optional<StNode> {
    for (; c; c = back ? c->prev_sibling() : c->next_sibling()) {
      if (c->is_token_of(raw(GoTokenKind::Ws)) || c->is_token_of(raw(GoTokenKind::LineComment)) ||
          c->is_token_of(raw(GoTokenKind::MultiLineComment)) ||
          c->is_token_of(raw(GoTokenKind::Semicolon)))
        continue;
      if (is_stmt_node(*c)) return c;
      return std::nullopt;
    }
    return std::nullopt;
  };
  const std::optional<StNode> prev = neighbour(node.prev_sibling(), true);
  const std::optional<StNode> next = neighbour(node.next_sibling(), false);
  remove_stmt(*stmt);
  if (!parent) return std::nullopt;
  copy.reprint({*parent});
  if (!in_block) return std::nullopt;
  if (prev) return end_of(copy, *prev);
  if (next) return copy.offset_of(*next);
  if (auto open = child_token(*parent, GoTokenKind::LeftCurly)) return end_of(copy, *open);
  return std::nullopt;
}

// The statement of the shortest "unreacheable.write" diagnostic, when removing it is safe.
static Offer unreach_offer(const RawNode& root, std::span<const go_code_cmd::Diag> diags) {
  const go_code_cmd::Diag* d = go_code_cmd::shortest_diag(diags, go_checker::kUnreachableWriteId);
  auto stmt = d ? d->unreachable_write_node() : std::nullopt;
  return stmt ? offer_remove_unreach_stmt(root, *stmt) : std::nullopt;
}

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_remove_unreach_stmt() {
  return make_node_cmd({"remove.unreach.stmt", "Remove unreachable statement",
                        go_code_cmd::CmdKind::QuickFix, nullptr, &remove_unreach_stmt,
                        &unreach_offer});
}

}  // namespace qelvish::go_code_cmds
