#pragma once
// textDocument/selectionRange (the editor's expand-selection): for each requested position the
// chain of ever larger ranges around it, the empty range at the position, the token there and
// every node that encloses the token up to the whole file; equal neighbours appear once.
//
// Also the document lookup and position conversions the other handlers of this folder share:
// a URI from the editor that is no URL, or names no Go file of the project, finds nothing; a
// protocol position that is not a place in the text has no offset. Neither ever stops a request.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/core/model/raw/node.hpp"
#include "core/lang_server/common.hpp"
#include "core/pos_conv/line_index.hpp"
#include "go/proj/proj.hpp"

namespace qelvish::go_ls::handlers {

// A document of the project: its package and file.
struct DocFile {
  go_lang::GoPack pack;
  go_lang::GoFile file;
};

// The package and file of a document URI; none for a URI that is not a URL (a WARN) or a file
// the project does not hold.
std::optional<DocFile> doc_file(const go_proj::GoProjSnapshot& snap, std::string_view uri);

// The byte offset of a protocol position; none when the position is not in the text.
std::optional<std::uint32_t> pos_offset(const pos_conv::LineIndex& lines, lsp::Position p);
// Protocol position and range of byte offsets of the indexed text.
lsp::Position offset_pos(const pos_conv::LineIndex& lines, std::uint32_t offset);
lsp::Range offset_range(const pos_conv::LineIndex& lines, core::TextRange r);

// The innermost record of the chain built from `ranges` (innermost first): from the outermost
// inwards, a range equal to the one taken just before it is skipped. `ranges` must not be
// empty ("mk_sel_range: should be at least one item").
lsp::SelectionRange mk_sel_range(std::span<const lsp::Range> ranges);

// One chain per position, in order, and the telemetry event "feature.selection.range". Null
// for an unknown document, or when a position lies outside the document (no event then).
lang_server::HandlerResult<lsp::SelectionRangeResult> provide_selection_range(
    const lsp::Client& client, const lsp::SelectionRangeParams& params,
    const go_proj::GoProjSnapshot& snap, const lang_server::DocsSnapshot& docs);

}  // namespace qelvish::go_ls::handlers
