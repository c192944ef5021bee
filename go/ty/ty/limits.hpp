#pragma once
// Bounds of every walk over types. Tables are acyclic (a record names only earlier ids), but
// hostile source can nest types deeply, and a type shared many times can make a tree walk
// exponential. A walk that passes a bound ends that one computation with an error type (or, for
// the writers and visitors, a marker or a stop) instead of exhausting the stack or the CPU.

#include <cstdint>

namespace qelvish::go_ty {

inline constexpr int kMaxTyDepth = 256;
inline constexpr std::uint32_t kMaxTySteps = 1u << 20;

inline constexpr const char* kTyTooDeep = "Type is nested too deeply";
inline constexpr const char* kTyTooLarge = "Type is too large";

}  // namespace qelvish::go_ty
