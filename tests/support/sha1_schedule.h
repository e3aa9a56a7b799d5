// References for the SHA-1 tests: the message schedule computed the textbook way, and the
// portable block function as the measure of the others.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "crypt/sha1.h"
#include "support/test_bytes.h"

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

// A block function against the portable one on random states and blocks: the state, and the
// schedule words left in the block (they feed the next round of the key derivation).
inline void ExpectSameBlocksAsPortable(void (*hashBlock)(uint32_t*, unsigned char*),
                                       unsigned seed) {
  std::mt19937 random(seed);
  for (int trial = 0; trial < 2000; trial++) {
    uint32_t state[5], portableState[5];
    for (int i = 0; i < 5; i++) state[i] = portableState[i] = random();
    std::vector<unsigned char> block = RandomBytes(64, trial), portable(block);
    hashBlock(state, block.data());
    HashBlockPortable(portableState, portable.data());
    ASSERT_EQ(0, std::memcmp(state, portableState, sizeof state)) << trial;
    ASSERT_EQ(block, portable) << trial;
  }
}
