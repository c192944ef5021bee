#pragma once
// What `go test` makes of a function declaration: a test, a benchmark, a fuzz test, an example,
// the test binary's main function, or nothing. The rules are the go command's own (its loading
// of a package's test functions, and go/doc's examples):
//
//   - the file is a test file: its name ends in "_test.go" and starts with neither "_" nor "."
//     (the go command ignores such files);
//   - the function has no receiver and no type parameters;
//   - its name is "Test", "Benchmark", "Fuzz" or "Example", alone or followed by a character that
//     is no lower-case letter ("TestX", "Test_x", "Test1": "Testify" is no test);
//   - a test, benchmark or fuzz test has one parameter, of type *T, *B or *F, or *x.T, *x.B,
//     *x.F (the go command does not look at which package x names, and neither does this), and
//     no result; "TestMain" is a test with *T and the main function with *M;
//   - an example has neither parameters nor results, and a body.
//
// A function of such a name with any other signature is none of these (the go command refuses
// a test, benchmark or fuzz test of the wrong signature, and does not take such an example).
// Whether `go test` runs an example depends on its output comment, which is not looked at here.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/core/model/raw/raw_node.hpp"

namespace qelvish::go_lang {

enum class TestEntry : std::uint8_t { Test, Benchmark, Fuzz, Example, TestMain };

// Whether the go command reads a file of this name as a test file.
bool is_test_file_name(std::string_view file_name);

// Whether `name` is `prefix` alone or followed by a character that is no lower-case letter
// (Unicode class Ll).
bool has_test_prefix(std::string_view name, std::string_view prefix);

// What the function declaration `fn_decl` of the file named `file_name` is to `go test`; none
// for any other node.
std::optional<TestEntry> test_entry_of(std::string_view file_name, const core::RawNode& fn_decl);

// "a test", "a benchmark", "a fuzz test", "an example", "the main function of the test binary".
std::string_view test_entry_what(TestEntry e);

}  // namespace qelvish::go_lang
