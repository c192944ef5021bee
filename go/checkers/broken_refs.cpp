#include "go/checkers/broken_refs.hpp"

#include "core/core/base/log.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_checkers {

using go_checker::Diag;
namespace syn = go_ty::syn;

Diag mk_broken_ref_diag(const core::RawRef& id) {
  return Diag::with_node("Unresolved Reference", go_checker::DiagSeverity::Error, id.range(),
                         go_checker::kBrokenRefId, id.id());
}

void BrokenRefsChecker::check(const go_checker::FileCheckCtx& ctx, go_checker::FileTyChecker& cx,
                              std::vector<Diag>& out) const {
  static const log::Logger lg = log::get("qelvish_go_checkers::broken_refs");
  log::Span span(lg, "broken_refs_checker");
  const core::RawNode root_node = ctx.file.ast();
  for (core::RawRef n : core::RawRef(root_node).descendants())
    if (syn::is_tok(n, go_lang::GoTokenKind::Id) && cx.resolution.is_unresolved(n))
      out.push_back(mk_broken_ref_diag(n));
}

}  // namespace qelvish::go_checkers
