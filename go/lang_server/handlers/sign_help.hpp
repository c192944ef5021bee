#pragma once
// textDocument/signatureHelp: the innermost call whose argument list holds the cursor (or whose
// callee it is in), also one still open while it is typed, the parameter the cursor is on (the
// commas of that list before it) and one signature of the callee. Past a call's ")" the cursor is
// outside it. The signature is the source text of the callee's declaration when the callee names
// a function or method whose declaration the project holds, else the text of the function type
// the check recorded for the callee. Parameter labels are [start, end) offsets into the
// signature label in UTF-16 code units, as the protocol measures them.

#include <cstdint>
#include <optional>

#include "core/lang_server/common.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/proj/proj.hpp"
#include "go/query/pack_checker.hpp"

namespace qelvish::go_ls::handlers {

// From a declaration's FuncSign node: its text as the label, one parameter per spec (per name
// when a spec names several), and the active parameter for `args_before` arguments before the
// cursor (held at a variadic last parameter, none past the last one otherwise).
lsp::SignatureHelp sign_help_of_decl(core::RawRef sign, std::uint32_t args_before);
// From a function type of the checker's table, or a type whose underlying type is one; none for
// another type or one without parameters.
std::optional<lsp::SignatureHelp> sign_help_of_ty(go_query::HandlerChecker& cx, go_ty::TyId ty,
                                                  std::uint32_t args_before);

// Null for an unknown document, a position outside it (event "log.sign-help.bad-pos"), no call
// around the cursor or a callee without a signature; "feature.sign.help" once a call is found.
lang_server::HandlerResult<lsp::SignatureHelpResult> provide_sign_help(
    const lsp::Client& client, const lsp::SignatureHelpParams& params,
    const go_proj::GoProjSnapshot& snap, const lang_server::DocsSnapshot& docs);

}  // namespace qelvish::go_ls::handlers
