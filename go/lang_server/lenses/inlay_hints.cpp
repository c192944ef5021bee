/*
 * Answers inlay-hint requests with the counts that the reference lenses would show. The document
 * is checked first, then the setting, then the range, and the project is searched after that,
 * under the same watch as a lens provider.
 */
#include "go/lang_server/lenses/inlay_hints.hpp"

#include "go/lang_server/lenses/overlays/refs.hpp"
#include "go/query/syntax_only.hpp"

namespace qelvish::go_ls::lenses {

lang_server::HandlerResult<lsp::InlayHintResult> provide_inlay_hints(
    const lsp::Client& client, const lsp::InlayHintParams& params, const GoProjSnapshot& snap,
    const lang_server::DocsSnapshot& docs, const go_config::GoLsConfig& config,
    const OverlayWatch& watch) {
  log::Span span(handlers::handlers_log(), "provide_inlay_hints");
  std::optional<handlers::DocCtx> doc = handlers::get_doc_ctx(snap, docs, params.textDocument.uri);
  if (!doc) return lsp::InlayHintResult{};
  if (go_query::syntax_only(doc->file)) return lsp::InlayHintResult(std::vector<lsp::InlayHint>{});
  // Tested before the setting, so such a document gets null even while the hints are switched off.
  if (doc->pack.pid().path == "builtin" || doc->pack.name() != doc->file.pack_name())
    return lsp::InlayHintResult{};
  std::vector<lsp::InlayHint> hints;
  if (!config.inlay_refs) return lsp::InlayHintResult(std::move(hints));
  // An editor asks again for the same text at every scroll: its line index comes from the cache.
  const std::shared_ptr<const pos_conv::LineIndex> idx =
      pos_conv::cached_line_index(doc->file.text());
  const pos_conv::LineIndex& lines = *idx;
  // A range that starts past the document's last line shows nothing of it.
  const lsp::Range& range = params.range;
  if (range.start.line >= lines.line_count() || range.end.line < range.start.line)
    return lsp::InlayHintResult(std::move(hints));
  auto r = run_overlay_timed(client, "refs", watch, [&](const std::function<bool()>& stop) {
    overlays::LensCtx cx{client, snap, *doc, config, stop};
    overlays::provide_refs_overlays(cx, config.overlays_refs_fields, lines, hints, params.range);
  });
  if (!r) return std::unexpected(std::move(r.error()));
  // The list has a single producer, so clearing it whole drops no one else's hints.
  if (r->failed || r->cut_off) hints.clear();
  return lsp::InlayHintResult(std::move(hints));
}

}  // namespace qelvish::go_ls::lenses
