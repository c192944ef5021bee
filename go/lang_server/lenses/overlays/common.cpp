/*
 * Builds the command a lens carries and reads names and type definitions straight from the syntax
 * tree, without asking the type checker.
 */
#include "go/lang_server/lenses/overlays/common.hpp"

#include <nlohmann/json.hpp>

#include "core/lang_server/editor_uris.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/proj/find/ext_ref_target_json.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::lenses::overlays {

namespace syn = go_ty::syn;
using go_lang::GoNodeKind;

lsp::Command mk_target_cmd(std::string title, std::string command, const url::Url& url,
                           const ExtRefTarget& target) {
  return lsp::Command{std::move(title), std::move(command),
                      std::vector<lsp::Json>{lsp::Json(lang_server::editor_uri(url)),
                                             go_proj::find::ext_ref_target_to_json(target)}};
}

// A node without a name gives an empty string, so callers can compare the result directly.
std::string id_text(const core::RawNode& n) {
  std::optional<core::RawNode> id = syn::id_token(n);
  return id ? id->text_string() : std::string();
}

std::vector<core::RawNode> non_intfc_ty_defs(const core::RawNode& root) {
  std::vector<core::RawNode> out;
  // Two levels are walked because one declaration can group several specs: `type ( A int; B
  // interface{} )` yields A alone.
  for (auto d = root.first_child(); d; d = d->next_sibling()) {
    if (!syn::is(*d, GoNodeKind::TyDecl)) continue;
    for (auto spec = d->first_child(); spec; spec = spec->next_sibling()) {
      if (!syn::is(*spec, GoNodeKind::TyDefSpec)) continue;
      // The test is on syntax alone: `type B A` passes even when A is an interface, as its type
      // child is a name.
      std::optional<core::RawNode> ty = syn::type_child(*spec);
      if (ty && syn::is(*ty, GoNodeKind::IntfcType)) continue;
      out.push_back(*spec);
    }
  }
  return out;
}

}  // namespace qelvish::go_ls::lenses::overlays
