#include "go/lang_server/handlers/formatting.hpp"

#include <span>

#include "core/core/model/st/st_model.hpp"
#include "go/fmt/format.hpp"
#include "go/fmt/range.hpp"
#include "go/lang/parser/parser.hpp"
#include "go/lang_server/handlers/common.hpp"

namespace qelvish::go_ls::handlers {

namespace {

// The document's text parsed into an editable tree of the request's own.
core::StNode editable_root(const DocCtx& doc, const core::SharedStr& text) {
  core::RawTree tree = go_lang::parse_go_file(text, std::make_shared<const url::Url>(doc.url));
  const core::NodeId root = tree.root();
  return core::StNode(core::StModel(std::move(tree)), root);
}

// Lays out `nodes` and answers the edits from `old_text` to the new text; no edits when the
// printer cannot lay the file out.
std::vector<lsp::TextEdit> layout_edits(const DocCtx& doc, std::string_view old_text,
                                        const core::StNode& root,
                                        std::span<const core::StNode> nodes) {
  if (auto done = go_fmt::format_node(root, nodes); !done) {
    handlers_log()->warn("format: {} is left as it is: {}", doc.url.as_str(), done.error().message);
    return {};
  }
  return text_edits_from_diff(old_text, root.text());
}

// A position's byte offset, positions past the end of their line or of the text taken as
// those ends.
std::size_t clamped_offset(const pos_conv::LineIndex& lines, const lsp::Position& p) {
  if (auto off = pos_to_offset(lines, p)) return *off;
  if (p.line >= lines.line_count()) return lines.text().size();
  const std::string_view line = lines.line_text(p.line);
  const std::size_t start = lines.line_starts()[p.line];
  return start + line.size() - lines.line_break_len(p.line);
}

}  // namespace

lang_server::HandlerResult<lsp::FormattingResult> format_doc(
    const lsp::DocumentFormattingParams& params, const go_proj::GoProjSnapshot& snap,
    const lang_server::DocsSnapshot& docs) {
  log::Span span(handlers_log(), "format_doc");
  auto doc = get_doc_ctx(snap, docs, params.textDocument.uri);
  if (!doc) return std::nullopt;
  const core::SharedStr text = doc->file.text();
  const core::StNode root = editable_root(*doc, text);
  const core::StNode nodes[] = {root};
  return layout_edits(*doc, *text, root, nodes);
}

lang_server::HandlerResult<lsp::FormattingResult> format_doc_fragment(
    const lsp::DocumentRangeFormattingParams& params, const go_proj::GoProjSnapshot& snap,
    const lang_server::DocsSnapshot& docs) {
  log::Span span(handlers_log(), "format_doc_fragment");
  const lsp::Position &s = params.range.start, &e = params.range.end;
  if (e.line < s.line || (e.line == s.line && e.character < s.character))
    return std::unexpected(
        lsp::LspError("format: the range ends before it starts", lsp::ErrorKind::InvalidParams));
  auto doc = get_doc_ctx(snap, docs, params.textDocument.uri);
  if (!doc) return std::nullopt;
  const core::SharedStr text = doc->file.text();
  const pos_conv::LineIndex lines(*text);
  const std::size_t start = clamped_offset(lines, s);
  const std::size_t end = std::max(start, clamped_offset(lines, e));
  const core::StNode root = editable_root(*doc, text);
  const std::vector<core::StNode> nodes =
      go_fmt::range_cover(root, std::uint32_t(start), std::uint32_t(end));
  return layout_edits(*doc, *text, root, nodes);
}

}  // namespace qelvish::go_ls::handlers
