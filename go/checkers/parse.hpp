#pragma once
// The parse checker: the syntax errors of one file. Every ErrStmt ("Invalid statement") and
// ErrElem ("Invalid interface element") node in pre-order, then every syntax error the parser
// and the lexer recorded beside the tree, in stored order, as a point diagnostic with the
// parser's own message ("',' is expected", "Closing quote is expected", ...). All are plain
// errors ("simple.diag"). Reads nothing but the tree.

#include "go/checker/checker.hpp"

namespace qelvish::go_checkers {

class ParseChecker final : public go_checker::Checker {
 public:
  void check(const go_checker::FileCheckCtx& ctx, go_checker::FileTyChecker& cx,
             std::vector<go_checker::Diag>& out) const override;
  bool single_file() const override { return true; }
};

}  // namespace qelvish::go_checkers
