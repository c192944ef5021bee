#pragma once
// What the go command's summary of a `go test` run of one package says about tests that did not
// run. A run that exits 0 may have run nothing: the package has no test files
// ("?   \tpath\t[no test files]"), or no test matched the -run pattern ("ok  \tpath\t0.002s
// [no tests to run]", after the test binary's "testing: warning: no tests to run"). The summary
// is the last line of the output, or of the "output" events of a -json run (GOFLAGS may ask for
// one); a line a test printed earlier never counts.

#include <cstdint>
#include <optional>
#include <string_view>

namespace qelvish::go_tools {

enum class NoTestRan : std::uint8_t { NoTestFiles, NoTestsToRun };

// Why the `go test` run of one package that printed `out` on standard output ran no test; none
// when its summary says nothing of the kind.
std::optional<NoTestRan> no_test_ran(std::string_view out);

}  // namespace qelvish::go_tools
