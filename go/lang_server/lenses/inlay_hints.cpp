#include "go/lang_server/lenses/inlay_hints.hpp"

#include <array>
#include <mutex>

#include "go/lang_server/lenses/overlays/refs.hpp"
#include "go/query/syntax_only.hpp"

namespace qelvish::go_ls::lenses {

namespace {

// The line starts of the texts hints were last asked for. An editor asks again for the same
// text at every scroll, and indexing a large file costs more than the rest of an answer from
// counts already made. An index holds its text, so a text's address names it while it is here.
class RecentLineIdxs {
 public:
  std::shared_ptr<const pos_conv::LineIndex> get(const core::SharedStr& text) {
    if (!text) return std::make_shared<const pos_conv::LineIndex>(std::string_view());
    {
      std::lock_guard lk(mu_);
      for (const auto& idx : idxs_)
        if (idx && idx->text().data() == text->data() && idx->text().size() == text->size())
          return idx;
    }
    auto idx = std::make_shared<const pos_conv::LineIndex>(text);
    std::lock_guard lk(mu_);
    idxs_[next_] = idx;
    next_ = (next_ + 1) % idxs_.size();
    return idx;
  }

 private:
  std::mutex mu_;
  std::array<std::shared_ptr<const pos_conv::LineIndex>, 4> idxs_;
  std::size_t next_ = 0;
};

std::shared_ptr<const pos_conv::LineIndex> line_idx_of(const core::SharedStr& text) {
  static RecentLineIdxs recent;
  return recent.get(text);
}

}  // namespace

lang_server::HandlerResult<lsp::InlayHintResult> provide_inlay_hints(
    const lsp::Client& client, const lsp::InlayHintParams& params, const GoProjSnapshot& snap,
    const lang_server::DocsSnapshot& docs, const go_config::GoLsConfig& config,
    const OverlayWatch& watch) {
  log::Span span(handlers::handlers_log(), "provide_inlay_hints");
  std::optional<handlers::DocCtx> doc = handlers::get_doc_ctx(snap, docs, params.textDocument.uri);
  if (!doc) return lsp::InlayHintResult{};
  if (go_query::syntax_only(doc->file)) return lsp::InlayHintResult(std::vector<lsp::InlayHint>{});
  if (doc->pack.pid().path == "builtin" || doc->pack.name() != doc->file.pack_name())
    return lsp::InlayHintResult{};
  std::vector<lsp::InlayHint> hints;
  if (!config.inlay_refs) return lsp::InlayHintResult(std::move(hints));
  const std::shared_ptr<const pos_conv::LineIndex> idx = line_idx_of(doc->file.text());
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
  if (r->failed || r->cut_off) hints.clear();
  return lsp::InlayHintResult(std::move(hints));
}

}  // namespace qelvish::go_ls::lenses
