#include "go/lang_server/handlers/formatting.hpp"

#include <optional>
#include <span>
#include <string>

#include "core/core/model/st/st_model.hpp"
#include "go/fmt/format.hpp"
#include "go/fmt/range.hpp"
#include "go/lang/parser/parser.hpp"
#include "go/lang_server/handlers/common.hpp"

namespace qelvish::go_ls::handlers {

namespace {

// The document's text parsed into an editable tree of the request's own, and whether the text
// has syntax errors.
struct EditableFile {
  core::StNode root;
  bool broken = false;
};

EditableFile editable_root(const url::Url& url, const core::SharedStr& text) {
  core::RawTree tree = go_lang::parse_go_file(text, std::make_shared<const url::Url>(url));
  const core::NodeId root = tree.root();
  const bool broken = !tree.errs().empty();
  return {core::StNode(core::StModel(std::move(tree)), root), broken};
}

// The whole text of a laid-out file: the source text itself when the layout changed nothing, so
// that a file already laid out costs no copy of its text.
core::SharedStr new_text_of(const EditableFile& f) {
  return f.root.model().full_text();
}

// The whole text laid out; none when the printer cannot lay it out.
std::optional<std::string> laid_out_text(const url::Url& url, const core::SharedStr& text) {
  const EditableFile f = editable_root(url, text);
  const core::StNode nodes[] = {f.root};
  if (!go_fmt::format_node(f.root, nodes)) return std::nullopt;
  return *new_text_of(f);
}

// Lays out `nodes` and answers the edits from `old_text` to the new text; no edits when the
// printer cannot lay the file out.
//
// In a file with syntax errors the printer guesses where broken constructs end. Its result is
// answered only when laying out the whole new text comes to the same as laying out the whole old
// text (for the whole file: a second formatting changes nothing), so that formatting a broken
// file again never keeps changing it, as an unterminated literal at its end would; otherwise no
// edits, with a WARN.
std::vector<lsp::TextEdit> layout_edits(const url::Url& url, const core::SharedStr& old_text,
                                        const EditableFile& file,
                                        std::span<const core::StNode> nodes, bool whole) {
  if (auto done = go_fmt::format_node(file.root, nodes); !done) {
    handlers_log()->warn("format: {} is left as it is: {}", url.as_str(), done.error().message);
    return {};
  }
  const core::SharedStr new_text = new_text_of(file);
  if (new_text == old_text) return {};
  if (file.broken && *new_text != *old_text) {
    const std::optional<std::string> again = laid_out_text(url, new_text);
    const std::optional<std::string> want =
        whole ? std::optional<std::string>(*new_text) : laid_out_text(url, old_text);
    if (!again || !want || *again != *want) {
      handlers_log()->warn(
          "format: {} is left as it is: its syntax errors make the layout unstable", url.as_str());
      return {};
    }
  }
  return text_edits_from_diff(*old_text, *new_text);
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
  const EditableFile file = editable_root(url, text);
  const core::StNode nodes[] = {file.root};
  return layout_edits(url, text, file, nodes, true);
}

// The statements and declarations that the range covers laid out.
lang_server::HandlerResult<lsp::FormattingResult> format_text_range(const url::Url& url,
                                                                    const core::SharedStr& text,
                                                                    const lsp::Range& range) {
  const pos_conv::LineIndex lines(*text);
  const std::size_t start = clamped_offset(lines, range.start);
  const std::size_t end = std::max(start, clamped_offset(lines, range.end));
  const EditableFile file = editable_root(url, text);
  const std::vector<core::StNode> nodes =
      go_fmt::range_cover(file.root, std::uint32_t(start), std::uint32_t(end));
  return layout_edits(url, text, file, nodes, false);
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
