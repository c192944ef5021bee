// Package importers through the import index.

#include "go/proj/find/pack_imports.hpp"

#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_proj::find {

namespace {

using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
namespace syn = go_ty::syn;

// The path of an import spec without its quotes; none without a path literal.
std::optional<std::string> spec_path(const core::RawNode& spec) {
  for (auto c = spec.first_child(); c; c = c->next_sibling()) {
    // Neither literal form can hold its own delimiter unescaped, so erasing every such character
    // strips just the outer pair: `"go/ty"` gives `go/ty`. Escapes are not decoded; paths are
    // compared as they are spelled.
    const bool interpreted = syn::is_tok(*c, GoTokenKind::StringLit);
    if (!interpreted && !syn::is_tok(*c, GoTokenKind::RawStringLit)) continue;
    std::string t = c->text_string();
    std::erase(t, interpreted ? '"' : '`');
    return t;
  }
  return std::nullopt;
}

}  // namespace

std::vector<go_lang::NodeCtx> find_pack_imports(const GoProjSnapshot& s, std::string_view path) {
  std::vector<go_lang::NodeCtx> out;
  for (const PackRef& o : s.idxs->import_idx.owners_with_key(std::string(path))) {
    // An owner named by the index may have no package record, or a record without a package; it
    // then adds nothing.
    auto pd = s.packs.get(*o);
    if (!pd || !pd->pack) continue;
    const go_lang::GoPack& pack = *pd->pack;
    for (const auto& file : pack.files()) {
      if (file.pack_name() != pack.name()) continue;
      const core::RawNode root = file.ast();
      for (auto d = root.first_child(); d; d = d->next_sibling()) {
        // Go puts imports before all other declarations, so the first type, variable, function or
        // error declaration ends the walk; other unexpected nodes are stepped over.
        if (d->is_token() || syn::is(*d, GoNodeKind::PackDecl)) continue;
        if (!syn::is(*d, GoNodeKind::ImportDecl)) {
          if (syn::is(*d, GoNodeKind::TyDecl) || syn::is(*d, GoNodeKind::VarDecl) ||
              syn::is(*d, GoNodeKind::FnDecl) || syn::is(*d, GoNodeKind::ErrDecl))
            break;
          continue;
        }
        for (auto spec = d->first_child(); spec; spec = spec->next_sibling()) {
          if (!syn::is(*spec, GoNodeKind::ImportSpec)) continue;
          auto p = spec_path(*spec);
          // One file may import the path twice under different names, and each spec is then
          // listed.
          if (p && *p == path) out.push_back(go_lang::NodeCtx{pack, file, *spec});
        }
      }
    }
  }
  return out;
}

}  // namespace qelvish::go_proj::find
