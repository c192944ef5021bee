#include "go/checkers/shadow_decls.hpp"

#include "core/core/base/log.hpp"
#include "core/core/base/memory.hpp"
#include "go/ty/resolve/shadow.hpp"

namespace qelvish::go_checkers {

using go_checker::Diag;

namespace {
// Every live checker, so that a release of free memory also empties their kept scopes (which
// hold their packages' trees).
struct Live {
  std::mutex mu;
  std::vector<const ShadowDeclChecker*> all;
};
Live& live() {
  static Live* l = [] {
    memory::register_cache([] {
      Live& me = live();
      std::lock_guard lock(me.mu);
      for (const ShadowDeclChecker* c : me.all) c->drop_kept();
    });
    return new Live;  // never destroyed: checkers may go during exit
  }();
  return *l;
}
}  // namespace

ShadowDeclChecker::ShadowDeclChecker() {
  Live& l = live();
  std::lock_guard lock(l.mu);
  l.all.push_back(this);
}

ShadowDeclChecker::~ShadowDeclChecker() {
  Live& l = live();
  std::lock_guard lock(l.mu);
  std::erase(l.all, this);
}

void ShadowDeclChecker::drop_kept() const {
  std::vector<std::shared_ptr<const go_ty::ShadowScopes>> dropped;  // freed outside the lock
  std::lock_guard lock(mu_);
  dropped.swap(recent_);
}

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
  // The scopes used last come first; the longest unused go, and so do those of the package's
  // older versions, which no check asks for once a newer one is checked.
  std::vector<std::shared_ptr<const go_ty::ShadowScopes>> dropped;  // freed outside the lock
  std::lock_guard lock(mu_);
  std::erase_if(recent_, [&](const std::shared_ptr<const go_ty::ShadowScopes>& s) {
    if (s == found) return true;
    if (s->pid() != pack.pid()) return false;
    dropped.push_back(s);
    return true;
  });
  recent_.insert(recent_.begin(), found);
  if (recent_.size() > kRecent) {
    dropped.push_back(std::move(recent_.back()));
    recent_.pop_back();
  }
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
