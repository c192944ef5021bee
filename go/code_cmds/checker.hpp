#pragma once
// The code-command inspections: findings that exist to feed a quick fix, each with the data the
// fix reads back.
//
//   "inspection.empty.interface"  "'any' could be used instead of 'interface {}'"  Hint
//       an interface type without elements, where `any` would be the predeclared one (Go 1.18
//       or later, not declared again by the package or the file); data: its NodeId
//   "inspection.redundant.paren"  "Redundant parenthesis"  Warning
//       parentheses whose removal changes neither the parse nor the meaning; data: the
//       ParensExpr's NodeId
//   "inspection.ignore.err"  "Unhandled error"  Hint
//       a call statement that drops an error result; data: UnhandledErrorData (the function's
//       results are counted only when the zero value of each but the error can be written)
//   "could.be.iterated.over"  "Could be iterated over"  Hint
//       an expression statement of array, slice, map or channel type; data:
//       CouldBeIteratedOverData
//
// One pre-order pass over the file's tree; at each node the checks run in that order, each under
// its flag, so the findings come in document order. Types are read from the file's type-check
// context; nothing is type-checked beyond what the open-file check already did.

#include <optional>
#include <string>

#include "go/checker/checker.hpp"
#include "go/code_cmds/checker_ids.hpp"

namespace qelvish::go_ty {
class PackQualifier;
}  // namespace qelvish::go_ty

namespace qelvish::go_code_cmds {

struct CodeCmdCheckerFlags {
  bool unhandled_errors = false;     // /unhandledErrorsEnabled
  bool iterable_expr_stmts = false;  // /iterableExprStmtsEnabled
  bool empty_intfcs = false;         // /checkEmptyIntfcsEnabled
  bool redundant_parens = false;     // /checkRedundantParensEnabled
};

class CodeCmdChecker final : public go_checker::Checker {
 public:
  explicit CodeCmdChecker(CodeCmdCheckerFlags flags) : flags_(flags) {}
  void check(const go_checker::FileCheckCtx& ctx, go_checker::FileTyChecker& cx,
             std::vector<go_checker::Diag>& out) const override;
  const CodeCmdCheckerFlags& flags() const { return flags_; }

 private:
  CodeCmdCheckerFlags flags_;
};

// Whether the parentheses of a ParensExpr can go without changing the parse or the meaning of
// the code around them (the test behind "inspection.redundant.paren").
bool redundant_parens(const core::RawRef& parens);

// Whether the type is the predeclared `error`.
bool is_error_ty(const go_ty::TyTable& t, go_ty::TyId ty);

// The zero value of a type as Go text ("", 0, false, T{} for structs and arrays, nil for pointers,
// slices, maps, channels, functions and interfaces, *new(T) for a type parameter), written with
// the qualifier `q`; none when it cannot be written. The "Unhandled error" finding counts the
// results of a function only when each has one.
std::optional<std::string> zero_value(go_checker::FileTyChecker& cx, const go_lang::GoFile& file,
                                      go_ty::TyId ty, const go_ty::PackQualifier& q);

}  // namespace qelvish::go_code_cmds
