#pragma once
// `textDocument/definition` and the lookups it shares with the references request.
//
// The identifier at the cursor is bound to its declaration by type-checking only the top-level
// declaration around it (refs::ref_target_at); the target finder then finds the declaration in the
// snapshot, and the answer is the location of the declaration's name token (or of the whole
// declaration when it has no name, an embedded field for instance). A field of an unnamed struct
// type is found by the checker that typed the reference, in the package's type literals; one that
// another package declares (`b.Syms.F`), by that package's checker, in the literals nearest the
// declaration the selector's operand starts from. The answer is one Location or null, for
// documents of every package (workspace, standard library, dependencies).

#include <optional>

#include "core/lang_server/common.hpp"
#include "core/lsp/types.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/lang_server/handlers/refs/refs.hpp"
#include "go/proj/find/target_finder.hpp"

namespace qelvish::go_ls::handlers {

// The lookups go to definition shares with references and navigation.
using refs::decl_site_node;
using refs::get_decl_name_id;
using refs::ref_target_at;

// Sends "feature.goto-def" {found, ms} once the document is known.
lang_server::HandlerResult<lsp::DefinitionResult> goto_def(const lsp::Client& client,
                                                           const lsp::GotoDefinitionParams& params,
                                                           const GoProjSnapshot& snap,
                                                           const lang_server::DocsSnapshot& docs);

}  // namespace qelvish::go_ls::handlers
