// The ordering of TBB's scheduler, told to ThreadSanitizer.
//
// libtbb is not instrumented, so ThreadSanitizer sees none of the ordering its scheduler gives: a
// task would seem to race with the thread that spawned it, and a loop's body with the code after
// the loop. TBB tells that ordering to a collector of the ITT notification API: compiled with
// TBB_USE_PROFILING_TOOLS=2, its headers announce `releasing` on a task before they spawn it and
// on a node before they count down a finished subtree, and `acquired` on a node whose subtrees
// all finished and on a wait context once the wait returns; the library announces `acquired` on a
// task before it runs it. This library is such a collector: libtbb loads it when
// INTEL_LIBITTNOTIFY64 names it and INTEL_ITTNOTIFY_GROUPS includes `sync`, and it passes each
// notice on as ThreadSanitizer's release or acquire of the same address.

#include <sanitizer/tsan_interface.h>

#define QELVISH_ITT_EXPORT extern "C" __attribute__((visibility("default")))

// Its presence marks a collector that takes its entry points by name.
QELVISH_ITT_EXPORT const char* __itt_api_version() {
  return "qelvish tbb_tsan_sync";
}

QELVISH_ITT_EXPORT void __itt_sync_releasing(void* addr) {
  __tsan_release(addr);
}

QELVISH_ITT_EXPORT void __itt_sync_acquired(void* addr) {
  __tsan_acquire(addr);
}
