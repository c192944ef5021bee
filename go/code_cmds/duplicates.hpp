#pragma once
// The duplicate-expression search: from a name that receives a value (`var x = e`, `x := e`,
// `x = e` inside a function), the other places of the function where an expression written
// exactly like `e` stands in a statement that this write may reach and where `x` is visible
// under its name. Those are the places where writing `x` instead of the expression is
// considered; each carries whether doing so keeps the program's meaning (inline_var.hpp: the
// variable must hold exactly this write's value there, and the expression must have no calls,
// read only storage that cannot change unseen, and not make new objects).
//
// The search is deterministic for a given tree: the duplicates come in ascending start offsets,
// so an index computed by one run designates the same duplicate in a later run on the same text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "go/code_cmd/raw_cmd.hpp"

namespace qelvish::go_code_cmds {

enum class ExprDupError : std::uint8_t { NoExpr, NoDups };

struct ExprDup {
  core::RawNode node;
  // Why the variable may not take the expression's place; none when it may.
  std::optional<std::string> refusal;
};

struct ExprDups {
  std::vector<ExprDup> dups;           // ascending start offsets; empty with an error
  std::optional<ExprDupError> error;   // NoExpr: no single value; NoDups: nothing found
  std::optional<core::RawNode> value;  // the value expression (none with NoExpr)
};

// Runs the search from an identifier token that is a declaration site inside a function; any
// other token is an invalid-params failure of the command.
ExprDups find_expr_duplicates(const go_code_cmd::CmdCtx& ctx, const core::RawNode& ident);

}  // namespace qelvish::go_code_cmds
