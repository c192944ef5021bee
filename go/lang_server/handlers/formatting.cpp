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
core::StNode editable_root(const url::Url& url, const core::SharedStr& text) {
  core::RawTree tree = go_lang::parse_go_file(text, std::make_shared<const url::Url>(url));
  const core::NodeId root = tree.root();
  return core::StNode(core::StModel(std::move(tree)), root);
}

// Lays out `nodes` and answers the edits from `old_text` to the new text; no edits when the
// printer cannot lay the file out.
std::vector<lsp::TextEdit> layout_edits(const url::Url& url, std::string_view old_text,
                                        const core::StNode& root,
                                        std::span<const core::StNode> nodes) {
  if (auto done = go_fmt::format_node(root, nodes); !done) {
    handlers_log()->warn("format: {} is left as it is: {}", url.as_str(), done.error().message);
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

// The whole text laid out.
lang_server::HandlerResult<lsp::FormattingResult> format_text(const url::Url& url,
                                                              const core::SharedStr& text) {
  const core::StNode root = editable_root(url, text);
  const core::StNode nodes[] = {root};
  return layout_edits(url, *text, root, nodes);
}

// The statements and declarations that the range covers laid out.
lang_server::HandlerResult<lsp::FormattingResult> format_text_range(const url::Url& url,
                                                                    const core::SharedStr& text,
                                                                    const lsp::Range& range) {
  const pos_conv::LineIndex lines(*text);
  const std::size_t start = clamped_offset(lines, range.start);
  const std::size_t end = std::max(start, clamped_offset(lines, range.end));
  const core::StNode root = editable_root(url, text);
  const std::vector<core::StNode> nodes =
      go_fmt::range_cover(root, std::uint32_t(start), std::uint32_t(end));
  return layout_edits(url, *text, root, nodes);
}

std::optional<lsp::LspError> reversed_range_error(const lsp::Range& r) {
  const lsp::Position &s = r.start, &e = r.end;
  if (e.line < s.line || (e.line == s.line && e.character < s.character))
    return lsp::LspError("format: the range ends before it starts", lsp::ErrorKind::InvalidParams);
  return std::nullopt;
}

bool is_go_doc(const lang_server::OpenText& doc) {
  return doc.url.last_segment().ends_with(".go");
}

}  // namespace

lang_server::HandlerResult<lsp::FormattingResult> format_doc(
    const lsp::DocumentFormattingParams& params, const go_proj::GoProjSnapshot& snap,
    const lang_server::DocsSnapshot& docs) {
  log::Span span(handlers_log(), "format_doc");
  auto doc = get_doc_ctx(snap, docs, params.textDocument.uri);
  if (!doc) return std::nullopt;
  return format_text(doc->url, doc->file.text());
}

lang_server::HandlerResult<lsp::FormattingResult> format_doc_fragment(
    const lsp::DocumentRangeFormattingParams& params, const go_proj::GoProjSnapshot& snap,
    const lang_server::DocsSnapshot& docs) {
  log::Span span(handlers_log(), "format_doc_fragment");
  if (auto e = reversed_range_error(params.range)) return std::unexpected(std::move(*e));
  auto doc = get_doc_ctx(snap, docs, params.textDocument.uri);
  if (!doc) return std::nullopt;
  return format_text_range(doc->url, doc->file.text(), params.range);
}

lang_server::HandlerResult<lsp::FormattingResult> format_open_doc(
    const lsp::DocumentFormattingParams&, const lang_server::OpenText& doc) {
  log::Span span(handlers_log(), "format_open_doc");
  if (!is_go_doc(doc)) return std::nullopt;
  return format_text(doc.url, doc.text);
}

lang_server::HandlerResult<lsp::FormattingResult> format_open_doc_fragment(
    const lsp::DocumentRangeFormattingParams& params, const lang_server::OpenText& doc) {
  log::Span span(handlers_log(), "format_open_doc_fragment");
  if (auto e = reversed_range_error(params.range)) return std::unexpected(std::move(*e));
  if (!is_go_doc(doc)) return std::nullopt;
  return format_text_range(doc.url, doc.text, params.range);
}

}  // namespace qelvish::go_ls::handlers
