#include "go/checkers/shadow_decls.hpp"

#include "core/core/base/log.hpp"
#include "go/ty/resolve/shadow.hpp"

namespace qelvish::go_checkers {

using go_checker::Diag;

ShadowDeclChecker::ShadowDeclChecker() = default;
ShadowDeclChecker::~ShadowDeclChecker() = default;

std::shared_ptr<const go_ty::ShadowScopes> ShadowDeclChecker::scopes_for(
    const go_lang::GoPack& pack, const go_ty::StubProvider& stubs) const {
  std::vector<std::shared_ptr<const go_ty::ShadowScopes>> recent;
  {
    std::lock_guard lock(mu_);
    recent = recent_;
  }
  std::shared_ptr<const go_ty::ShadowScopes> found;
  for (const auto& s : recent)
    if (s->serves(pack, stubs)) {
      found = s;
      break;
    }
  if (!found) found = std::make_shared<const go_ty::ShadowScopes>(pack, stubs);
  // The scopes used last come first; the longest unused go.
  std::lock_guard lock(mu_);
  std::erase(recent_, found);
  recent_.insert(recent_.begin(), found);
  if (recent_.size() > kRecent) recent_.pop_back();
  return found;
}

void ShadowDeclChecker::check(const go_checker::FileCheckCtx& ctx, go_checker::FileTyChecker&,
                              std::vector<Diag>& out) const {
  static const log::Logger lg = log::get("qelvish_go_checkers::shadow_decls");
  log::Span span(lg, "shadow_decl_checker");
  const auto stubs = ctx.snapshot.stub_provider();
  for (const go_ty::ShadowDiag& d : scopes_for(ctx.pack, stubs)->check_file(ctx.file.url(), stubs))
    out.push_back(Diag::with_node(d.message, go_checker::DiagSeverity::Warning, d.range,
                                  "shadow.decl", d.node));
}

}  // namespace qelvish::go_checkers
