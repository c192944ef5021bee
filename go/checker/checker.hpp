#pragma once
// The inspection interface: a Checker looks at one Go file that has been resolved and
// type-checked and appends its findings (Diag) to a list.
//
// The file check builds the package's type-check context (build_pack_stub with the stub-build
// client), checks every top-level declaration of the file, and hands the context to each
// checker together with the FileCheckCtx. Checkers read the context and never change what it
// computed (the assignment checker only interns pointer types into its table). They hold no
// state but the flags they were built with (the shadow checker also keeps the scopes of the
// packages it checked last, under a lock), and run on several threads at once for different
// files.
//
// run_checkers runs a list in order and contains a failing checker: the failure is reported like
// any broken invariant, logged as "One of the checkers failed", and the next checker runs; what
// the failing one appended before it failed stays.
//
// A check whose result nobody will read any more (the file changed again) is stopped: the
// context's stop test is asked between declarations and between checkers, and once it says yes
// the check returns at once with whatever it found so far. The test must stay true once it was
// true, so that the caller, asking it again after the check returned, knows to drop the list.
//
// check_file is the whole open-file check. A file that the build configuration leaves out is
// never checked together with the package's built files: it is resolved alone against the
// package (a package of that one file) and only the checkers that read nothing but the file
// itself run on it.
//
// Findings kept by declaration (DeclReuse): a checker registered through reuse_by_decl makes its
// findings one top-level node of the file at a time, each from that node alone and the
// package-level declarations it sees. While the project changes inside function bodies only
// (the snapshot's decls_gen stays), the next check of the file takes the earlier findings of
// every top-level node whose text stayed the same, moved to where the node is now, and runs the
// checker on the other nodes (the edited functions) only. Findings that carry data (node ids,
// which the new tree may number differently) are not taken: their node is checked again. Every
// other checker runs on the whole file every time.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "go/checker/diag.hpp"
#include "go/lang/module/go_pack.hpp"
#include "go/proj/snapshot.hpp"
#include "go/ty/check/checker.hpp"

namespace qelvish::go_checker {

// The type-check context of the checked file.
using FileTyChecker = go_ty::TyChecker<core::SharedLayer, go_ty::StubBuildClient>;

// Whether a check should stop (see the opening comment); an empty test never stops.
using StopTest = std::function<bool()>;

// The file as a checker sees it.
struct FileCheckCtx {
  go_proj::GoProjSnapshot snapshot;
  go_lang::GoPack pack;
  go_lang::GoFile file;
  StopTest stop;
  // Long checkers may ask this between the function bodies they walk.
  bool stop_requested() const { return stop && stop(); }
};

class DeclChecker;

class Checker {
 public:
  virtual ~Checker() = default;
  // Appends the checker's findings, in its own order. Reports no error: what it cannot analyse
  // it skips.
  virtual void check(const FileCheckCtx& ctx, FileTyChecker& cx, std::vector<Diag>& out) const = 0;
  // Whether the findings come from the file alone (its syntax), so that a file the build leaves
  // out gets them too.
  virtual bool single_file() const { return false; }
  // The checker whose findings check_file may keep by top-level node (reuse_by_decl); none: the
  // checker runs on the whole file every time.
  virtual const DeclChecker* reused_by_decl() const { return nullptr; }
};

// A checker that finds one top-level node of the file at a time; `check` visits every top-level
// node (declarations and whatever else the parser left at top level) in order.
class DeclChecker : public Checker {
 public:
  // The findings within one top-level node, read from that node and what the package declares.
  virtual void check_decl(const FileCheckCtx& ctx, FileTyChecker& cx, const core::RawRef& top,
                          std::vector<Diag>& out) const = 0;
  void check(const FileCheckCtx& ctx, FileTyChecker& cx, std::vector<Diag>& out) const final;
};

// `c` registered so that check_file keeps its findings by top-level node. Only for a checker
// whose findings in a node read nothing of the other function bodies nor of the file as a whole.
std::shared_ptr<const Checker> reuse_by_decl(std::shared_ptr<const DeclChecker> c);

using CheckerList = std::vector<std::shared_ptr<const Checker>>;

// The findings by top-level node of the last few checked files, for the next check of each
// (check_file). Shared by the checks of one checker list, on any thread.
class DeclReuse {
 public:
  DeclReuse();
  ~DeclReuse();
  DeclReuse(const DeclReuse&) = delete;
  DeclReuse& operator=(const DeclReuse&) = delete;

  struct Entry;
  // The kept entry of the file, if any.
  std::shared_ptr<const Entry> find(const url::Url& url) const;
  // Keeps `e` as the file's entry (the oldest file's entry goes when too many are kept).
  void keep(std::shared_ptr<const Entry> e);
  // Drops every entry.
  void clear();
  // How many findings of top-level nodes checks took from earlier ones (for tests and logs).
  std::size_t taken() const;
  void count_taken(std::size_t n);

 private:
  static constexpr std::size_t kKept = 4;
  mutable std::mutex mu_;
  std::size_t taken_ = 0;
  std::vector<std::shared_ptr<const Entry>> entries_;  // the most recent first
};

// The findings of every checker in list order (those run before a stop).
std::vector<Diag> run_checkers(const CheckerList& checkers, const FileCheckCtx& ctx,
                               FileTyChecker& cx);

// The file's findings: the package's type-check context over the snapshot's stubs (detailed
// messages), every top-level declaration of the file checked, then the checkers.
// With `reuse`, the findings of reuse_by_decl checkers are taken from the file's kept entry
// where they hold, and the entry is replaced by this check's.
std::vector<Diag> check_file(const CheckerList& checkers, const FileCheckCtx& ctx,
                             DeclReuse* reuse = nullptr);
// The same with the package's context made already (by build_pack_stub with detailed messages);
// a context may serve every built file of its package, one file after another.
std::vector<Diag> check_file(const CheckerList& checkers, const FileCheckCtx& ctx,
                             FileTyChecker& cx, DeclReuse* reuse = nullptr);

}  // namespace qelvish::go_checker
