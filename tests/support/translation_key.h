// The key of a translation-table line, from a bitwise CRC-32 of the test's own, so that keys do
// not come from the code under test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

inline std::string TranslationKey(const std::string& text) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : text) {
    crc ^= byte;
    for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  char key[9];
  std::snprintf(key, sizeof(key), "%08x", ~crc);
  return key;
}
