// The resolver of the completion (names visible at the cursor).
#include "go/ty/resolve/listeners.hpp"
#include "go/ty/resolve/resolve_impl.hpp"

namespace qelvish::go_ty {
template class Resolver<core::SharedLayer, CompletionListener>;
}  // namespace qelvish::go_ty

namespace qelvish::go_ty {

std::optional<std::vector<OwnedDeclRef>> names_at_event(const go_lang::GoPack& pack,
                                                        const StubProvider& stubs,
                                                        TargetEvent<core::SharedLayer> target,
                                                        const std::optional<core::RawRef>& fn) {
  using R = Resolver<core::SharedLayer, CompletionListener>;
  // Both walks feed this one listener, so a match in the body replaces what the package walk
  // captured.
  CompletionListener listener(std::move(target));
  ResolveResult<core::SharedLayer> res = R::resolve_file(pack, stubs, listener);
  // Runs on the resolution just built, whose scopes the body's names resolve against. Without fn
  // only the package walk can fill the capture, and it stays none if that walk never meets the
  // target.
  if (fn) R::resolve_fn_body(res, listener, *fn);
  return std::move(listener.captured);
}

}  // namespace qelvish::go_ty
