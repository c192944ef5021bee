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

#include "go/code_cmds/func_df.hpp"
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

std::string last_path_elem(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The names the file's imports bind (the written name, else the path's last element).
void import_names(const RawNode& root, std::vector<std::string>& out) {
  for (const RawNode& d : root.children()) {
    if (!d.is_composite(raw(GoNodeKind::ImportDecl))) continue;
    for (const auto& spec : ImportDecl<RawNode>::from_node(d).specs()) {
      if (auto name = spec.alias_text())
        out.push_back(*name);
      else if (auto path = spec.path(); path && !child_token(spec.node(), GoTokenKind::Dot))
        out.push_back(last_path_elem(*path));
    }
  }
}

// Every name declared inside the function body (statements, range clauses, nested ones too).
void local_names(const RawNode& fn, std::vector<std::string>& out) {
  for (const RawNode& d : fn.descendants()) {
    if (is_stmt_node(d)) declared_names(d, out);
    if (auto r = RangeClauseStmt<RawNode>::cast_ref(d); r && r->is_short_var_decl())
      if (auto lhs = r->lhs())
        for (const RawNode& e : lhs->node().children())
          if (auto id = child_token(e, GoTokenKind::Id)) out.push_back(id->text_string());
  }
}

// Whether an identifier named `name` below `n`, outside `skip`, reads it (an identifier that
// is not itself the whole left-hand side element of an assignment).
bool read_elsewhere(const RawNode& n, const std::string& name, const RawNode& skip) {
  const core::TextRange skipped = skip.range();
  for (const RawNode& d : n.descendants()) {
    if (!d.is_token_of(raw(GoTokenKind::Id)) || d.text().view() != name) continue;
    const core::TextRange r = d.range();
    if (r.start >= skipped.start && r.end() <= skipped.end()) continue;
    auto p = d.parent();
    if (!p || !p->is_composite(raw(GoNodeKind::IdExpr))) continue;
    if (is_assign_lhs(*p)) continue;
    return true;
  }
  return false;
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

  std::vector<std::string> locals, imports;
  local_names(*fn, locals);
  import_names(root, imports);
  std::vector<std::string> used;
  for (const RawNode& d : n->descendants())
    if (d.is_token_of(raw(GoTokenKind::Id))) used.push_back(d.text_string());
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  for (const std::string& name : used) {
    const bool local = std::find(locals.begin(), locals.end(), name) != locals.end();
    const bool import = std::find(imports.begin(), imports.end(), name) != imports.end();
    if (local && !read_elsewhere(*fn, name, *n)) return std::nullopt;
    if (import && !local && !read_elsewhere(root, name, *n)) return std::nullopt;
  }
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
static Offer offer_from_diags(const RawNode& root, std::span<const go_code_cmd::Diag> diags) {
  const go_code_cmd::Diag* d = go_code_cmd::shortest_diag(diags, go_checker::kUnreachableWriteId);
  auto stmt = d ? d->unreachable_write_node() : std::nullopt;
  return stmt ? offer_remove_unreach_stmt(root, *stmt) : std::nullopt;
}

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_remove_unreach_stmt() {
  return make_node_cmd({"remove.unreach.stmt", "Remove unreachable statement",
                        go_code_cmd::CmdKind::QuickFix, nullptr, &remove_unreach_stmt,
                        &offer_from_diags});
}

}  // namespace qelvish::go_code_cmds
