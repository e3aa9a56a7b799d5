// CRC-32 (reflected, polynomial 0xEDB88320). Callers start from 0xFFFFFFFF and complement
// the final value; header checks compare its low 16 bits.
#pragma once

#include <cstddef>
#include <cstdint>

void BuildCrc32Table();
// Uses carry-less multiplication where the processor has it, the tables elsewhere.
uint32_t UpdateCrc32(uint32_t crc, const void* data, uint32_t count);
// UpdateCrc32 of data that are copied to destination at the same time (the two must not
// overlap): where the processor folds, the data are read once for both.
uint32_t UpdateCrc32Copying(uint32_t crc, const void* data, uint32_t count, void* destination);
// The table-driven update on every processor (the reference for the fast path).
uint32_t UpdateCrc32Portable(uint32_t crc, const void* data, uint32_t count);
// The finished CRC-32 of a whole buffer (started and complemented as the callers above do).
uint32_t Crc32Of(const void* data, size_t size);
