#pragma once
// The data-flow findings of one Go file: statements that control can never reach, and writes
// whose value is never used, in every function of the file (declarations and literals).
//
// For each top-level declaration in order the declaration is type-checked (once), then the
// function declaration's own body is analysed, then every function literal below the
// declaration in pre-order. Each function gets its program (go/build_fns.hpp) whatever the flags
// say; reachability is run for unreachable statements, sharing and liveness for unused writes.
// A function's unreachable statements come before its unused writes.
//
// Unreachable: each statement with an unreachable, non-synthetic instruction of its own, once, in
// instruction order. Unused: a Write of v where v is neither live just after it nor shared by
// then; reported only on the name of a `var` spec with values (is_decl true) or on an identifier
// on the left of an assignment (is_decl true when a `:=` declares it there), and never for the
// names "err", "ctx" and names starting with "_".

#include <cstdint>
#include <string_view>
#include <vector>

#include "go/code_analysis_df/go/build_fns.hpp"

namespace qelvish::df {

using FileTyChecker = go_ty::TyChecker<core::SharedLayer, go_ty::StubBuildClient>;

struct DfFlags {
  bool unreachable_stmts = false;
  bool unused_writes = false;
};

struct DfFinding {
  enum class Kind : std::uint8_t { UnreachableStmt, UnusedWrite };
  Kind kind;
  core::NodeId node;  // the statement, or the reported name
  core::TextRange range;
  bool is_decl = false;  // unused writes only
  friend bool operator==(const DfFinding&, const DfFinding&) = default;
};

// True for "err", "ctx" and every non-empty name that starts with "_".
bool is_ignored_name(std::string_view name);

// The findings of the file whose root is given; `cx` is its package's type-check context.
std::vector<DfFinding> check_file_data_flow(const DfFlags& flags, FileTyChecker& cx,
                                            const core::RawRef& root);
// The findings of one top-level node of a file (nothing unless it is a declaration), appended.
void check_decl_data_flow(const DfFlags& flags, FileTyChecker& cx, const core::RawRef& top,
                          std::vector<DfFinding>& out);
// The findings of one function (a FnDecl or FnLitExpr node with a body), appended to `out`.
void check_fn_data_flow(const DfFlags& flags, const FileTyChecker& cx, const core::RawRef& fn,
                        std::vector<DfFinding>& out);

}  // namespace qelvish::df
