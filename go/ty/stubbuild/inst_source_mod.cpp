// The stub builder and the unused-import search of the source modifications (editable trees).

#include <algorithm>

#include "go/ty/stubbuild/stub_build_impl.hpp"
#include "go/ty/stubbuild/unused_imports_impl.hpp"

#include "go/lang/sc_list/sc_list.hpp"

namespace qelvish::go_ty {

// Finds unused imports in editable trees and removes them, as two steps that must not overlap. The
// search builds one checker, checks the requested files and returns spec nodes; the checker ends
// with that call. Only then does the removal detach the specs and sort their declarations into
// those to reprint and those to drop.
template std::unique_ptr<TyChecker<core::StLayer, SourceModClient>>
build_pack_stub<core::StLayer, SourceModClient>(const go_lang::BasicGoPack<core::StLayer>&,
                                                const StubProvider&, bool);

template std::vector<core::StLayer::Node> unused_import_specs<core::StLayer, SourceModClient>(
    TyChecker<core::StLayer, SourceModClient>&, const go_lang::BasicGoFile<core::StLayer>&);

std::vector<std::vector<core::StNode>> find_unused_imports(const go_lang::StGoPack& pack,
                                                           std::span<const url::Url> urls,
                                                           const StubProvider& provider) {
  std::vector<std::vector<core::StNode>> out(urls.size());
  std::vector<std::optional<go_lang::StGoFile>> files;
  for (const url::Url& url : urls) files.push_back(pack.file_by_url(url));
  // With no known file the costly package checker is never built; the result still has one empty
  // list per URL.
  if (std::none_of(files.begin(), files.end(), [](const auto& f) { return f.has_value(); }))
    return out;
  // One checker of the package serves every file: their declarations are checked first.
  auto cx = build_pack_stub<core::StLayer, SourceModClient>(pack, provider, true);
  for (const auto& file : files) {
    if (!file) continue;
    const core::StNode root = file->ast();
    for (auto d = root.first_child(); d; d = d->next_sibling()) cx->check_decl_on_demand(*d);
  }
  // Results are stored by index, so out[i] belongs to urls[i] even when a URL before it had no
  // file.
  for (std::size_t i = 0; i < files.size(); ++i)
    if (files[i]) out[i] = unused_import_specs(*cx, *files[i]);
  return out;
}

void remove_import_specs(const go_lang::StGoPack& pack, const url::Url& url,
                         const std::vector<core::StNode>& unused,
                         std::vector<core::StNode>& changed) {
  using namespace stubbuild_detail;
  auto file = pack.file_by_url(url);
  if (!file) return;
  std::vector<core::StNode> decls;
  for (const core::StNode& spec : unused) {
    // The parent is read before the removal, while the spec still hangs in its declaration.
    auto decl = spec.parent();
    auto s = go_lang::ImportSpec<core::StNode>::cast(spec);
    if (!decl || !s) continue;
    go_lang::ScList::of_parens(*decl).remove(*s);
    // A declaration that loses several specs is noted once, so it reaches `changed` at most once
    // from this call.
    if (std::find(decls.begin(), decls.end(), *decl) == decls.end()) decls.push_back(*decl);
  }
  const core::StNode root = file->ast();
  // Whether a declaration is empty is known only after all removals: with a and b unused in a
  // group of a, b and c, c remains and the group is reprinted; with c unused too, the whole
  // declaration goes.
  for (const core::StNode& decl : decls) {
    if (child_of(decl, GoNodeKind::ImportSpec)) {
      changed.push_back(decl);
    } else if (auto d = go_lang::Decl<core::StNode>::cast(decl)) {
      go_lang::ScList::of_root(root).remove(*d);
    }
  }
}

void remove_unused_imports(const go_lang::StGoPack& pack, const url::Url& url,
                           const StubProvider& provider, std::vector<core::StNode>& changed) {
  // The checker reads the trees; it is gone before they are edited.
  const auto unused = find_unused_imports(pack, std::span(&url, 1), provider);
  // front() exists even for an unknown URL, because the search returns one list for each URL
  // given.
  remove_import_specs(pack, url, unused.front(), changed);
}

}  // namespace qelvish::go_ty
