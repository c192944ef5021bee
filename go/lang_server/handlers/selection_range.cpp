#include "go/lang_server/handlers/selection_range.hpp"

#include <vector>

#include "core/core/base/fatal.hpp"
#include "core/core/base/log.hpp"
#include "core/lsp/service.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang/parser/parser.hpp"
#include "go/lang_server/handlers/common.hpp"

namespace qelvish::go_ls::handlers {
lsp::SelectionRange mk_sel_range(std::span<const lsp::Range> ranges) {
  if (ranges.empty()) core::fatal("mk_sel_range: should be at least one item");
  std::vector<const lsp::Range*> levels;  // innermost first, equal neighbours once
  for (const lsp::Range& r : ranges)
    if (levels.empty() || *levels.back() != r) levels.push_back(&r);
  if (levels.size() > kMaxSelLevels)
    levels.erase(levels.begin() + kMaxSelLevels / 2, levels.end() - kMaxSelLevels / 2);
  std::optional<lsp::SelectionRange> cur;
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    lsp::SelectionRange next{**it, std::nullopt};
    if (cur) next.parent = lsp::Box<lsp::SelectionRange>(std::move(*cur));
    cur = std::move(next);
  }
  return std::move(*cur);
}

namespace {

// The token a position starts from. Between two tokens: the identifier, as definition picks it
// (so the cursor on the first character of a name starts from that name); else the one that is
// neither white space nor a comment; else the one that ends there.
std::optional<core::RawNode> leaf_at(const core::RawNode& root, std::size_t offset) {
  std::vector<core::RawNode> toks = root.tokens_at_offset(offset);
  if (toks.empty()) return std::nullopt;
  for (const core::RawNode& t : toks)
    if (t.kind().is_token_of(go_lang::raw(go_lang::GoTokenKind::Id))) return t;
  for (const core::RawNode& t : toks)
    if (t.kind().is_token() &&
        !go_lang::is_trivia(static_cast<go_lang::GoTokenKind>(t.kind().kind)))
      return t;
  return toks.front();
}

// The chains over one parsed text.
lang_server::HandlerResult<lsp::SelectionRangeResult> selection_ranges(
    const lsp::Client& client, const lsp::SelectionRangeParams& params,
    const pos_conv::LineIndex& lines, const core::RawNode& root) {
  const core::RawTree& tree = root.tree();
  std::vector<lsp::SelectionRange> out;
  std::vector<lsp::Range> ranges;
  for (const lsp::Position& p : params.positions) {
    auto offset = pos_to_offset(lines, p);
    const std::optional<core::RawNode> at = offset ? leaf_at(root, *offset) : std::nullopt;
    const core::NodeId leaf = at ? at->id() : core::NodeId{};
    if (leaf.is_null()) {
      handlers_log()->warn("selection range: position {}:{} is outside {}", p.line, p.character,
                           params.textDocument.uri);
      return std::nullopt;
    }
    ranges.clear();
    ranges.push_back(lsp::Range{p, p});
    // Each node's start is its child's less the child's offset in it: one walk up the chain,
    // however deep (the tree's own range() walks to the root for every node).
    std::uint32_t start = tree.abs_start(leaf);
    for (core::NodeId id = leaf; !id.is_null(); id = tree.parent(id)) {
      ranges.push_back(offsets_to_range(lines, start, std::size_t(start) + tree.len(id)));
      start -= tree.offset(id);
    }
    out.push_back(mk_sel_range(ranges));
  }
  lsp::send_telemetry_event(client, lsp::TelemetryData{"feature.selection.range", std::nullopt});
  return out;
}

}  // namespace

lang_server::HandlerResult<lsp::SelectionRangeResult> provide_selection_range(
    const lsp::Client& client, const lsp::SelectionRangeParams& params,
    const go_proj::GoProjSnapshot& snap, const lang_server::DocsSnapshot& docs) {
  log::Span span(handlers_log(), "provide_selection_range");
  auto doc = get_doc_ctx(snap, docs, params.textDocument.uri);
  if (!doc) return std::nullopt;
  const pos_conv::LineIndex lines(doc->file.text());
  return selection_ranges(client, params, lines, doc->file.ast());
}

lang_server::HandlerResult<lsp::SelectionRangeResult> provide_open_selection_range(
    const lsp::Client& client, const lsp::SelectionRangeParams& params,
    const lang_server::OpenText& doc) {
  log::Span span(handlers_log(), "provide_open_selection_range");
  if (!doc.url.last_segment().ends_with(".go")) return std::nullopt;
  core::SharedTree tree =
      core::share_tree(go_lang::parse_go_file(doc.text, std::make_shared<const url::Url>(doc.url)));
  const core::NodeId root = tree->root();
  const pos_conv::LineIndex lines(doc.text);
  return selection_ranges(client, params, lines, core::RawNode(std::move(tree), root));
}

}  // namespace qelvish::go_ls::handlers
