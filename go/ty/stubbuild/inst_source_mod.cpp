// The stub builder and the unused-import search of the source modifications (editable trees).

#include <algorithm>

#include "go/ty/stubbuild/stub_build_impl.hpp"
#include "go/ty/stubbuild/unused_imports_impl.hpp"

#include "go/lang/sc_list/sc_list.hpp"

namespace qelvish::go_ty {

template std::unique_ptr<TyChecker<core::StLayer, SourceModClient>>
build_pack_stub<core::StLayer, SourceModClient>(const go_lang::BasicGoPack<core::StLayer>&,
                                                const StubProvider&, bool);

template std::vector<core::StLayer::Node> unused_import_specs<core::StLayer, SourceModClient>(
    TyChecker<core::StLayer, SourceModClient>&, const go_lang::BasicGoFile<core::StLayer>&);

void remove_unused_imports(const go_lang::StGoPack& pack, const url::Url& url,
                           const StubProvider& provider, std::vector<core::StNode>& changed) {
  using namespace stubbuild_detail;
  auto file = pack.file_by_url(url);
  if (!file) return;
  std::vector<core::StNode> unused;
  {
    // The checker reads the trees; it is dropped before they are edited.
    auto cx = build_pack_stub<core::StLayer, SourceModClient>(pack, provider, true);
    const core::StNode root = file->ast();
    for (auto d = root.first_child(); d; d = d->next_sibling()) cx->check_decl_on_demand(*d);
    unused = unused_import_specs(*cx, *file);
  }
  std::vector<core::StNode> decls;
  for (const core::StNode& spec : unused) {
    auto decl = spec.parent();
    auto s = go_lang::ImportSpec<core::StNode>::cast(spec);
    if (!decl || !s) continue;
    go_lang::ScList::of_parens(*decl).remove(*s);
    if (std::find(decls.begin(), decls.end(), *decl) == decls.end()) decls.push_back(*decl);
  }
  const core::StNode root = file->ast();
  for (const core::StNode& decl : decls) {
    if (child_of(decl, GoNodeKind::ImportSpec)) {
      changed.push_back(decl);
    } else if (auto d = go_lang::Decl<core::StNode>::cast(decl)) {
      go_lang::ScList::of_root(root).remove(*d);
    }
  }
}

}  // namespace qelvish::go_ty
