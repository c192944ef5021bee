#pragma once
// Lenses the editor runs itself: "➤ run" and "➤ debug" over the `main` function of a main
// package (no debug entry in the full-protocol mode; offered only to an editor that declares
// "zorvantic.run.main" or the editor-based change), "➤ run" over every test function in the
// full-protocol mode, and one "debug test #i" lens over every entry of a table-driven test. A
// test function is one that `go test -run` runs (go_query::is_test_func): a test of a built
// `_test.go` file, with go test's name and signature.
//
// The "➤ run" of a test is the editor's "zorvantic.run.test" when the editor declares it in
// experimental.qelvishMethods; any other editor gets the server's "zorvantic.go.test" with the
// same arguments [mode, package path, test name]: the server runs `go test -run '^Name$'` in
// the package's folder and shows the outcome (window/showMessage: "Name: ok (N ms)"; a warning
// "Name: no test ran: ..." when the run passed without running a test, as no test matched or
// the package has no test files; or "Name: FAIL" and the first lines of the failure: the failed
// test's report or the panic, else the build errors). The command answers null at once; a
// package the project does not know, or a debug run, is refused with its reason.
//
// A table test is a test function whose body (its own statements, not nested blocks) holds a
// `for ... range` over a composite literal, or a `name := T{...}` whose lower-cased name ends in
// "tests" or "cases" followed by a `for ... range name` (the first `for` statement after it); the
// loop body must not sit on the `for` line. Each literal entry gets a lens whose arguments are
// the document URL, the test's name, the line of the loop body's first statement and the entry's
// index.

#include <string>

#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/lenses/overlays/common.hpp"

namespace qelvish::go_ls::lenses::overlays {

void provide_run_debug_main_overlays(const LensCtx& cx, bool full_lsp, LensSink& sink);
void provide_test_overlays(const LensCtx& cx, bool full_lsp, LensSink& sink);
void provide_debug_table_test_overlays(const LensCtx& cx, LensSink& sink);

// "zorvantic.go.test" [mode, package path, test name].
CmdAnswer go_test_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                      const std::string& mode, const std::string& pack_path,
                      const std::string& test_name);

}  // namespace qelvish::go_ls::lenses::overlays
