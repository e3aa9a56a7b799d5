// CRC-32 by carry-less multiplication: 64-byte stretches folded four lanes at a time, then
// reduced to 32 bits (Barrett). Only on processors with PCLMULQDQ and SSE4.1.
#pragma once

#include <cstdint>

// Advances crc over blocks 16-byte blocks at data; blocks must be at least 4. Call only when
// DetectedCpuFeatures().carrylessMultiply holds.
uint32_t FoldCrc32Blocks(uint32_t crc, const unsigned char* data, uint32_t blocks);
// The same, storing the blocks at copy as well (copy must not overlap them): the data are read
// once for both.
uint32_t FoldCrc32BlocksCopying(uint32_t crc, const unsigned char* data, uint32_t blocks,
                                unsigned char* copy);
