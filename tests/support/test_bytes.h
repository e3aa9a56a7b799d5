// Byte strings for tests: from hexadecimal text, and reproducible random bytes.
#pragma once

#include <cstdio>
#include <random>
#include <vector>

inline std::vector<unsigned char> FromHex(const char* hex) {
  std::vector<unsigned char> bytes;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
    unsigned v;
    std::sscanf(hex + i, "%2x", &v);
    bytes.push_back(static_cast<unsigned char>(v));
  }
  return bytes;
}

inline std::vector<unsigned char> RandomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes(n);
  for (auto& b : bytes) b = static_cast<unsigned char>(random());
  return bytes;
}
