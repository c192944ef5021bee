/*
 * Shared helpers that take handlers from what an editor sends to project data and back. On the way
 * in, a URI or URL becomes a document context and a position becomes an offset, with an empty
 * result for input that does not fit. On the way out, offsets, syntax nodes and line diffs become
 * protocol ranges, locations and text edits, and search errors become protocol errors. The
 * conversions keep no state, so a line index must belong to the same text as the offsets used with
 * it.
 */
#include "go/lang_server/handlers/common.hpp"

#include <chrono>

#include "core/core/base/fatal.hpp"
#include "go/proj/find/refs.hpp"
#include "go/query/file_at.hpp"

namespace qelvish::go_ls::handlers {

const log::Logger& handlers_log() {
  static const log::Logger lg = log::get("qelvish_go_ls::handlers");
  return lg;
}

// Empty when the snapshot has no Go file for the URL. The versions come from `docs` and the file
// from `snap`, so a caller should take both at about the same time.
std::optional<DocCtx> get_doc_ctx(const GoProjSnapshot& snap, const lang_server::DocsSnapshot& docs,
                                  const url::Url& url) {
  std::optional<go_query::GoFileAt> at = go_query::get_go_file(snap, url);
  if (!at) return std::nullopt;
  return DocCtx{docs.get(url), std::move(at->pack), std::move(at->file), url};
}

// A URI that cannot be read and a document the project does not know give the same empty result.
std::optional<DocCtx> get_doc_ctx(const GoProjSnapshot& snap, const lang_server::DocsSnapshot& docs,
                                  std::string_view uri) {
  std::optional<url::Url> url = lang_server::url_from_editor(uri, "document");
  if (!url) return std::nullopt;
  return get_doc_ctx(snap, docs, *url);
}

std::optional<std::size_t> pos_to_offset(const pos_conv::LineIndex& lines, const lsp::Position& p) {
  // The position comes from the client and may lie outside the text, so it is checked before the
  // conversion.
  if (!lines.check_pos(p.line, p.character)) return std::nullopt;
  return lines.pos_to_offset(p.line, p.character);
}

lsp::Range offsets_to_range(const pos_conv::LineIndex& lines, std::size_t start, std::size_t end) {
  const pos_conv::Pos s = lines.offset_to_pos(start), e = lines.offset_to_pos(end);
  return lsp::Range{{s.line, s.character}, {e.line, e.character}};
}

lsp::Location node_location(const url::Url& url, const pos_conv::LineIndex& lines,
                            const core::RawNode& node) {
  const core::TextRange r = node.range();
  // The start is widened before the length is added, so the sum is computed as `std::size_t` and
  // not in the range's own field type.
  return lsp::Location{lang_server::editor_uri(url),
                       offsets_to_range(lines, r.start, std::size_t(r.start) + r.len)};
}

lsp::Location node_location(const GoFile& file, const core::RawNode& node) {
  // One range of the file: converted without indexing it, which in a file of millions of lines
  // would cost far more than the walk to the node.
  const core::SharedStr owned = file.text();
  // The view borrows from `owned`, which must stay alive until both positions are converted. A
  // file without text counts as empty.
  const std::string_view text = owned ? std::string_view(*owned) : std::string_view();
  const core::TextRange r = node.range();
  auto pos = [&](std::size_t offset) {
    auto p = pos_conv::try_offset_to_pos(text, offset);
    // A node's range must lie within its own file's text. If it does not, tree and text have come
    // apart, and the process stops rather than send a wrong location.
    if (!p)
      core::fatalf("pos_conv: invalid offset {}. {}", offset, pos_conv::debug_name(p.error()));
    return lsp::Position{p->line, p->character};
  };
  return lsp::Location{lang_server::editor_uri(file.url()),
                       lsp::Range{pos(r.start), pos(std::size_t(r.start) + r.len)}};
}

std::vector<lsp::TextEdit> line_edits_to_text_edits(std::string_view old_text,
                                                    const std::vector<diff::LineEdit>& edits) {
  if (edits.empty()) return {};
  const pos_conv::LineIndex lines(old_text);
  const std::size_t last_line = lines.line_count() - 1;
  auto line_start = [&](std::uint64_t line) -> lsp::Position {
    if (line <= last_line) return {std::uint32_t(line), 0};
    // Past the last line break: the end of the text.
    const pos_conv::Pos end = lines.offset_to_pos(old_text.size());
    return {end.line, end.character};
  };
  std::vector<lsp::TextEdit> out;
  out.reserve(edits.size());
  for (const diff::LineEdit& e : edits) {
    std::string text;
    // Joined with nothing in between, so each line has to bring its own line break.
    for (const std::string& l : e.lines) text += l;
    out.push_back(
        lsp::TextEdit{lsp::Range{line_start(e.start), line_start(e.end)}, std::move(text)});
  }
  return out;
}

std::vector<lsp::TextEdit> text_edits_from_diff(std::string_view old_text,
                                                std::string_view new_text) {
  return line_edits_to_text_edits(old_text, diff::diff_texts(old_text, new_text));
}

// Gives "no references", "1 reference" and "3 references" for the noun "reference"; the noun must
// form its plural with a plain s.
std::string fmt_count_label(std::size_t count, std::string_view noun) {
  if (count == 0) return "no " + std::string(noun) + "s";
  if (count == 1) return "1 " + std::string(noun);
  return std::to_string(count) + " " + std::string(noun) + "s";
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  const auto now = std::chrono::steady_clock::now();
  // A start in the future would give a negative count, which the unsigned cast would turn into a
  // huge number.
  if (now < start) return 0;
  return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
}

lsp::LspError cancelled_lsp_error() {
  return lsp::LspError::from_rpc(lsp::cancelled_error());
}

lsp::LspError search_failed_error(const core::Error& e) {
  // A search that declined because of skipped bodies is told to the user as a refusal with its own
  // message; other errors are reported as internal.
  if (go_proj::find::is_skipped_bodies_error(e)) return lsp::refusal(e.message);
  return lsp::LspError(e.message, lsp::ErrorKind::InternalError);
}

}  // namespace qelvish::go_ls::handlers
