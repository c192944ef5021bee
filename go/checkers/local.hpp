#pragma once
// The local checker: statement-level and call-level errors of one type-checked file, all plain
// errors in walk order. Short variable declarations that declare nothing new, compound
// assignments with lists, ++/-- on non-numeric values, `defer`/`go` without a call, misplaced
// `fallthrough`, `:=` as the post statement of a `for`, repeated `default` clauses, and wrong
// arguments to the builtins new, make, len, cap, min, max, copy, real, imag, clear, close,
// append, delete and complex (only where the callee resolves to the builtin). A type parameter
// whose type set holds only numeric types counts as numeric. Expressions the type checker left
// without a type end the rule that asks about them.

#include "go/checker/checker.hpp"

namespace qelvish::go_checkers {

class LocalChecker final : public go_checker::Checker {
 public:
  void check(const go_checker::FileCheckCtx& ctx, go_checker::FileTyChecker& cx,
             std::vector<go_checker::Diag>& out) const override;
};

}  // namespace qelvish::go_checkers
