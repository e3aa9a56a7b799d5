// The SHA-1 message schedule computed the textbook way, as a reference for the hash's tests.
#pragma once

#include <cstdint>
#include <vector>

// W[64] to W[79] of one 64-byte block.
inline std::vector<uint32_t> LastScheduleWords(const unsigned char* block) {
  uint32_t w[80];
  for (int t = 0; t < 16; t++)
    w[t] = (uint32_t(block[4 * t]) << 24) | (block[4 * t + 1] << 16) | (block[4 * t + 2] << 8) | block[4 * t + 3];
  for (int t = 16; t < 80; t++) {
    uint32_t x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
    w[t] = (x << 1) | (x >> 31);
  }
  return std::vector<uint32_t>(w + 64, w + 80);
}
