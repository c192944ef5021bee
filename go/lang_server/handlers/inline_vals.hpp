#pragma once
// textDocument/inlineValue: for each function declaration that touches the requested range,
// what a stopped debugger could show next to the code: its parameters and named results, the
// names its statements declare or assign (variable lookups) and the conditions of its `if` and
// `for` statements (evaluatable expressions). Names whose type is or holds a struct of two or
// more fields are left out. Syntax and types only; nothing of the debugger's frame is read.

#include <optional>

#include "core/lang_server/common.hpp"
#include "go/config/config.hpp"
#include "go/proj/proj.hpp"
#include "go/ty/check/checker.hpp"

namespace qelvish::go_ls::handlers {

// Whether the debugger may evaluate the expression without side effects: names, literals,
// selectors, index and slice expressions, and unary, binary and parenthesised expressions of
// those.
bool is_evaluatable(core::RawRef expr);

// Whether the type is or leads (through arrays, slices, pointers, maps, one-field structs and
// underlying types) to a struct of two or more fields; more than 100 types visited count as
// yes.
bool ty_reaches_struct(go_ty::TyCtx& cx, go_ty::TyId ty);

// Null for an unknown document, a missing configuration or "/debug/inlineValuesEnabled" off,
// and for a range outside the document or ending before its start.
lang_server::HandlerResult<lsp::InlineValueResult> provide_inline_vals(
    const lsp::InlineValueParams& params, const go_proj::GoProjSnapshot& snap,
    const lang_server::DocsSnapshot& docs, const std::optional<go_config::GoLsConfig>& config);

}  // namespace qelvish::go_ls::handlers
