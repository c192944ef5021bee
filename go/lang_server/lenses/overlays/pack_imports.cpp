/*
 * Puts an import count on a file's package clause and answers the command behind that lens. The
 * lens hands over the document's URL, the package path and the name of the package kind, but not
 * the count. The command searches for the importing specs again in the snapshot it is given, so
 * its list can differ from a number shown earlier.
 */
#include "go/lang_server/lenses/overlays/pack_imports.hpp"
#include "go/lang_server/handlers/locs/places.hpp"

#include "core/lang_server/editor_uris.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/lenses/ref_data/ref_data.hpp"
#include "go/proj/find/pack_imports.hpp"
#include "go/proj/find/proj_lookups.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::lenses::overlays {

namespace syn = go_ty::syn;
namespace find = go_proj::find;
using go_lang::GoNodeKind;

void provide_pack_imps_overlays(const LensCtx& cx, LensSink& sink) {
  log::Span span(handlers::handlers_log(), "provide_pack_imps_overlays");
  const core::RawNode root = cx.doc.file.ast();
  // Without a package clause there is no node for the lens to sit on, so none is added.
  std::optional<core::RawNode> clause = syn::child(root, GoNodeKind::PackDecl);
  if (!clause) return;
  const go_lang::GoPackId& pid = cx.doc.pack.pid();
  if (pid.kind == go_lang::GoPackKind::TestPack) return;
  // The lookup takes the path alone, so package kinds that share a path get the same number.
  const std::uint64_t n = find::pack_import_count(cx.snap, pid.path);
  // A count of zero still gets a lens: 0 reads "0 imports", 1 reads "1 import".
  sink.add(*clause,
           lsp::Command{std::to_string(n) + " import" + (n == 1 ? "" : "s"), kShowPackImports,
                        std::vector<lsp::Json>{lsp::Json(lang_server::editor_uri(cx.doc.url)),
                                               lsp::Json(pid.path),
                                               lsp::Json(go_lang::pack_kind_name(pid.kind))}});
}

CmdAnswer show_pack_imports_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                                const go_lang::GoPackId& pid) {
  log::Span span(handlers::handlers_log(), "show_pack_imports_cmd");
  handlers::handlers_log()->info("Provide imports for {}", pid.to_string());
  const std::vector<go_lang::NodeCtx> specs = find::find_pack_imports(snap, pid.path);
  // Needed only for the role in the telemetry event; without a record the list is still shown and
  // packRole is null.
  std::optional<go_proj::PackData> data = snap.packs.get(pid);
  const std::string title = "Imports of the \"" + pid.path + "\" package";
  ref_data::RefData view(title, std::nullopt, std::nullopt, std::nullopt);
  for (const go_lang::NodeCtx& s : specs) view.add_ref(s);
  // The view is moved from here, so every spec has to be added before this call.
  CmdAnswer shown = locs::show_refs_view_or_places(
      client, title, ref_data::to_json(std::move(view).into_view(snap)));
  // A failed showing returns early, so the event counts only lists that were shown.
  if (!shown) return shown;
  lsp::send_telemetry_event(
      client, {"feature.lens.pack.imports",
               lsp::Json{{"count", specs.size()},
                         {"packRole",
                          data ? lsp::Json(go_tools::mod_role_name(data->role)) : lsp::Json()}}});
  return shown;
}

}  // namespace qelvish::go_ls::lenses::overlays
