/*
 * Implements the hooks that instrumented code calls at basic blocks, comparisons and switches, and
 * turns them into two global tables. Block hooks count edges in `counters`, using the previous
 * block remembered per thread; comparison and switch hooks pass their operands to `record`, which
 * fills `cmps`. `reset` starts a new run's edge counts.
 */
#include "fuzz/driver/coverage.hpp"

#include <cstring>

namespace qelvish::fuzz::cov {

std::uint8_t counters[kMapSize];
CmpOperands cmps[kCmpSlots];

namespace {
thread_local std::uint32_t prev_block = 0;
bool fired = false;
std::uint32_t switch_turn = 0;

inline std::uint32_t mix(std::uintptr_t pc) {
  // The upper half of the product is kept because the bits of the address below it all feed into
  // it.
  std::uint64_t x = pc * 0x9E3779B97F4A7C15ull;
  return static_cast<std::uint32_t>(x >> 32);
}

inline void record(std::uintptr_t pc, std::uint64_t a, std::uint64_t b, std::uint8_t width) {
  // Mixing in `b` spreads one comparison site over several slots; a later comparison that lands on
  // the same slot overwrites it.
  CmpOperands& s = cmps[(mix(pc) ^ static_cast<std::uint32_t>(b)) % kCmpSlots];
  s.a = a;
  s.b = b;
  s.width = width;
}
}  // namespace

void reset() {
  // `cmps` is left alone, so operands from earlier runs stay available.
  std::memset(counters, 0, sizeof counters);
  prev_block = 0;
}

bool instrumented() {
  return fired;
}

}  // namespace qelvish::fuzz::cov

using qelvish::fuzz::cov::counters;
using qelvish::fuzz::cov::kMapSize;

// A macro, so that the return address is taken in the hook itself and points into the code that
// called it.
#define QELVISH_CALLER_PC reinterpret_cast<std::uintptr_t>(__builtin_return_address(0))

extern "C" {

void __sanitizer_cov_trace_pc() {
  namespace c = qelvish::fuzz::cov;
  const std::uint32_t cur = c::mix(QELVISH_CALLER_PC);
  // The mask works because `kMapSize` is a power of two.
  std::uint8_t& hit = counters[(cur ^ c::prev_block) & (kMapSize - 1)];
  hit += hit != 255;
  // The shift keeps direction: with blocks 6 and 10, 6 to 10 gives 10^3 = 9 and 10 to 6 gives 6^5
  // = 3. Unshifted, both would give the same index, and a block looping to itself would give 0.
  c::prev_block = cur >> 1;
  c::fired = true;
}

void __sanitizer_cov_trace_cmp1(std::uint8_t a, std::uint8_t b) {
  qelvish::fuzz::cov::record(QELVISH_CALLER_PC, a, b, 1);
}
void __sanitizer_cov_trace_cmp2(std::uint16_t a, std::uint16_t b) {
  qelvish::fuzz::cov::record(QELVISH_CALLER_PC, a, b, 2);
}
void __sanitizer_cov_trace_cmp4(std::uint32_t a, std::uint32_t b) {
  qelvish::fuzz::cov::record(QELVISH_CALLER_PC, a, b, 4);
}
void __sanitizer_cov_trace_cmp8(std::uint64_t a, std::uint64_t b) {
  qelvish::fuzz::cov::record(QELVISH_CALLER_PC, a, b, 8);
}
// The constant arrives first and is swapped into `b`, so a site keeps one slot however its
// variable operand changes.
void __sanitizer_cov_trace_const_cmp1(std::uint8_t a, std::uint8_t b) {
  qelvish::fuzz::cov::record(QELVISH_CALLER_PC, b, a, 1);
}
void __sanitizer_cov_trace_const_cmp2(std::uint16_t a, std::uint16_t b) {
  qelvish::fuzz::cov::record(QELVISH_CALLER_PC, b, a, 2);
}
void __sanitizer_cov_trace_const_cmp4(std::uint32_t a, std::uint32_t b) {
  qelvish::fuzz::cov::record(QELVISH_CALLER_PC, b, a, 4);
}
void __sanitizer_cov_trace_const_cmp8(std::uint64_t a, std::uint64_t b) {
  qelvish::fuzz::cov::record(QELVISH_CALLER_PC, b, a, 8);
}
void __sanitizer_cov_trace_cmpf(float, float) {}
void __sanitizer_cov_trace_cmpd(double, double) {}

// cases[0] is the number of case values, cases[1] their width in bits, the values follow. One
// case per call is recorded, in turn, so a long switch (the lexer's) stays cheap.
void __sanitizer_cov_trace_switch(std::uint64_t val, std::uint64_t* cases) {
  namespace c = qelvish::fuzz::cov;
  const std::uint64_t n = cases[0];
  if (n == 0) return;
  // With three cases and a turn of 7, `i` is 1 and the second value, `cases[3]`, is recorded.
  const std::uint64_t i = c::switch_turn++ % n;
  c::record(QELVISH_CALLER_PC + i, val, cases[2 + i], static_cast<std::uint8_t>(cases[1] / 8));
}

}  // extern "C"
