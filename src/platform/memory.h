// Heap memory and byte ranges.
#pragma once

#include "core/types.h"

// Heap memory: null on failure, never zero-filled.
void* MemAlloc(size_t size);
// For a large block accessed at random (a model's tables); freed by MemFree, never resized.
void* MemAllocLarge(size_t size);
void MemFree(void* pointer);
void* MemRealloc(void* pointer, size_t size);

// Byte ranges. MemMove copies forward when the destination lies below the source.
void MemFill(void* destination, int value, size_t count);
void MemCopy(void* destination, const void* source, size_t count);
void MemMove(void* destination, const void* source, size_t count);
int MemCompare(const void* a, const void* b, size_t count);  // 0 when equal
