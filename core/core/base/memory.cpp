#include "core/core/base/memory.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>  // defines __GLIBC__ on glibc
#include <mutex>
#include <system_error>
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

#if defined(__linux__) && !defined(MADV_POPULATE_WRITE)
#define MADV_POPULATE_WRITE 23  // Linux 5.14 and later; older kernels refuse it
#endif

namespace {
constexpr std::uintptr_t kPage = 4096;

// Faults in the whole pages of [at, at + bytes); false when the system refused.
bool populate_pages(std::uintptr_t at, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const std::uintptr_t lo = (at + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t hi = (at + bytes) & ~(kPage - 1);
  if (hi <= lo) return true;
  return madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_POPULATE_WRITE) == 0 ||
         errno == EINTR || errno == EAGAIN;
#else
  (void)at;
  (void)bytes;
  return false;
#endif
}
}  // namespace

void populate(const void* p, std::size_t bytes) {
  if (p) (void)populate_pages(reinterpret_cast<std::uintptr_t>(p), bytes);
}

Prefault::Prefault(std::initializer_list<Block> blocks) {
#ifdef MADV_POPULATE_WRITE
  std::size_t total = 0;
  for (const Block& b : blocks) {
    if (!b.p || b.bytes == 0 || count_ == kMaxBlocks) continue;
    blocks_[count_++] = b;
    total += b.bytes;
  }
  if (total < kPrefaultMin) return;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to spare: the caller faults the pages in itself, as without this.
  }
#else
  (void)blocks;
#endif
}

Prefault::~Prefault() {
  stop_.store(true, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
}

void Prefault::run() {
#ifdef MADV_POPULATE_WRITE
  constexpr std::size_t kStep = std::size_t(8) << 20;  // bytes over all blocks per slice
  std::size_t total = 0;
  for (std::size_t i = 0; i < count_; ++i) total += blocks_[i].bytes;
  const std::size_t steps = (total + kStep - 1) / kStep;
  for (std::size_t k = steps; k-- > 0;) {
    for (std::size_t i = 0; i < count_; ++i) {
      if (stop_.load(std::memory_order_relaxed)) return;
      const auto at = reinterpret_cast<std::uintptr_t>(blocks_[i].p);
      const std::size_t bytes = blocks_[i].bytes;
      // Slices end on page boundaries; a page the block shares with a neighbour is left to its
      // writers.
      const std::uintptr_t first = (at + kPage - 1) & ~(kPage - 1);
      const std::uintptr_t lo = std::max(first, (at + bytes / steps * k) & ~(kPage - 1));
      const std::uintptr_t end = k + 1 == steps ? at + bytes : at + bytes / steps * (k + 1);
      const std::uintptr_t hi = end & ~(kPage - 1);
      if (hi <= lo) continue;
      if (!populate_pages(lo, hi - lo))
        return;  // refused (an old kernel, or memory short): the writer faults the rest itself
    }
  }
#endif
}

}  // namespace qelvish::memory
