#pragma once
// `workspace/symbol` and `workspaceSymbol/resolve`.
//
// The list request reads only the navigation indexes of the workspace's own packages (module
// role Main), one package per task on the data-parallel pool: a name matches when it holds the
// query as a byte-wise substring (the empty query matches everything). Each symbol carries a
// `data` record {url, id, name, kind} naming the index entry. An editor that declares
// `workspace.symbol.resolveSupport` gets the file URI without a range, and the range when it
// resolves the symbol; any other editor gets the full location in the list. Per package the symbols
// come in the index's order: variables and constants, functions, types, aliases, then the methods
// and the fields of the package's own type definitions. The packages follow each other in no order.
// At most 1,000 symbols are answered: when more match, the best are kept (names equal to the
// query, then names that start with it, shorter names first), with an INFO line saying so, and
// only those are given their data and ranges, so that a package of half a million declarations
// answers as fast as a small one.
//
// Resolving checks that the recorded node still declares the symbol's name (the project may have
// changed since the list was made); when it does not, the name is looked up again in the
// navigation index of the file's package. A symbol whose data is unreadable, whose file is gone
// or whose declaration is found nowhere is answered unchanged (no range).

#include <cstdint>
#include <optional>
#include <string>

#include "core/lang_server/common.hpp"
#include "core/lsp/types.hpp"
#include "go/proj/proj.hpp"

namespace qelvish::go_ls::handlers {

// The protocol's symbol kinds used here.
enum class WsSymbolKind : std::int32_t {
  Class = 5,
  Method = 6,
  Field = 8,
  Function = 12,
  Variable = 13,
};

// What a listed symbol carries for its resolution.
struct WsSymbolData {
  std::string url;
  std::uint32_t id = 0;
  std::string name;
  std::int32_t kind = 0;
};
lsp::Json ws_symbol_data_to_json(const WsSymbolData& d);
// Reads an object {url, id[, name, kind]} or an array [url, id]; none for anything else.
std::optional<WsSymbolData> ws_symbol_data_from_json(const lsp::Json& j);

// The matching symbols of every workspace package; never null. A cancelled request answers
// -32800 "cancelled". Sends "feature.ws-symbols" {ms}.
lang_server::HandlerResult<lsp::WorkspaceSymbolResult> provide_ws_symbols(
    const lsp::Client& client, const lsp::WorkspaceSymbolParams& params,
    const go_proj::GoProjSnapshot& snap);

// The symbol with its full location.
lang_server::HandlerResult<lsp::WorkspaceSymbolResolveResult> resolve_ws_symbol(
    lsp::WorkspaceSymbol symbol, const go_proj::GoProjSnapshot& snap);

}  // namespace qelvish::go_ls::handlers
