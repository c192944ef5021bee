#pragma once
// Small commands for tests of the frame and of the servers that offer and run commands:
// - "test.upper.ident" upper-cases the identifier at the cursor ("Upper-case name",
//   refactor.rewrite) and puts the caret after it;
// - "test.fails.offering" offers "Offered before failing" (the empty kind) and then fails with
//   a broken invariant;
// - "test.fails.running" offers "Fail when run" (no kind, disabled "it always fails") and fails
//   with a broken invariant when run;
// - "test.echo.diags" offers "Diagnostic <id>" (quickfix) for each diagnostic it is given;
// - "test.typed" offers "Types known" (no kind, disabled) when the request came with a checker.

#include <memory>

#include "go/code_cmd/raw_cmd.hpp"

namespace qelvish::go_code_cmd::testing {

std::shared_ptr<const RawCodeCmd> make_upper_ident();
std::shared_ptr<const RawCodeCmd> make_failing_offer();
std::shared_ptr<const RawCodeCmd> make_failing_exec();
std::shared_ptr<const RawCodeCmd> make_echo_diags();
std::shared_ptr<const RawCodeCmd> make_typed();

}  // namespace qelvish::go_code_cmd::testing
