// Heap memory on POSIX systems: the C heap stands in for the process heap.
#include <cstdlib>

#include "platform/platform.h"

// A zero-byte request still yields a distinct block, as the process heap does, so that a
// null result always means failure.
void* SysHeapAlloc(size_t size) { return malloc(size == 0 ? 1 : size); }

void* SysHeapRealloc(void* pointer, size_t size) {
  if (pointer == nullptr) return SysHeapAlloc(size);
  return realloc(pointer, size == 0 ? 1 : size);
}

void SysHeapFree(void* pointer) { free(pointer); }
