#include "go/checker/checker.hpp"

#include <exception>

#include "core/core/base/fatal.hpp"
#include "core/core/base/log.hpp"
#include "go/lang/ast/typed.hpp"
#include "go/ty/stubbuild/stub_build.hpp"

namespace qelvish::go_checker {

namespace {

const log::Logger& checker_log() {
  static const log::Logger lg = log::get("qelvish_go_checker::registry");
  return lg;
}

}  // namespace

std::vector<Diag> run_checkers(const CheckerList& checkers, const FileCheckCtx& ctx,
                               FileTyChecker& cx) {
  const log::Logger& lg = checker_log();
  std::vector<Diag> out;
  for (const auto& c : checkers) {
    if (ctx.stop_requested()) break;
    try {
      c->check(ctx, cx, out);
    } catch (const core::FatalError&) {
      // Already reported by fatal().
      lg->error("One of the checkers failed");
    } catch (const std::exception& e) {
      core::report_failure(e.what());
      lg->error("One of the checkers failed");
    }
  }
  return out;
}

std::vector<Diag> check_file(const CheckerList& checkers, const FileCheckCtx& ctx) {
  const auto stubs = ctx.snapshot.stub_provider();
  if (!ctx.file.in_build()) {
    CheckerList alone;
    for (const auto& c : checkers)
      if (c->single_file()) alone.push_back(c);
    const go_lang::GoFile file = ctx.file.convert_to_shared(true);
    const FileCheckCtx one{ctx.snapshot, ctx.pack.with_files({file}), file, ctx.stop};
    auto cx =
        go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(one.pack, stubs, true);
    return run_checkers(alone, one, *cx);
  }
  std::unique_ptr<FileTyChecker> cx;
  {
    // The package's type check, timed apart from the checkers that read it.
    log::Span span(checker_log(), "ty_check");
    // The snapshot's frozen stub of the package is what the stub passes would make again: the
    // check starts from a copy of it, which costs far less on a large package. Every declaration
    // of the checked file is checked again below, with detailed messages.
    if (auto stub = stubs.get_stub(ctx.pack.pid()))
      cx =
          std::make_unique<FileTyChecker>(ctx.pack, go_ty::copy_stub(std::move(stub)), stubs, true);
    else
      cx = go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(ctx.pack, stubs, true);
  }
  return check_file(checkers, ctx, *cx);
}

std::vector<Diag> check_file(const CheckerList& checkers, const FileCheckCtx& ctx,
                             FileTyChecker& cx) {
  if (!ctx.file.in_build()) return check_file(checkers, ctx);
  {
    log::Span span(checker_log(), "ty_check");
    const core::RawNode root = ctx.file.ast();
    for (auto d = core::RawRef(root).first_child(); d; d = d->next_sibling()) {
      if (!go_lang::Decl<core::RawRef>::can_cast(*d)) continue;
      if (ctx.stop_requested()) return {};
      cx.check_decl_on_demand(*d);
    }
  }
  return run_checkers(checkers, ctx, cx);
}

}  // namespace qelvish::go_checker
