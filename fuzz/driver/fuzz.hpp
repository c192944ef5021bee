#pragma once
// What a fuzz target provides and what the driver offers it.
//
// A target is one translation unit that defines fuzz_one() and dictionary(). fuzz_one() runs the
// code under test on one input and checks its invariants; a broken invariant calls fail(), which
// reports and aborts, so the driver keeps the input. The same target links into the coverage
// guided fuzzer (`make fuzz`) and into the replay test that CTest runs over the saved inputs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qelvish::fuzz {

// Runs one input. Returns 0; it must never crash, hang or leak, whatever the bytes.
int fuzz_one(const std::uint8_t* data, std::size_t size);

// Pieces of the input language that the mutator inserts whole (keywords, brackets, headers).
std::vector<std::string> dictionary();

// The longest input the mutator makes for this target.
std::size_t max_input_len();

// Reports a broken invariant. `site` identifies the check (the same site counts once per fuzzing
// session); the replay and the run modes abort, fuzzing saves the input and goes on.
[[noreturn]] void fail(std::string_view what, std::string_view site = {});

// The largest single heap allocation since the current input started; 0 when the build has no
// allocator hooks (no sanitizer runtime).
std::size_t largest_alloc();

}  // namespace qelvish::fuzz

// Checks an invariant of the code under test.
#define QELVISH_FUZZ_STR2(x) #x
#define QELVISH_FUZZ_STR(x) QELVISH_FUZZ_STR2(x)
#define FUZZ_CHECK(cond, what)                                        \
  do {                                                                \
    if (!(cond)) [[unlikely]]                                         \
      ::qelvish::fuzz::fail(std::string(what) + " (" #cond ")",       \
                            __FILE__ ":" QELVISH_FUZZ_STR(__LINE__)); \
  } while (0)
