// The resolver of the rename modification: scope tables over editable trees.
#include "go/ty/resolve/listeners.hpp"
#include "go/ty/resolve/resolve_impl.hpp"

namespace qelvish::go_ty {

template class Resolver<core::StLayer, RenameModScopeTable>;

std::expected<ScopeMap<core::StLayer>, core::Error> scope_map_of(
    const go_lang::StGoPack& pack, const StubProvider& stubs,
    const std::vector<core::StNode>& fns) {
  using R = Resolver<core::StLayer, RenameModScopeTable>;
  RenameModScopeTable listener;
  ResolveResult<core::StLayer> res = R::resolve_file(pack, stubs, listener);
  // The bodies come after the package walk and go to the same listener, so one map collects the
  // scopes of the files and of the given functions.
  for (const core::StNode& fn : fns) R::resolve_fn_body(res, listener, fn);
  // An error met while building stays in the map until here.
  if (listener.map.error()) return std::unexpected(*listener.map.error());
  return std::move(listener.map);
}

}  // namespace qelvish::go_ty
