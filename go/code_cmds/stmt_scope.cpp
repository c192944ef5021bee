#include "go/code_cmds/stmt_scope.hpp"

#include <algorithm>

#include "go/lang/ast/ast.hpp"

namespace qelvish::go_code_cmds {

using core::RawNode;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

namespace {

bool is_node(const RawNode& n, GoNodeKind k) {
  return n.is_composite(go_lang::raw(k));
}

void add_name(const RawNode& id, std::vector<std::string>& out) {
  std::string name = id.text_string();
  if (!name.empty() && name != "_") out.push_back(std::move(name));
}

// The Id tokens of every IdList below `n`.
void id_list_names(const RawNode& n, std::vector<std::string>& out) {
  for (const RawNode& d : n.descendants()) {
    if (!is_node(d, GoNodeKind::IdList)) continue;
    for (const RawNode& c : d.children())
      if (c.is_token_of(go_lang::raw(GoTokenKind::Id))) add_name(c, out);
  }
}

}  // namespace

bool is_comment_token(const RawNode& n) {
  return n.is_token_of(go_lang::raw(GoTokenKind::LineComment)) ||
         n.is_token_of(go_lang::raw(GoTokenKind::MultiLineComment));
}

bool has_comment(const RawNode& n) {
  for (const RawNode& d : n.descendants())
    if (is_comment_token(d)) return true;
  return false;
}

bool has_comment_child(const RawNode& n) {
  for (const RawNode& c : n.children())
    if (is_comment_token(c)) return true;
  return false;
}

void declared_names(const RawNode& stmt, std::vector<std::string>& out) {
  if (is_node(stmt, GoNodeKind::LabelStmt)) {
    for (const RawNode& c : stmt.children())
      if (is_stmt_node(c)) declared_names(c, out);
    return;
  }
  if (auto a = go_lang::AssignStmt<RawNode>::cast_ref(stmt)) {
    if (!a->is_short_var_decl()) return;
    auto lhs = a->lhs();
    if (!lhs) return;
    for (const RawNode& e : lhs->node().children())
      if (is_node(e, GoNodeKind::IdExpr))
        if (auto id = go_lang::child_token(e, GoTokenKind::Id)) add_name(*id, out);
    return;
  }
  if (is_node(stmt, GoNodeKind::VarDecl)) {
    for (const RawNode& spec : stmt.children())
      if (auto ids = go_lang::child<go_lang::IdList>(spec))
        for (const RawNode& c : ids->node().children())
          if (c.is_token_of(go_lang::raw(GoTokenKind::Id))) add_name(c, out);
    return;
  }
  if (is_node(stmt, GoNodeKind::TyDecl)) {
    for (const RawNode& spec : stmt.children())
      if (is_node(spec, GoNodeKind::TyDefSpec) || is_node(spec, GoNodeKind::TyAliasSpec))
        if (auto id = go_lang::child_token(spec, GoTokenKind::Id)) add_name(*id, out);
  }
}

void signature_names(const RawNode& fn, std::vector<std::string>& out) {
  for (const RawNode& c : fn.children()) {
    if (is_node(c, GoNodeKind::BlockStmt)) continue;
    id_list_names(c, out);
    if (is_node(c, GoNodeKind::TyParamList) || is_node(c, GoNodeKind::FuncSign))
      for (const RawNode& d : c.descendants())
        if (is_node(d, GoNodeKind::TyParamDecl))
          for (const RawNode& t : d.children())
            if (t.is_token_of(go_lang::raw(GoTokenKind::Id))) add_name(t, out);
  }
}

bool mentions_any(const RawNode& n, const std::vector<std::string>& names,
                  const std::optional<RawNode>& skip) {
  if (names.empty()) return false;
  const core::RawTree& t = n.tree();
  const std::optional<core::TextRange> skipped = skip ? std::optional(skip->range()) : std::nullopt;
  core::IdDescendants d(t, n.id());
  for (core::NodeId id = d.next(); !id.is_null(); id = d.next()) {
    if (!t.kind(id).is_token_of(go_lang::raw(GoTokenKind::Id))) continue;
    if (skipped) {
      const core::TextRange r = t.range(id);
      if (r.start >= skipped->start && r.end() <= skipped->end()) continue;
    }
    const core::CowStr text = t.text(id);
    if (std::find(names.begin(), names.end(), text.view()) != names.end()) return true;
  }
  return false;
}

bool is_case_clauses_block(const RawNode& block) {
  auto p = block.parent();
  return p && (is_node(*p, GoNodeKind::SwitchStmt) || is_node(*p, GoNodeKind::SelectStmt));
}

}  // namespace qelvish::go_code_cmds
