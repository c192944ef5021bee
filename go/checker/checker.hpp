#pragma once
// The inspection interface: a Checker looks at one Go file that has been resolved and
// type-checked and appends its findings (Diag) to a list.
//
// The file check builds the package's type-check context (build_pack_stub with the stub-build
// client), checks every top-level declaration of the file, and hands the context to each
// checker together with the FileCheckCtx. Checkers read the context and never change what it
// computed (the assignment checker only interns pointer types into its table). They hold no
// state but the flags they were built with, and run on several threads at once for different
// files.
//
// run_checkers runs a list in order and contains a failing checker: the failure is reported like
// any broken invariant, logged as "One of the checkers failed", and the next checker runs; what
// the failing one appended before it failed stays.

#include <memory>
#include <vector>

#include "go/checker/diag.hpp"
#include "go/lang/module/go_pack.hpp"
#include "go/proj/proj.hpp"
#include "go/ty/check/checker.hpp"

namespace qelvish::go_checker {

// The type-check context of the checked file.
using FileTyChecker = go_ty::TyChecker<core::SharedLayer, go_ty::StubBuildClient>;

// The file as a checker sees it.
struct FileCheckCtx {
  go_proj::GoProjSnapshot snapshot;
  go_lang::GoPack pack;
  go_lang::GoFile file;
};

class Checker {
 public:
  virtual ~Checker() = default;
  // Appends the checker's findings, in its own order. Reports no error: what it cannot analyse
  // it skips.
  virtual void check(const FileCheckCtx& ctx, FileTyChecker& cx, std::vector<Diag>& out) const = 0;
};

using CheckerList = std::vector<std::shared_ptr<const Checker>>;

// The findings of every checker in list order.
std::vector<Diag> run_checkers(const CheckerList& checkers, const FileCheckCtx& ctx,
                               FileTyChecker& cx);

}  // namespace qelvish::go_checker
