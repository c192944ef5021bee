#pragma once
// `textDocument/references`, and the navigation lookup behind it.
//
// find_ref_locations names the target of an identifier: the declaration its recorded reference
// names, or, for the name in a declaration (which is recorded nowhere), the target built from the
// declaring syntax. Its places are the declaration's name token first (as go to definition shows
// it), then every reference the search finds: inside the enclosing declaration for a local
// target, else in the packages that can see it. Each package's sites become places as soon as
// that package is searched; `includeDeclaration` is not read (the declaration always comes
// first).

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

// The target that a declaring name token stands for (a type, function, method, variable,
// parameter, field, interface method or label name); none for any other token.
std::optional<go_proj::find::RefTarget> target_from_decl_syntax(const GoPack& pack,
                                                                const core::RawNode& id);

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
