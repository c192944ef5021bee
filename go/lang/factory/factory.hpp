#pragma once
// Syntax fragments from text: a short Go text is parsed as a file of its own
// (URL "testfs:///main.go") with one parser rule and copied, detached, into
// the editable tree being changed. Texts may carry names chosen by the user or
// taken from the code, so a text that does not parse is an error value.

#include <expected>
#include <string_view>

#include "core/core/base/fatal.hpp"
#include "core/core/model/st/st_model.hpp"
#include "go/lang/ast/ast.hpp"

namespace qelvish::go_lang::factory {

template <typename T>
using Made = std::expected<T, core::Error>;
using StN = core::StNode;

Made<Expr<StN>> mk_expr(const core::StModel& tree, std::string_view text);
Made<Type<StN>> mk_type(const core::StModel& tree, std::string_view text);
Made<Stmt<StN>> mk_stmt(const core::StModel& tree, std::string_view text);
Made<Decl<StN>> mk_decl(const core::StModel& tree, std::string_view text);

// A detached import spec for the path (written unescaped between double quotes).
Made<ImportSpec<StN>> mk_import(const core::StModel& tree, std::string_view path);
// A detached import spec importing the path under the name (one identifier).
Made<ImportSpec<StN>> mk_named_import(const core::StModel& tree, std::string_view name,
                                      std::string_view path);
// The first field spec of "struct { <fields> }", detached.
Made<FieldSpec<StN>> mk_struct_ty(const core::StModel& tree, std::string_view fields);
// The argument list of "abc(<args>)", detached.
Made<ExprList<StN>> mk_app_expr(const core::StModel& tree, std::string_view args);

// Combinations of detached expression nodes of the tree. An operand that binds
// more loosely than the operator is put in parentheses, so the tree means what
// its text says.
Expr<StN> mk_bin_expr(const core::StModel& tree, Expr<StN> lhs, Expr<StN> rhs, BinOp op);
Expr<StN> mk_not_expr(const core::StModel& tree, Expr<StN> operand, UnaryOp op);
Expr<StN> mk_parens_expr(const core::StModel& tree, Expr<StN> inner);

}  // namespace qelvish::go_lang::factory
