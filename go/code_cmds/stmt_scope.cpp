/*
 * Answers from syntax alone what a rewrite must know before it moves or drops code: which names a
 * statement or signature declares, whether a subtree mentions certain names or holds a comment,
 * and whether an assigned value can go. Names are compared as text, without resolving scopes, so a
 * shadowing variable counts as the same name. The longest path starts at value_must_stay, which
 * looks for calls and receives and then asks holds_last_use; that gathers local and import names
 * and searches for reads outside the value.
 */
#include "go/code_cmds/stmt_scope.hpp"

#include <algorithm>

#include "go/lang/ast/ast.hpp"
#include "go/lang/ast/node_kind.hpp"

namespace qelvish::go_code_cmds {

using core::RawNode;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

// An id can outlive its node, so both a detached node and one of another kind give none.
std::optional<RawNode> live_expr_stmt(const RawNode& root, core::NodeId id) {
  auto stmt = RawNode::if_attached(root.shared_tree(), id);
  if (!stmt || !stmt->is_composite(go_lang::raw(GoNodeKind::ExprStmt))) return std::nullopt;
  return stmt;
}

namespace {

using go_lang::is_node;

void add_name(const RawNode& id, std::vector<std::string>& out) {
  std::string name = id.text_string();
  // The blank identifier declares nothing and may be repeated, so it must not count as a clash.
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

// Looks at any depth, unlike has_comment_child, which sees only comments lying directly under the
// node.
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

// Appends only what the statement declares in its own block: a name declared in the header or body
// of a nested statement is not included. Existing entries of `out` stay, and duplicates are not
// removed.
void declared_names(const RawNode& stmt, std::vector<std::string>& out) {
  // A label opens no scope: in `L: x := 1` the name x belongs to the surrounding block, so the
  // labelled statement is looked into.
  if (is_node(stmt, GoNodeKind::LabelStmt)) {
    for (const RawNode& c : stmt.children())
      if (is_stmt_node(c)) declared_names(c, out);
    return;
  }
  if (auto a = go_lang::AssignStmt<RawNode>::cast_ref(stmt)) {
    // A plain `a = 1` writes to a variable that exists already and declares nothing.
    if (!a->is_short_var_decl()) return;
    auto lhs = a->lhs();
    if (!lhs) return;
    for (const RawNode& e : lhs->node().children())
      if (is_node(e, GoNodeKind::IdExpr))
        if (auto id = go_lang::child_token(e, GoTokenKind::Id)) add_name(*id, out);
    return;
  }
  if (is_node(stmt, GoNodeKind::VarDecl)) {
    // Children without an IdList, such as the keyword, are passed over, so a grouped declaration
    // of `a int` and `b, c = 1, 2` gives a, b and c.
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
    // The body is skipped because its declarations are not part of the signature.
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
  // A plain range, not an optional one: g++ 12 takes the optional's value for uninitialised
  // (-Wmaybe-uninitialized) once the loop is inlined.
  const core::TextRange skipped = skip ? skip->range() : core::TextRange{};
  // The walk goes over bare ids and checks the kind first, so text is fetched only for Id tokens
  // outside the skipped range.
  core::IdDescendants d(t, n.id());
  for (core::NodeId id = d.next(); !id.is_null(); id = d.next()) {
    if (!t.kind(id).is_token_of(go_lang::raw(GoTokenKind::Id))) continue;
    if (skip && skipped.covers(t.range(id))) continue;
    const core::CowStr text = t.text(id);
    if (std::find(names.begin(), names.end(), text.view()) != names.end()) return true;
  }
  return false;
}

// The children of such a block are case clauses, so a statement cannot be put directly among them.
bool is_case_clauses_block(const RawNode& block) {
  auto p = block.parent();
  return p && (is_node(*p, GoNodeKind::SwitchStmt) || is_node(*p, GoNodeKind::SelectStmt));
}

namespace {

// For `net/http` this gives `http`; a path without a slash comes back whole.
std::string last_path_elem(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The names the file's imports bind (the written name, else the path's last element).
void import_names(const RawNode& root, std::vector<std::string>& out) {
  for (const RawNode& d : root.children()) {
    if (!d.is_composite(go_lang::raw(GoNodeKind::ImportDecl))) continue;
    for (const auto& spec : go_lang::ImportDecl<RawNode>::from_node(d).specs()) {
      if (auto name = spec.alias_text())
        out.push_back(*name);
      else if (auto path = spec.path();
               path && !go_lang::child_token(spec.node(), GoTokenKind::Dot))
        out.push_back(last_path_elem(*path));
    }
  }
}

// Every name declared inside the function body (statements, range clauses, nested ones too).
void local_names(const RawNode& fn, std::vector<std::string>& out) {
  for (const RawNode& d : fn.descendants()) {
    if (is_stmt_node(d)) declared_names(d, out);
    if (auto r = go_lang::RangeClauseStmt<RawNode>::cast_ref(d); r && r->is_short_var_decl())
      if (auto lhs = r->lhs())
        for (const RawNode& e : lhs->node().children())
          if (auto id = go_lang::child_token(e, GoTokenKind::Id)) out.push_back(id->text_string());
  }
}

// Whether an identifier named `name` below `n`, outside `skip`, reads it (an identifier that
// is not itself the whole left-hand side element of an assignment).
bool read_elsewhere(const RawNode& n, const std::string& name, const RawNode& skip) {
  const core::TextRange skipped = skip.range();
  for (const RawNode& d : n.descendants()) {
    if (!d.is_token_of(go_lang::raw(GoTokenKind::Id)) || d.text().view() != name) continue;
    const core::TextRange r = d.range();
    if (r.start >= skipped.start && r.end() <= skipped.end()) continue;
    auto p = d.parent();
    // An Id token counts as a read only as an IdExpr; a name in a declaration's IdList does not.
    if (!p || !p->is_composite(go_lang::raw(GoNodeKind::IdExpr))) continue;
    // Go does not count `x = 1` as a use of x, so a variable that is only assigned elsewhere still
    // has its last read in the part.
    if (go_lang::is_assign_lhs(*p)) continue;
    return true;
  }
  return false;
}

}  // namespace

// With `y := 1` and `x = y`, and no other read of y, dropping the value y would leave y declared
// and not used, which Go rejects. Parameters are not collected as locals, since Go lets them go
// unread.
bool holds_last_use(const RawNode& root, const RawNode& fn, const RawNode& part) {
  std::vector<std::string> locals, imports;
  local_names(fn, locals);
  import_names(root, imports);
  std::vector<std::string> used;
  for (const RawNode& d : part.descendants())
    if (d.is_token_of(go_lang::raw(GoTokenKind::Id))) used.push_back(d.text_string());
  std::sort(used.begin(), used.end());
  // Each name is searched for once, however often the part repeats it.
  used.erase(std::unique(used.begin(), used.end()), used.end());
  for (const std::string& name : used) {
    const bool local = std::find(locals.begin(), locals.end(), name) != locals.end();
    const bool import = std::find(imports.begin(), imports.end(), name) != imports.end();
    if (local && !read_elsewhere(fn, name, part)) return true;
    // A local name hides an import of the same name, so the import test is left out for it.
    // Imports are searched for in the whole file, locals only in the function.
    if (import && !local && !read_elsewhere(root, name, part)) return true;
  }
  return false;
}

// Calls and receives are looked for first, since they have effects whether or not their result is
// used: `<-ch` stays at once, while `a + 1` may go if a is read elsewhere in the function.
bool value_must_stay(const RawNode& root, const RawNode& fn, const RawNode& value) {
  for (const RawNode& d : value.descendants())
    if (d.is_composite(go_lang::raw(GoNodeKind::AppExpr)) ||
        d.is_composite(go_lang::raw(GoNodeKind::RecvExpr)))
      return true;
  return holds_last_use(root, fn, value);
}

}  // namespace qelvish::go_code_cmds
