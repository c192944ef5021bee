#pragma once
// `textDocument/definition` and the lookups it shares with the references request.
//
// The identifier at the cursor is bound to its declaration by type-checking only the top-level
// declaration around it (ref_target_at); the target finder then finds the declaration in the
// snapshot, and the answer is the location of the declaration's name token (or of the whole
// declaration when it has no name, an embedded field for instance). The answer is one Location
// or null, for documents of every package (workspace, standard library, dependencies).

#include <optional>

#include "core/lang_server/common.hpp"
#include "core/lsp/types.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/proj/find/target_finder.hpp"

namespace qelvish::go_ls::handlers {

// The target that an identifier token of the package names, as recorded when the declaration
// around it is type-checked; none when nothing is recorded for it.
std::optional<go_proj::find::RefTarget> ref_target_at(const GoProjSnapshot& snap,
                                                      const GoPack& pack, const core::RawNode& id);
// The same in a type-check context of the identifier's package that the caller keeps (the
// declaration around the identifier is checked in it once).
std::optional<go_proj::find::RefTarget> ref_target_at(HandlerChecker& cx, const core::RawNode& id);

// The token that names a found declaration: the import's "." or its name, the name of a type,
// field, method, function, variable or label; none when it has none (an embedded field).
std::optional<core::RawNode> get_decl_name_id(const go_proj::find::FoundTarget& f);

// The node a location of the found declaration shows: its name token, else the declaring node.
core::RawNode decl_site_node(const go_proj::find::FoundTarget& f);

// Sends "feature.goto-def" {found, ms} once the document is known.
lang_server::HandlerResult<lsp::DefinitionResult> goto_def(const lsp::Client& client,
                                                           const lsp::GotoDefinitionParams& params,
                                                           const GoProjSnapshot& snap,
                                                           const lang_server::DocsSnapshot& docs);

}  // namespace qelvish::go_ls::handlers
