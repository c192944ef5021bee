#pragma once
// textDocument/selectionRange (the editor's expand-selection): for each requested position the
// chain of ever larger ranges around it, the empty range at the position, the token there and
// every node that encloses the token up to the whole file; equal neighbours appear once.

#include <cstddef>
#include <span>

#include "core/lang_server/common.hpp"
#include "go/proj/proj.hpp"

namespace qelvish::go_ls::handlers {

// The most levels a chain has. Each level nests one JSON object deeper, and editors decode
// answers with a nesting limit (1,000 in Neovim's and Python's decoders): an answer past it is
// lost to them. A longer chain (an operator chain of thousands of operands) keeps its innermost
// and outermost halves and leaves out the middle.
inline constexpr std::size_t kMaxSelLevels = 256;

// The innermost record of the chain built from `ranges` (innermost first): a range equal to
// its inner neighbour is skipped, and the chain is cut to kMaxSelLevels. `ranges` must not be
// empty ("mk_sel_range: should be at least one item").
lsp::SelectionRange mk_sel_range(std::span<const lsp::Range> ranges);

// One chain per position, in order, and the telemetry event "feature.selection.range". Null
// for an unknown document, or when a position lies outside the document (no event then).
lang_server::HandlerResult<lsp::SelectionRangeResult> provide_selection_range(
    const lsp::Client& client, const lsp::SelectionRangeParams& params,
    const go_proj::GoProjSnapshot& snap, const lang_server::DocsSnapshot& docs);

// The same over the open document's text, parsed for the request (null when it is no `.go` file).
lang_server::HandlerResult<lsp::SelectionRangeResult> provide_open_selection_range(
    const lsp::Client& client, const lsp::SelectionRangeParams& params,
    const lang_server::OpenText& doc);

}  // namespace qelvish::go_ls::handlers
