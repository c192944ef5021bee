// The resolver of the renaming pass: scope tables over shared trees.
#include "go/ty/resolve/listeners.hpp"
#include "go/ty/resolve/resolve_impl.hpp"

namespace qelvish::go_ty {

template class Resolver<core::SharedLayer, RenamePassScopeTable>;

std::expected<ScopeMap<core::SharedLayer>, core::Error> scope_map_of(
    const go_lang::GoPack& pack, const StubProvider& stubs, const std::vector<core::RawRef>& fns) {
  using R = Resolver<core::SharedLayer, RenamePassScopeTable>;
  // One listener hears the package walk and then each body, so its map joins the tables of all of
  // them.
  RenamePassScopeTable listener;
  ResolveResult<core::SharedLayer> res = R::resolve_file(pack, stubs, listener);
  for (const core::RawRef& fn : fns) R::resolve_fn_body(res, listener, fn);
  // The walks do not report a failed build themselves; the map holds its error, and a map with one
  // is not handed out.
  if (listener.map.error()) return std::unexpected(*listener.map.error());
  return std::move(listener.map);
}

}  // namespace qelvish::go_ty
