#pragma once
// `textDocument/references`, and the navigation lookup behind it.
//
// find_ref_locations names the target of an identifier and finds its references
// (refs::find_refs_for_id_each). Its places are the declaration's name token first (as go to
// definition shows it), then every reference the search finds. Each package's sites become
// places as soon as that package is searched, each with its own file's lines. The request
// answers them all when `includeDeclaration` is true, and the references without the
// declaration otherwise.

#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "core/lang_server/common.hpp"
#include "core/lsp/types.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/proj/find/refs.hpp"
#include "go/proj/find/target_finder.hpp"

namespace qelvish::go_ls::handlers {

// The places of an identifier's target: the declaration's name token first, then every
// reference the search finds, package by package. None when the identifier names no target that
// can be found; the search's error when the request was cancelled.
std::expected<std::optional<std::vector<lsp::Location>>, core::Error> find_ref_locations(
    const GoProjSnapshot& snap, const GoPack& pack, const core::RawNode& id,
    const go_proj::find::CancelCheck& cancelled = {});

// Sends "feature.refs" {found, ms} once the document is known. A cancelled request answers
// -32800 "cancelled".
lang_server::HandlerResult<lsp::ReferencesResult> provide_refs(
    const lsp::Client& client, const lsp::ReferenceParams& params, const GoProjSnapshot& snap,
    const lang_server::DocsSnapshot& docs);

}  // namespace qelvish::go_ls::handlers
