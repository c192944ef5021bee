/*
 * Counts the interfaces each non-interface type definition of a document implements, shows the
 * count in a lens, and lists them when the lens is used. The lens carries only a target (kind,
 * package id, type name), not the interfaces found. The command therefore resolves that target in
 * its own snapshot and searches again. Both sides use find_ty_intfcs with the cached checker of
 * the package concerned.
 */
#include "go/lang_server/lenses/overlays/ty_intfcs.hpp"

#include <chrono>

#include "go/lang/parser/kinds.hpp"
#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/lenses/cmds/intfc_impls.hpp"
#include "go/lang_server/lenses/refs_view/refs_view.hpp"
#include "go/proj/find/intfc_impl.hpp"
#include "go/proj/find/target_finder.hpp"
#include "go/query/pack_checker.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::lenses::overlays {

namespace syn = go_ty::syn;
namespace find = go_proj::find;
using go_lang::GoNodeKind;
using K = ExtRefTarget::Kind;

void provide_ty_intfcs_overlays(const LensCtx& cx, LensSink& sink) {
  log::Span span(handlers::handlers_log(), "provide_ty_intfcs_overlays");
  const std::vector<core::RawNode> defs = non_intfc_ty_defs(cx.doc.file.ast());
  // Leaving here spares a file without such types the request for a package checker.
  if (defs.empty()) return;
  std::shared_ptr<go_query::PackChecker> pc = go_query::cached_pack_checker(cx.snap, cx.doc.pack);
  for (const core::RawNode& def : defs) {
    if (cx.should_stop()) return;
    const std::string name = id_text(def);
    const std::size_t n = find::find_ty_intfcs(cx.snap, *pc->cx, name).size();
    if (n == 0) continue;
    // One match reads "impls 1 interface", two read "impls 2 interfaces"; zero was skipped above.
    std::string title = "impls " + std::to_string(n) + " interface" + (n == 1 ? "" : "s");
    sink.add(def, mk_target_cmd(std::move(title), kShowTyIntfcs, cx.doc.url,
                                ExtRefTarget{K::Ty, cx.doc.pack.pid(), name}));
  }
}

CmdAnswer show_ty_intfcs_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                             const handlers::DocCtx& doc, const go_config::GoLsConfig& config,
                             const ExtRefTarget& target) {
  log::Span span(handlers::handlers_log(), "show_ty_intfcs_cmd");
  // Taken before the search, so the start time handed to the view covers the search too.
  const auto start = std::chrono::steady_clock::now();
  // A target that names no defined type (the code changed since the lens was shown, or the
  // editor sent another kind) is the request's fault: a refusal with its reason.
  auto err = [&](const std::string& why) {
    return std::unexpected(
        lsp::LspError("ty_intfcs: " + target.name + " " + why, lsp::ErrorCode::server(-32803)));
  };
  std::optional<find::FoundTarget> f = find::find_ext_ref_target(snap, target);
  if (!f) return err("is no longer declared");
  if (f->kind != find::FoundTarget::Kind::Type || !syn::is(f->decl.node, GoNodeKind::TyDefSpec))
    return err("is no defined type");
  std::vector<ExtRefTarget> found;
  {
    // The checker is that of the package declaring the type, which may differ from the document's.
    // This hold on it ends with the block, before the results are shown.
    std::shared_ptr<go_query::PackChecker> pc = go_query::cached_pack_checker(snap, f->decl.pack);
    found = cmds::sorted_targets(find::find_ty_intfcs(snap, *pc->cx, id_text(f->decl.node)));
  }
  const refs_view::ShowRefsOptions opts{"feature.lens.intfcs", start, config.use_refs_view, false};
  return answer_of(refs_view::show_refs_targets(
      client, snap, doc, found, std::string("Interfaces implemented by"), target, opts));
}

}  // namespace qelvish::go_ls::lenses::overlays
