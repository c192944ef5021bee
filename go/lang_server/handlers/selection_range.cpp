#include "go/lang_server/handlers/selection_range.hpp"

#include <vector>

#include "core/core/base/fatal.hpp"
#include "core/core/base/log.hpp"
#include "core/lsp/service.hpp"

namespace qelvish::go_ls::handlers {
namespace {

const log::Logger& sel_log() {
  static const log::Logger lg = log::get("qelvish_go_ls::handlers::sel_range");
  return lg;
}

}  // namespace

std::optional<DocFile> doc_file(const go_proj::GoProjSnapshot& snap, std::string_view uri) {
  auto url = lang_server::url_from_editor(uri, "document");
  if (!url) return std::nullopt;
  auto id = snap.files.get(*url);
  if (!id) return std::nullopt;
  auto pd = snap.packs.get(*id);
  if (!pd || !pd->pack) return std::nullopt;
  auto file = pd->pack->file_by_url(*url);
  if (!file) return std::nullopt;
  return DocFile{*pd->pack, std::move(*file)};
}

std::optional<std::uint32_t> pos_offset(const pos_conv::LineIndex& lines, lsp::Position p) {
  if (!lines.check_pos(p.line, p.character)) return std::nullopt;
  return static_cast<std::uint32_t>(lines.pos_to_offset(p.line, p.character));
}

lsp::Position offset_pos(const pos_conv::LineIndex& lines, std::uint32_t offset) {
  const pos_conv::Pos p = lines.offset_to_pos(offset);
  return lsp::Position{p.line, p.character};
}

lsp::Range offset_range(const pos_conv::LineIndex& lines, core::TextRange r) {
  return lsp::Range{offset_pos(lines, r.start), offset_pos(lines, r.end())};
}

lsp::SelectionRange mk_sel_range(std::span<const lsp::Range> ranges) {
  if (ranges.empty()) core::fatal("mk_sel_range: should be at least one item");
  std::optional<lsp::SelectionRange> cur;
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
    if (cur && cur->range == *it) continue;
    lsp::SelectionRange next{*it, std::nullopt};
    if (cur) next.parent = lsp::Box<lsp::SelectionRange>(std::move(*cur));
    cur = std::move(next);
  }
  return std::move(*cur);
}

lang_server::HandlerResult<lsp::SelectionRangeResult> provide_selection_range(
    const lsp::Client& client, const lsp::SelectionRangeParams& params,
    const go_proj::GoProjSnapshot& snap, const lang_server::DocsSnapshot&) {
  log::Span span(sel_log(), "provide_selection_range");
  auto doc = doc_file(snap, params.textDocument.uri);
  if (!doc) return std::nullopt;
  const pos_conv::LineIndex lines(doc->file.text());
  const core::RawNode root = doc->file.ast();
  const core::RawTree& tree = root.tree();
  std::vector<lsp::SelectionRange> out;
  std::vector<lsp::Range> ranges;
  for (const lsp::Position& p : params.positions) {
    auto offset = pos_offset(lines, p);
    const core::NodeId leaf = offset ? tree.leaf_at(root.id(), *offset) : core::NodeId{};
    if (leaf.is_null()) {
      sel_log()->warn("selection range: position {}:{} is outside {}", p.line, p.character,
                      params.textDocument.uri);
      return std::nullopt;
    }
    ranges.clear();
    ranges.push_back(lsp::Range{p, p});
    for (core::NodeId id = leaf; !id.is_null(); id = tree.parent(id))
      ranges.push_back(offset_range(lines, tree.range(id)));
    out.push_back(mk_sel_range(ranges));
  }
  lsp::send_telemetry_event(client, lsp::TelemetryData{"feature.selection.range", std::nullopt});
  return out;
}

}  // namespace qelvish::go_ls::handlers
