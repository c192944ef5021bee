#include "core/core/base/memory.hpp"

#include <sys/mman.h>

#include <cstdint>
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

void advise_huge_pages(const void* p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
  if (!p || bytes < kHugeAdviceMin) return;
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t from = (at + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t to = (at + bytes) & ~(kHuge - 1);
  if (to <= from) return;
  (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

void reserve_huge(std::string& s, std::size_t bytes) {
  if (bytes < kHugeAdviceMin || s.capacity() >= bytes) return;
  s.reserve(bytes);
  advise_huge_pages(s.data(), s.capacity());
}

std::string copy_large(std::string_view text) {
  std::string out;
  reserve_huge(out, text.size());
  out.assign(text);
  return out;
}

}  // namespace qelvish::memory
