#pragma once
// `textDocument/inlayHint`: the reference counts of the document's top-level declarations as
// hints at the end of each declaration's first line, when "/inlay/refs" is on (the lenses then
// leave them out). Only declarations that start inside the requested range are counted, so a
// request for the visible lines costs what those lines declare.
//
// Null for a document the project does not know, of the "builtin" package, or whose package
// clause names another package; an empty list when the setting is off, when the range lies
// outside the document, or when there is nothing to count. The counting runs under the
// code-lens watch (label "refs"): a failure inside is contained (an empty list), a slow run is
// reported, a cancelled request answers -32800 "cancelled".

#include "core/lang_server/common.hpp"
#include "core/lsp/types.hpp"
#include "go/lang_server/lenses/code_lens.hpp"

namespace qelvish::go_ls::lenses {

lang_server::HandlerResult<lsp::InlayHintResult> provide_inlay_hints(
    const lsp::Client& client, const lsp::InlayHintParams& params, const GoProjSnapshot& snap,
    const lang_server::DocsSnapshot& docs, const go_config::GoLsConfig& config,
    const OverlayWatch& watch = {});

}  // namespace qelvish::go_ls::lenses
