#include "core/core/base/memory.hpp"

#include <cstdlib>  // defines __GLIBC__ on glibc
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace qelvish::memory {

void tune_allocator() {
#ifdef __GLIBC__
  // A fixed threshold also turns off the allocator's habit of raising it after a large block is
  // freed, which is what leaves tree-sized blocks in the heaps.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
#endif
}

void release_free_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace qelvish::memory
