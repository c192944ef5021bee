#pragma once
// Lenses the editor runs itself: "➤ run" and "➤ debug" over the `main` function of a main
// package (no debug entry in the full-protocol mode), "➤ run" over every test function in the
// full-protocol mode, and one "debug test #i" lens over every entry of a table-driven test.
//
// A table test is a test function whose body (its own statements, not nested blocks) holds a
// `for ... range` over a composite literal, or a `name := T{...}` whose lower-cased name ends in
// "tests" or "cases" followed by a `for ... range name` (the first `for` statement after it); the
// loop body must not sit on the `for` line. Each literal entry gets a lens whose arguments are
// the document URL, the test's name, the line of the loop body's first statement and the entry's
// index.

#include "go/lang_server/lenses/overlays/common.hpp"

namespace qelvish::go_ls::lenses::overlays {

void provide_run_debug_main_overlays(const LensCtx& cx, bool full_lsp, LensSink& sink);
void provide_test_overlays(const LensCtx& cx, bool full_lsp, LensSink& sink);
void provide_debug_table_test_overlays(const LensCtx& cx, LensSink& sink);

}  // namespace qelvish::go_ls::lenses::overlays
