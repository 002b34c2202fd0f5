// The heap: blocks from the host allocator, with the heap error handler
// deciding what a failed allocation does
// (RuntimeTest.FailedAllocationsFollowTheHeapErrorHandler).
#include <cstdlib>

#include "runtime.h"

namespace pc::rt {

HeapErrorFunc HeapError = nullptr;

namespace {

constexpr int kHeapOverflow = 203;
// The handler's answer that makes the allocation yield nil.
constexpr int kReturnNil = 1;

int g_simulated_failures = 0;

}  // namespace

__attribute__((noinline)) void* GetMem(u16 size) {
  void* p = nullptr;
  if (g_simulated_failures > 0) {
    --g_simulated_failures;
  } else {
    // A zero-size block is still a block of its own: never nil.
    p = std::malloc(size ? size : 1);
  }
  if (p) return p;
  if (HeapError && HeapError(size) == kReturnNil) return nullptr;
  RunError(kHeapOverflow, CodeAddress(__builtin_return_address(0)));
}

void FreeMem(void* p, u16) { std::free(p); }

void SimulateHeapFull(int n) { g_simulated_failures = n; }

void ResetHeapRuntime() {
  HeapError = nullptr;
  g_simulated_failures = 0;
}

}  // namespace pc::rt
