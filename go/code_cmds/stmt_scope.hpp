#pragma once
// Syntactic scope checks for the statement rewrites: the names a statement declares in the block
// that holds it, whether a subtree mentions a name, comments inside a node, and the function
// around a node. The checks compare names by text, so a name that appears anywhere counts as a
// use: a rewrite that relies on them refuses more often than needed, never less.

#include <optional>
#include <string>
#include <vector>

#include "core/core/model/raw/raw_node.hpp"
#include "go/lang/parser/kinds.hpp"

namespace qelvish::go_code_cmds {

// Whether a node (either tree layer) is a statement: a statement kind, or a type or var
// declaration standing as one.
template <typename N>
bool is_stmt_node(const N& n) {
  const core::NodeKind k = n.kind();
  return !k.is_token() && go_lang::is_stmt_kind(static_cast<go_lang::GoNodeKind>(k.kind));
}

// Whether the statement is an element of a statement list, where statements can go before and
// after it: a statement of a block (a case's statements stand in the switch's or select's block
// after the case clause), not a case clause itself nor a part of another statement's header.
template <typename N>
bool is_list_stmt(const N& stmt) {
  using go_lang::GoNodeKind;
  auto p = stmt.parent();
  if (!p || !p->is_composite(go_lang::raw(GoNodeKind::BlockStmt))) return false;
  for (GoNodeKind k :
       {GoNodeKind::SwitchCaseStmt, GoNodeKind::SelectCaseStmt, GoNodeKind::DefaultCaseStmt})
    if (stmt.is_composite(go_lang::raw(k))) return false;
  return true;
}

// The expression statement with the id in the file's tree (the statement an inspection's
// finding names); none when no such live statement is there.
std::optional<core::RawNode> live_expr_stmt(const core::RawNode& root, core::NodeId id);

// Whether the node is a line or block comment token.
bool is_comment_token(const core::RawNode& n);
// Whether any token of the subtree is a comment.
bool has_comment(const core::RawNode& n);
// Whether a direct child of the node is a comment token.
bool has_comment_child(const core::RawNode& n);

// Whether a composite literal lies in the subtree outside any parentheses, brackets or braces
// below `n`: in an if, for or switch header such an expression needs parentheses around it.
template <typename N>
bool has_bare_comp_lit(const N& n) {
  using go_lang::GoNodeKind;
  for (const N& d : n.descendants()) {
    if (!d.is_composite(go_lang::raw(GoNodeKind::CompLitExpr))) continue;
    bool guarded = false;
    for (std::optional<N> a = d.parent(); a && !(*a == n) && !guarded; a = a->parent())
      for (GoNodeKind k :
           {GoNodeKind::ParensExpr, GoNodeKind::ExprList, GoNodeKind::IdxExpr,
            GoNodeKind::SliceExpr, GoNodeKind::CompLitValueExpr, GoNodeKind::FnLitExpr})
        guarded = guarded || a->is_composite(go_lang::raw(k));
    if (!guarded) return true;
  }
  return false;
}

// Appends the non-blank names that the statement declares in its block: the left-hand
// identifiers of `:=`, the names of `var`, `const` and `type` specs, and those of a labelled
// statement's inner statement (the label itself lives in the function's label scope).
void declared_names(const core::RawNode& stmt, std::vector<std::string>& out);
// The names a function's receiver, type parameters, parameters and named results declare (they
// share the scope of the body's top level).
void signature_names(const core::RawNode& fn, std::vector<std::string>& out);

// Whether an identifier token below `n` (outside the subtree of `skip`) has one of the names.
bool mentions_any(const core::RawNode& n, const std::vector<std::string>& names,
                  const std::optional<core::RawNode>& skip = std::nullopt);

// Whether `part` (a subtree of the function `fn` of the file `root`) holds the only read of a
// local variable of the function or the only use of one of the file's imports, by name: without
// it Go would reject the variable or the import as unused.
bool holds_last_use(const core::RawNode& root, const core::RawNode& fn, const core::RawNode& part);

// Whether an expression that a rewrite drops must stay as `_ = value`: it calls something or
// receives from a channel (anywhere inside), or it holds_last_use.
bool value_must_stay(const core::RawNode& root, const core::RawNode& fn,
                     const core::RawNode& value);

// Whether a block is the body of a switch or select statement: its statements belong to the
// case clauses among them.
bool is_case_clauses_block(const core::RawNode& block);

}  // namespace qelvish::go_code_cmds
