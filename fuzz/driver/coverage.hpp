#pragma once
// Edge coverage and comparison operands gathered by the instrumentation hooks.
//
// The libraries under test are compiled with -fsanitize-coverage=trace-pc,trace-cmp (only in the
// fuzz build): every basic block calls __sanitizer_cov_trace_pc and every comparison one of the
// __sanitizer_cov_trace_cmp* hooks. The hooks live in coverage.cpp, which is not instrumented.
// An edge is the pair (previous block, this block) hashed into a map of hit counters; the
// comparisons fill a small table whose operands the mutator writes into inputs.

#include <cstddef>
#include <cstdint>

namespace qelvish::fuzz::cov {

inline constexpr std::size_t kMapSize = std::size_t{1} << 16;
inline constexpr std::size_t kCmpSlots = 512;

// Hit counters of the current run (saturating at 255).
extern std::uint8_t counters[kMapSize];

// One comparison seen by the hooks: its two operands and their width in bytes.
struct CmpOperands {
  std::uint64_t a = 0, b = 0;
  std::uint8_t width = 0;  // 0: slot unused
};
extern CmpOperands cmps[kCmpSlots];

// Zeroes the counters and the previous-block state before a run.
void reset();

// True once any hook has fired: the code under test is instrumented.
bool instrumented();

}  // namespace qelvish::fuzz::cov
