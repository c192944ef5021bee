// The resolver of the project stub build and the request handlers: shared trees, no events.
#include "go/ty/resolve/resolve_impl.hpp"

namespace qelvish::go_ty {

template class Resolver<core::SharedLayer, StubBuildClient>;

ResolveResult<core::SharedLayer> resolve_pack(const go_lang::GoPack& pack,
                                              const StubProvider& stubs) {
  StubBuildClient client;
  return Resolver<core::SharedLayer, StubBuildClient>::resolve_file(pack, stubs, client);
}

void resolve_all_fn_bodies(ResolveResult<core::SharedLayer>& res) {
  StubBuildClient client;
  const auto& files = res.pack->files();
  // Most identifiers are in bodies: size the record map once for them (about one identifier in
  // 25 bytes of source) instead of growing it step by step.
  std::size_t bytes = 0;
  for (const auto& t : res.trees) bytes += std::string_view(*t->full_text()).size();
  res.refs.reserve(res.refs.size() + bytes / 40);
  for (std::size_t i = 0; i < files.size() && i < res.trees.size(); ++i) {
    if (files[i].pack_name() != res.pack->name()) continue;
    auto root = core::RawRef::root_of(*res.trees[i]);
    if (!root || !res.has_file_scope(*root)) continue;
    for (std::optional<core::RawRef> d = root->first_child(); d; d = d->next_sibling())
      if (resolve_detail::is(*d, go_lang::GoNodeKind::FnDecl))
        Resolver<core::SharedLayer, StubBuildClient>::resolve_fn_body(res, client, *d);
  }
}

}  // namespace qelvish::go_ty
