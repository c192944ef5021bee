#pragma once
// Process-wide allocator settings and hand-back of freed memory.
//
// Requests parse and check whole packages on many threads and free it all when they end. With
// the allocator's defaults, the large blocks of those trees stay in per-thread heaps after they
// are freed, and the process's resident size keeps the high-water mark of every burst.

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>

namespace qelvish::memory {

// Serves large blocks from the system directly, so that freeing them returns them, and trims
// the heaps once they hold more than a little free memory at their top. Call once, early in
// main, before other threads start.
void tune_allocator();

// Hands the free memory of every heap back to the system, and empties the caches registered
// below first; for after a burst of work on many threads.
void release_free_memory();

// Registers a cache of memory kept for reuse (such as the arenas of dropped trees), which
// release_free_memory empties by calling `drop`. A cache registers once, from any thread.
void register_cache(void (*drop)());

// Asks the system to back the large block [p, p + bytes), not yet written, with huge pages where
// it can. Fresh memory costs a page fault per 4 KiB page on its first write, and on virtual
// machines a fault costs more than building the tree that fills the page: the tree and parse
// events of a very large file are hundreds of megabytes. Only whole huge pages inside the block
// are advised, and blocks smaller than kHugeAdviceMin are left as they are; a refusal changes
// nothing.
inline constexpr std::size_t kHugeAdviceMin = std::size_t(4) << 20;
void advise_huge_pages(const void* p, std::size_t bytes);

// Makes room for `bytes` in `s`, not yet written, advised as above: for a text of a very large
// document that is copied or received whole.
void reserve_huge(std::string& s, std::size_t bytes);
// A copy of `text`, in memory advised as above when it is large.
std::string copy_large(std::string_view text);

// Faults in the whole pages of [p, p + bytes), all to be written soon, in one call: that costs
// about half of what a fault per page on first write does. Pages already in memory stay as they
// are; a system that cannot populate leaves the block to its writer.
void populate(const void* p, std::size_t bytes);

// Faults in large blocks, not yet written, on a thread of its own while the caller fills them
// from their start: the kernel zeroes each fresh page on its first touch, which for the tree and
// tables of a very large file takes longer than filling them. The thread works from the ends of
// the blocks towards their starts, a slice of every block at a time (blocks filled side by side
// meet it at the same point); pages the caller reached first cost it only a look-up.
// Faulting in only populates pages: what the caller has written stays as it is. Blocks that
// together hold less than kPrefaultMin start no thread; nor does a system that cannot populate.
// The destructor stops the thread and joins it, so it never outlives the blocks.
inline constexpr std::size_t kPrefaultMin = std::size_t(32) << 20;
class Prefault {
 public:
  struct Block {
    const void* p;
    std::size_t bytes;
  };
  explicit Prefault(std::initializer_list<Block> blocks);
  ~Prefault();
  Prefault(const Prefault&) = delete;
  Prefault& operator=(const Prefault&) = delete;

 private:
  static constexpr std::size_t kMaxBlocks = 4;
  Block blocks_[kMaxBlocks] = {};
  std::size_t count_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  void run();
};

}  // namespace qelvish::memory
