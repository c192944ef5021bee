#include "go/checkers/shadow_decls.hpp"

#include "core/core/base/log.hpp"
#include "go/ty/resolve/shadow.hpp"

namespace qelvish::go_checkers {

using go_checker::Diag;

void ShadowDeclChecker::check(const go_checker::FileCheckCtx& ctx, go_checker::FileTyChecker&,
                              std::vector<Diag>& out) const {
  static const log::Logger lg = log::get("qelvish_go_checkers::shadow_decls");
  log::Span span(lg, "shadow_decl_checker");
  const auto stubs = ctx.snapshot.stub_provider();
  for (const go_ty::ShadowDiag& d : go_ty::check_file_shadows(ctx.pack, ctx.file.url(), stubs))
    out.push_back(Diag::with_node(d.message, go_checker::DiagSeverity::Warning, d.range,
                                  "shadow.decl", d.node));
}

}  // namespace qelvish::go_checkers
