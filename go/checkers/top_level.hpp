#pragma once
// The top-level checker: the file-level structure of one file, all plain errors. Import specs
// without a path or naming a package the project does not know (as Prod, Test or TestPack);
// "init" functions with a signature or without a body, "main" functions of package main with a
// signature; a missing or wrong package clause; and, across the package's files whose clause
// names the package and that the build configuration builds, top-level names declared twice ("_",
// "init" and "main" never count) and methods declared twice for the same receiver type. A file
// the build leaves out (another platform's, a failing build constraint) gets no duplicate
// diagnostics: its declarations may well repeat those of the built files.

#include <string>

#include "go/checker/checker.hpp"

namespace qelvish::go_checkers {

class TopLevelChecker final : public go_checker::Checker {
 public:
  void check(const go_checker::FileCheckCtx& ctx, go_checker::FileTyChecker& cx,
             std::vector<go_checker::Diag>& out) const override;
};

// Whether a function declaration has an empty parameter list and no results.
bool fn_sign_is_empty(const core::RawRef& fn_decl);

// The method table's name of a receiver type text: a type of the package by its name, a pointer
// to one by the element's name (so value and pointer receivers differ), an alias by what it
// denotes; any other text unchanged.
std::string canonical_recv_ty_name(go_checker::FileTyChecker& cx, std::string_view text);

}  // namespace qelvish::go_checkers
