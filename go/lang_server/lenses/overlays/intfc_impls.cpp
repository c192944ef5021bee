/*
 * Walks the document's top-level type declarations and runs one implementation search for each
 * interface that is defined there with a name. The type count goes over the interface's spec, and
 * the same result's per-method lists then give the counts over its method elements. Each lens
 * carries an ExtRefTarget that names what it counts.
 */
#include "go/lang_server/lenses/overlays/intfc_impls.hpp"

#include "go/lang/parser/kinds.hpp"
#include "go/lang_server/lenses/cmds/intfc_impls.hpp"
#include "go/proj/find/intfc_impl.hpp"
#include "go/query/pack_checker.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::lenses::overlays {

namespace syn = go_ty::syn;
namespace find = go_proj::find;
using go_lang::GoNodeKind;
using K = ExtRefTarget::Kind;

void provide_intfc_impls_overlays(const LensCtx& cx, LensSink& sink) {
  log::Span span(handlers::handlers_log(), "provide_intfc_impls_overlays");
  std::shared_ptr<go_query::PackChecker> pc = go_query::cached_pack_checker(cx.snap, cx.doc.pack);
  const auto& pid = cx.doc.pack.pid();
  const core::RawNode root = cx.doc.file.ast();
  for (auto d = root.first_child(); d; d = d->next_sibling()) {
    if (cx.should_stop()) return;
    if (!syn::is(*d, GoNodeKind::TyDecl)) continue;
    // A grouped `type ( A ...; B ... )` is one TyDecl with several specs, so each spec is checked
    // on its own; aliases are not TyDefSpec and are passed over.
    for (auto spec = d->first_child(); spec; spec = spec->next_sibling()) {
      if (cx.should_stop()) return;
      if (!syn::is(*spec, GoNodeKind::TyDefSpec)) continue;
      std::optional<core::RawNode> ty = syn::type_child(*spec);
      if (!ty || !syn::is(*ty, GoNodeKind::IntfcType)) continue;
      const std::string name = id_text(*spec);
      std::optional<find::IntfcImpls> impls = find::find_intfc_impls(cx.snap, *pc->cx, name);
      if (!impls || impls->methods.empty()) continue;
      const std::string title = handlers::fmt_count_label(impls->types.size(), "impl");
      sink.add(*spec,
               cmds::mk_show_impls_cmd(title, cx.doc.url, ExtRefTarget{K::Ty, pid, name}, true));
      for (auto e = ty->first_child(); e; e = e->next_sibling()) {
        // Embedded interfaces and type unions are not method elements: in `interface { Read();
        // io.Closer }` only Read can get a lens.
        if (!syn::is(*e, GoNodeKind::MethodElem)) continue;
        const std::string m = id_text(*e);
        auto it = impls->methods.find(m);
        if (it == impls->methods.end()) continue;
        sink.add(*e, cmds::mk_show_impls_cmd(handlers::fmt_count_label(it->second.size(), "impl"),
                                             cx.doc.url,
                                             ExtRefTarget{K::Method, pid, m, name, true}, true));
      }
    }
  }
}

}  // namespace qelvish::go_ls::lenses::overlays
