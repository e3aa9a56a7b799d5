// CRC-32 (reflected, polynomial 0xEDB88320). Callers start from 0xFFFFFFFF and complement
// the final value; header checks compare its low 16 bits.
#pragma once

#include <cstdint>

void BuildCrc32Table();
uint32_t UpdateCrc32(uint32_t crc, const void* data, uint32_t count);
