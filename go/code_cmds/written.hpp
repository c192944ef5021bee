#pragma once
// Written names and their values: where a name in the code receives a value (a `var` spec or a
// plain assignment), which expression is stored into exactly that name when several names share
// one statement, and (decl_write_instr, func_df.hpp) which instruction of the function's
// data-flow program is that write. Compound assignments (`+=` ...), range clauses and parameters
// are not writes in this sense.

#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "go/checker/diag.hpp"
#include "go/code_cmd/raw_cmd.hpp"
#include "go/code_cmds/func_like.hpp"
#include "go/lang/ast/ast.hpp"

namespace qelvish::go_code_cmds {

using go_code_cmd::CmdChecker;

// Where a variable gets its value.
template <typename N>
struct DeclSite {
  // The name `id` (an Id token) of a `var` spec.
  struct Var {
    go_lang::VarDecl<N> decl;
    go_lang::VarSpec<N> spec;
    N id;
  };
  // The name `id_expr` on the left of `=`, or of `:=` (is_decl).
  struct Assign {
    go_lang::AssignStmt<N> stmt;
    go_lang::IdExpr<N> id_expr;
    bool is_decl = false;
  };
  std::variant<Var, Assign> v;

  // The node the data-flow program attributes the write to: the Id token of a `var` name, the
  // IdExpr of an assigned name.
  N name_node() const {
    if (auto* var = std::get_if<Var>(&v)) return var->id;
    return std::get<Assign>(v).id_expr.node();
  }
};

// What the node of an unused write stands at: a `var` name, a name on the left of an assignment
// (any assignment operator), or a type-switch case clause (the implicit declaration of the
// switch's variable in that case). The first two are DeclSite's records.
template <typename N>
struct WriteSite {
  struct TypeSwitchCase {
    go_lang::SwitchCaseStmt<N> clause;
  };
  std::variant<typename DeclSite<N>::Var, typename DeclSite<N>::Assign, TypeSwitchCase> v;
};

// The declaration site of an Id token; none when the token is no written name. A node that is
// not an Id token is a broken invariant ("Id token expected").
template <typename N>
std::optional<DeclSite<N>> decl_site_of_id(const N& id);
// decl_site_of_id of an Id token, or of the Id token of an IdExpr; none for other nodes.
template <typename N>
std::optional<DeclSite<N>> decl_site_of_node(const N& n);

// Classifies the node an unused-write diagnostic names (an Id token of a `var` name, an IdExpr
// on the left of an assignment, a SwitchCaseStmt); none for any other node.
template <typename N>
std::optional<WriteSite<N>> write_site(const N& n);

// The expression stored into the name: the value at the name's position, or, for one value and
// the first name, that value when it is an index expression, a type assertion or a receive, or
// any other expression whose type (as recorded in `cx`) is not a tuple. None when there is none.
std::optional<go_lang::Expr<core::RawRef>> decl_site_value(const DeclSite<core::RawRef>& site,
                                                           const CmdChecker& cx);

// The data of the request's "unused.write" diagnostic with the shortest range (the earlier one
// on equal lengths) among those whose `is_decl` is the one asked for; none when there is none.
std::optional<go_checker::UnusedWriteData> shortest_unused_write(
    std::span<const go_checker::Diag> diags, bool is_decl);

extern template std::optional<DeclSite<core::RawRef>> decl_site_of_id(const core::RawRef&);
extern template std::optional<DeclSite<core::RawNode>> decl_site_of_id(const core::RawNode&);
extern template std::optional<DeclSite<core::StNode>> decl_site_of_id(const core::StNode&);
extern template std::optional<DeclSite<core::RawRef>> decl_site_of_node(const core::RawRef&);
extern template std::optional<WriteSite<core::RawRef>> write_site(const core::RawRef&);
extern template std::optional<WriteSite<core::RawNode>> write_site(const core::RawNode&);
extern template std::optional<WriteSite<core::StNode>> write_site(const core::StNode&);
extern template std::optional<DeclSite<core::RawNode>> decl_site_of_node(const core::RawNode&);
extern template std::optional<DeclSite<core::StNode>> decl_site_of_node(const core::StNode&);

}  // namespace qelvish::go_code_cmds
