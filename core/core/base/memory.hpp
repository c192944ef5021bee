#pragma once
// Process-wide allocator settings and hand-back of freed memory.
//
// Requests parse and check whole packages on many threads and free it all when they end. With
// the allocator's defaults, the large blocks of those trees stay in per-thread heaps after they
// are freed, and the process's resident size keeps the high-water mark of every burst.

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

}  // namespace qelvish::memory
