/*
 * Helpers that read parameter names from a signature's syntax tree, spell types as Go text, and
 * turn an edited parameter list into the form change_sign takes. They keep no state between calls.
 */
#include "go/lang_server/lenses/overlays/sign_support.hpp"

#include "go/lang/parser/kinds.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::lenses::overlays {

namespace syn = go_ty::syn;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

std::vector<std::optional<std::string>> param_names(const core::RawNode& list) {
  std::vector<std::optional<std::string>> out;
  for (std::optional<core::RawNode> c = list.first_child(); c; c = c->next_sibling()) {
    if (!syn::is(*c, GoNodeKind::ParamSpec)) continue;
    // `a, b int` gives two entries, while an unnamed `int` gives one absent entry, so positions
    // match parameters.
    if (!syn::child(*c, GoNodeKind::IdList)) {
      out.emplace_back();
      continue;
    }
    for (const core::RawNode& t : go_code_mods::param_spec_names(*c))
      out.emplace_back(t.text_string());
  }
  return out;
}

std::string ty_text_or_bad(const go_ty::TyTable& t, const go_ty::PackQualifier& q, go_ty::TyId ty) {
  std::string out;
  if (go_ty::write_ty_as_go(t, ty, q, out)) return out;
  // Assigning, not appending, drops whatever the failed attempt left in `out`.
  out = "BadType /*";
  go_ty::write_ty_debug(t, ty, out);
  out += "*/";
  return out;
}

std::vector<go_code_mods::SignParam> new_param_texts(std::span<const SignParamEntry> entries) {
  std::vector<go_code_mods::SignParam> out;
  for (const SignParamEntry& e : entries) {
    if (e.removed) continue;
    // The name alone decides: `ty` is read only for new parameters, `index` only for existing
    // ones.
    if (!e.name)
      out.push_back(go_code_mods::SignParam::old(e.index));
    else
      out.push_back(go_code_mods::SignParam::new_param(*e.name + " " + e.ty));
  }
  return out;
}

}  // namespace qelvish::go_ls::lenses::overlays
