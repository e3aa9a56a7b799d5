// Heap memory from the platform and the byte-range routines every layer uses.
#include "platform/memory.h"

#include <cstring>

#include "platform/platform.h"

// ---- Heap ----

void* MemAlloc(size_t size) { return SysHeapAlloc(size); }

void* MemAllocLarge(size_t size) { return SysHeapAllocLarge(size); }

void MemFree(void* pointer) {
  // A null pointer never reaches SysHeapFree, so freeing nothing is harmless.
  if (pointer != nullptr) SysHeapFree(pointer);
}

void* MemRealloc(void* pointer, size_t size) {
  // With no block yet, MemRealloc(nullptr, n) works as MemAlloc(n).
  if (pointer == nullptr) return MemAlloc(size);
  return SysHeapRealloc(pointer, size);
}

// ---- Byte ranges ----

void MemFill(void* destination, int value, size_t count) {
  // With a zero count, memset is never called, so an empty range may have a null destination.
  if (count != 0) memset(destination, value, count);
}

void MemCopy(void* destination, const void* source, size_t count) {
  if (count != 0) memcpy(destination, source, count);
}

void MemMove(void* destination, const void* source, size_t count) {
  if (count != 0) memmove(destination, source, count);
}

int MemCompare(const void* a, const void* b, size_t count) {
  // Empty ranges compare equal (0) without calling memcmp, so either pointer may then be null.
  return count == 0 ? 0 : memcmp(a, b, count);
}
