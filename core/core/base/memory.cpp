#include "core/core/base/memory.hpp"

#include <cstdlib>  // defines __GLIBC__ on glibc
#include <mutex>
#include <vector>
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

namespace {
struct Caches {
  std::mutex mu;
  std::vector<void (*)()> drops;
};
Caches& caches() {
  static Caches* c = new Caches;  // never destroyed: caches may register during exit
  return *c;
}
}  // namespace

void register_cache(void (*drop)()) {
  Caches& c = caches();
  std::lock_guard lock(c.mu);
  c.drops.push_back(drop);
}

void release_free_memory() {
  {
    Caches& c = caches();
    std::vector<void (*)()> drops;
    {
      std::lock_guard lock(c.mu);
      drops = c.drops;
    }
    for (auto* drop : drops) drop();
  }
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace qelvish::memory
