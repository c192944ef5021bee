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

// Hands the free memory of every heap back to the system; for after a burst of work on many
// threads.
void release_free_memory();

}  // namespace qelvish::memory
