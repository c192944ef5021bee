// Every benchmark runs with the allocator settings the server starts with, so that its memory
// figures are the server's.

#include "core/core/base/memory.hpp"

namespace {

[[maybe_unused]] const bool kTuned = [] {
  qelvish::memory::tune_allocator();
  return true;
}();

}  // namespace
