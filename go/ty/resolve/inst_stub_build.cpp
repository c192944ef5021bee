// The resolver of the project stub build and the request handlers: shared trees, no events.
#include "go/ty/resolve/resolve_impl.hpp"

namespace qelvish::go_ty {

template class Resolver<core::SharedLayer, StubBuildClient>;

// Leaves the function bodies to resolve_all_fn_bodies, which takes this result and adds their
// records to it.
ResolveResult<core::SharedLayer> resolve_pack(const go_lang::GoPack& pack,
                                              const StubProvider& stubs) {
  StubBuildClient client;
  return Resolver<core::SharedLayer, StubBuildClient>::resolve_file(pack, stubs, client);
}

void resolve_all_fn_bodies(ResolveResult<core::SharedLayer>& res) {
  StubBuildClient client;
  const auto& files = res.pack->files();
  std::vector<core::RawRef> fns;
  // Files and trees run in parallel, so index i names the same file in both.
  for (std::size_t i = 0; i < files.size() && i < res.trees.size(); ++i) {
    if (!res.pack->counts(files[i])) continue;
    auto root = core::RawRef::root_of(*res.trees[i]);
    // Bodies resolve against their file's scope, so a root that has none is passed over.
    if (!root || !res.has_file_scope(*root)) continue;
    for (std::optional<core::RawRef> d = root->first_child(); d; d = d->next_sibling())
      if (resolve_detail::is(*d, go_lang::GoNodeKind::FnDecl)) fns.push_back(*d);
  }
  // The functions of all files are gathered first and handed over in one call.
  Resolver<core::SharedLayer, StubBuildClient>::resolve_fn_bodies(res, client, fns);
}

}  // namespace qelvish::go_ty
