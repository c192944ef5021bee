#pragma once
// Lookups shared by the request handlers, the lenses and the navigation shortcuts.
//
// Everything here reads one request's GoProjSnapshot and the values it is given, keeps no state
// and never fails on what an editor can send: an unknown or odd URL, a position past the end of
// the text all give nothing. The Go queries these build on (the file of a URL, the package
// checker, nodes at an offset) live in go/query.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core/base/log.hpp"
#include "core/core/model/raw/raw_node.hpp"
#include "core/diff/diff.hpp"
#include "core/lang_server/common.hpp"
#include "core/lang_server/editor_uris.hpp"
#include "core/lsp/types.hpp"
#include "core/pos_conv/line_index.hpp"
#include "core/url/url.hpp"
#include "go/lang/module/go_pack.hpp"
#include "go/proj/proj.hpp"

namespace qelvish::lang_server {
struct EditBase;
}

namespace qelvish::go_ls {

using go_lang::GoFile;
using go_lang::GoPack;
using go_proj::GoProjSnapshot;

}  // namespace qelvish::go_ls

namespace qelvish::go_ls::handlers {

// The logger of the handlers ("qelvish_go_ls::handlers").
const log::Logger& handlers_log();

// A handler's document: its editor version when open, its package, its file and its URL. A
// command that may send edits also carries the versions its snapshot was taken at (edit_base,
// set by the command dispatch; null elsewhere).
struct DocCtx {
  std::optional<std::int32_t> version;
  GoPack pack;
  GoFile file;
  url::Url url;
  std::shared_ptr<const lang_server::EditBase> edit_base;
  // The server runs in full mode: what it shows the user carries no " (zv)" tag (set by the
  // command dispatch).
  bool full_lsp = false;
};

// The document context of an editor URI (normalised); none for a text that is no URL or a URL
// that is no Go file of the project.
std::optional<DocCtx> get_doc_ctx(const GoProjSnapshot& snap, const lang_server::DocsSnapshot& docs,
                                  std::string_view uri);
// The same for a URL already parsed.
std::optional<DocCtx> get_doc_ctx(const GoProjSnapshot& snap, const lang_server::DocsSnapshot& docs,
                                  const url::Url& url);

// The byte offset of a protocol position in a text; none when the line does not exist, the
// character lies past the end of its line or inside a surrogate pair.
std::optional<std::size_t> pos_to_offset(const pos_conv::LineIndex& lines, const lsp::Position& p);

// The protocol range of a byte range of the indexed text.
lsp::Range offsets_to_range(const pos_conv::LineIndex& lines, std::size_t start, std::size_t end);
// The protocol location of a node of a file's tree, in that file's current text.
lsp::Location node_location(const GoFile& file, const core::RawNode& node);
lsp::Location node_location(const url::Url& url, const pos_conv::LineIndex& lines,
                            const core::RawNode& node);

// The protocol edits that turn the old text into the new one: one per changed run of lines,
// each replacing whole lines. Identical texts give none.
std::vector<lsp::TextEdit> text_edits_from_diff(std::string_view old_text,
                                                std::string_view new_text);
// The protocol form of line edits of `old_text` (as diff::diff_texts gives them). An edit that
// reaches past the last line break ends at the end of the text.
std::vector<lsp::TextEdit> line_edits_to_text_edits(std::string_view old_text,
                                                    const std::vector<diff::LineEdit>& edits);

// "no refs", "1 ref", "12 refs" for the noun "ref".
std::string fmt_count_label(std::size_t count, std::string_view noun);

// Whole milliseconds since `start` on the monotonic clock (0 when the clock reads earlier).
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start);

// The answer of a request that the editor cancelled: -32800 "cancelled".
lsp::LspError cancelled_lsp_error();
// The answer of a request whose reference search failed: a refusal with the search's message when
// the search met the skipped function bodies of a huge file (find::is_skipped_bodies_error),
// else -32603 with it.
lsp::LspError search_failed_error(const core::Error& e);

}  // namespace qelvish::go_ls::handlers
