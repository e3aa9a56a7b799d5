// Heap memory on POSIX systems: the C heap stands in for the process heap.
#include <sys/mman.h>

#include <cstdlib>

#include "platform/platform.h"

// A zero-byte request still yields a distinct block, as the process heap does, so that a
// null result always means failure.
void* SysHeapAlloc(size_t size) { return malloc(size == 0 ? 1 : size); }

void* SysHeapRealloc(void* pointer, size_t size) {
  if (pointer == nullptr) return SysHeapAlloc(size);
  return realloc(pointer, size == 0 ? 1 : size);
}

// Aligned to the large page size and offered to the system for large pages (it may decline):
// a model of several megabytes then needs a few translation entries instead of thousands.
void* SysHeapAllocLarge(size_t size) {
  constexpr size_t kLargePage = size_t{2} << 20;
  if (size < kLargePage) return SysHeapAlloc(size);
  size_t rounded = (size + kLargePage - 1) & ~(kLargePage - 1);
  if (rounded < size) return nullptr;
  void* block = nullptr;
  if (posix_memalign(&block, kLargePage, rounded) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
  madvise(block, rounded, MADV_HUGEPAGE);
#endif
  return block;
}

void SysHeapFree(void* pointer) { free(pointer); }
