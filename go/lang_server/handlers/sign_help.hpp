#pragma once
// textDocument/signatureHelp: the innermost call around the cursor, the parameter the cursor is
// on (counted from the arguments that end before it) and one signature of the callee. The
// signature is the source text of the callee's declaration when the callee names a function
// or method whose declaration the project holds, else the text of the function type the check
// recorded for the callee. Parameter labels are [start, end) offsets into the signature label in
// UTF-16 code units, as the protocol measures them.
//
// Also the type-check context the handlers of this folder share: the package checker of a
// document and the check of the top-level declaration around a node.

#include <cstdint>
#include <memory>
#include <optional>

#include "core/lang_server/common.hpp"
#include "go/proj/proj.hpp"
#include "go/ty/check/checker.hpp"

namespace qelvish::go_ls::handlers {

using Checker = go_ty::TyChecker<core::SharedLayer, go_ty::StubBuildClient>;

// The package's checker over the snapshot's stubs (`stubs` must outlive it); no body checked.
std::unique_ptr<Checker> doc_checker(const go_lang::GoPack& pack, const go_ty::StubProvider& stubs);
// Checks the top-level declaration that holds `node` (nothing for a node outside one).
void check_top_decl_around(Checker& cx, core::RawRef node);

// From a declaration's FuncSign node: its text as the label, one parameter per spec (per name
// when a spec names several), and the active parameter for `args_before` arguments.
lsp::SignatureHelp sign_help_of_decl(core::RawRef sign, std::uint32_t args_before);
// From a function type of the checker's table; none for another type or one without
// parameters.
std::optional<lsp::SignatureHelp> sign_help_of_ty(Checker& cx, go_ty::TyId ty,
                                                  std::uint32_t args_before);

// Null for an unknown document, a position outside it (event "log.sign-help.bad-pos"), no call
// around the cursor or a callee without a signature; "feature.sign.help" once a call is found.
lang_server::HandlerResult<lsp::SignatureHelpResult> provide_sign_help(
    const lsp::Client& client, const lsp::SignatureHelpParams& params,
    const go_proj::GoProjSnapshot& snap, const lang_server::DocsSnapshot& docs);

}  // namespace qelvish::go_ls::handlers
