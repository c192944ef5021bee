#pragma once
// Where a new named type goes when a command names a type written in place (extract.type,
// extract.type.range): as a local type declaration right before the statement around the type,
// when that statement (or the statement whose header holds it) stands in a block, else at the
// top level before the declaration around it. Offers and bodies compute the place with the same
// function, on either tree layer.

#include <optional>
#include <string>
#include <vector>

#include "core/core/model/raw/raw_node.hpp"
#include "core/core/model/st/st_model.hpp"
#include "go/code_cmds/queries.hpp"
#include "go/lang/ast/ast.hpp"

namespace qelvish::go_code_cmds::extract_ty {

template <typename N>
struct TyDeclPlace {
  std::optional<N> stmt;  // local: the statement the declaration goes before
  N top;                  // the top-level declaration around the node
};

template <typename N>
std::optional<TyDeclPlace<N>> ty_decl_place(const N& node) {
  using go_lang::GoNodeKind;
  std::optional<N> top;
  std::optional<N> stmt;
  for (std::optional<N> a = node; a; a = a->parent()) {
    auto p = a->parent();
    if (!p) break;
    if (is_node(*p, GoNodeKind::Root)) top = a;
    const core::NodeKind k = a->kind();
    const bool is_stmt = !k.is_token() && go_lang::is_stmt_kind(static_cast<GoNodeKind>(k.kind));
    // The first statement of a block (a case clause's own header is none: a declaration
    // before it would land in the clause before).
    if (!stmt && is_stmt && is_node(*p, GoNodeKind::BlockStmt) &&
        !is_node(*a, GoNodeKind::SwitchCaseStmt) && !is_node(*a, GoNodeKind::SelectCaseStmt) &&
        !is_node(*a, GoNodeKind::DefaultCaseStmt))
      stmt = a;
    // A function literal's own signature is no statement of the block around it.
    if (!stmt && is_node(*a, GoNodeKind::FnLitExpr) && !(*a == node)) {
      bool in_body = false;
      for (std::optional<N> b = node; b && !(*b == *a); b = b->parent())
        in_body = in_body || is_node(*b, GoNodeKind::BlockStmt);
      if (!in_body) return std::nullopt;
    }
  }
  if (!top) return std::nullopt;
  // Inside a function body the place must be a block: a top-level type would not see the
  // function's local names.
  if (!stmt && is_node(*top, GoNodeKind::FnDecl) && go_lang::FnDecl<N>::unchecked(*top).body()) {
    auto body = go_lang::FnDecl<N>::unchecked(*top).body()->node();
    if (node.offset() >= body.offset() && node.offset() < body.offset() + body.len())
      return std::nullopt;
  }
  return TyDeclPlace<N>{stmt, *top};
}

// The type parameters in scope at the node: those of the generic function or type around it
// and the type arguments written in a generic method's receiver.
std::vector<std::string> ty_params_in_scope(const core::RawNode& node);

// Whether a type declaration at the place would not compile or would mean something else for
// the text `moved` (a type literal or the members moved into the new type): it mentions a type
// parameter, a local type would come before the declaration of a name it uses (the statement
// the place is before declares it), or it would be a local type of a generic function.
bool place_breaks(const TyDeclPlace<core::RawNode>& place, const core::RawNode& moved,
                  const std::vector<core::RawNode>& also_moved = {});

// Inserts the detached type declaration at the place computed for `node` and appends the nodes
// to lay out again; false (nothing changed) when there is no place.
bool insert_ty_decl(const core::StNode& node, const core::StNode& decl,
                    std::vector<core::StNode>& changed);

// The names declared in the block that a local declaration goes to (all its statements), to
// keep a new local type name from colliding with a name declared later in that block.
std::vector<std::string> block_names(const TyDeclPlace<core::RawNode>& place);

}  // namespace qelvish::go_code_cmds::extract_ty
