// The SHA-1 block function with the processor's SHA instructions.
#pragma once

#include <cstdint>

// Hashes one 64-byte block into state and, like the portable block function, leaves the block
// holding the last sixteen schedule words as little-endian words. Call only when
// DetectedCpuFeatures().shaInstructions holds.
void HashBlockWithShaInstructions(uint32_t state[5], unsigned char* block);
