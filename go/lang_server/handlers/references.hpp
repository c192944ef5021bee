#pragma once
// `textDocument/references`, and the navigation lookup behind it.
//
// find_refs_for_id names the target of an identifier: the declaration its recorded reference
// names, or, for the name in a declaration (which is recorded nowhere), the target built from the
// declaring syntax. Its sites are the declaration's name token first (as go to definition shows
// it), then every reference the search finds: inside the enclosing declaration for a local
// target, else in the packages that can see it. The answer converts the sites package by package
// on the data-parallel pool, each file's line index built once; `includeDeclaration` is not read
// (the declaration always comes first within its package's locations).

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

struct IdRefs {
  go_proj::find::RefTarget target;
  std::vector<go_lang::NodeCtx> sites;  // the declaration first
};
// None when the identifier names no target that can be found; the search's error when the
// request was cancelled.
std::expected<std::optional<IdRefs>, core::Error> find_refs_for_id(
    const GoProjSnapshot& snap, const GoPack& pack, const core::RawNode& id,
    const go_proj::find::CancelCheck& cancelled = {});

// One location per site, grouped by package (groups in no particular order, sites in their
// order within a group); every node must lie in a file of its package.
std::vector<lsp::Location> nodes_to_locations(const std::vector<go_lang::NodeCtx>& sites);

// Sends "feature.refs" {found, ms} once the document is known. A cancelled request answers
// -32800 "cancelled".
lang_server::HandlerResult<lsp::ReferencesResult> provide_refs(
    const lsp::Client& client, const lsp::ReferenceParams& params, const GoProjSnapshot& snap,
    const lang_server::DocsSnapshot& docs);

}  // namespace qelvish::go_ls::handlers
