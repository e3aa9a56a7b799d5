// Heap memory on Windows: the process heap, no flags (no zero-filling, default serialisation).
#include <windows.h>

#include "platform/platform.h"

void* SysHeapAlloc(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

void* SysHeapRealloc(void* pointer, size_t size) {
  // HeapReAlloc refuses a null block; treat it as a fresh allocation.
  if (pointer == nullptr) return SysHeapAlloc(size);
  return HeapReAlloc(GetProcessHeap(), 0, pointer, size);
}

// Large pages need a privilege that users seldom hold: the ordinary heap.
void* SysHeapAllocLarge(size_t size) { return SysHeapAlloc(size); }

void SysHeapFree(void* pointer) {
  if (pointer != nullptr) HeapFree(GetProcessHeap(), 0, pointer);
}
