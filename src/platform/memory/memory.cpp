#include "platform/memory/memory.h"

// Any C library header tells whether this is glibc.
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace dravo::memory {

namespace {
// glibc's own starting values, kept rather than raised: a free top above this is trimmed, and
// blocks from this size on are mapped on their own and unmapped when freed.
constexpr int kThreshold = 128 << 10;
}  // namespace

void TrimFreedMemoryAsItIsFreed() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, kThreshold);
  mallopt(M_TRIM_THRESHOLD, kThreshold);
#endif
}

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace dravo::memory
