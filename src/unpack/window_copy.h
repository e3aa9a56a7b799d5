// Match copies inside the 4 MiB window: fast whole-word copies where the match and its source
// lie apart, and the exact forward byte-by-byte result everywhere.
#pragma once

#include <cstdint>
#include <cstring>

#include "unpack/lz_tables.h"

// Match copies work in 8-byte chunks and may touch this many bytes past the window end.
constexpr uint32_t kWindowSpare = 8;

// Compiles to one 8-byte load and store.
inline void Copy8(uint8_t* dst, const uint8_t* src) {
  uint64_t v;
  std::memcpy(&v, src, 8);
  std::memcpy(dst, &v, 8);
}

// Copies length bytes from distance back, strictly as a forward byte-by-byte copy would
// (a distance below the length repeats the last distance bytes). Returns the new write position.
inline uint32_t CopyMatchInWindow(uint8_t* window, uint32_t wp, uint32_t length, uint32_t distance) {
  uint32_t back = distance & kWindowMask;
  uint32_t src = (wp - distance) & kWindowMask;
  if (wp + length <= kWindowSize && src + length <= kWindowSize) {
    uint8_t* d = window + wp;
    const uint8_t* s = window + src;
    if (back == 0) {
      // The bytes are copied onto themselves.
    } else if (back >= 8 || src > wp) {
      // Whole 8-byte chunks, each reading only bytes that are final by then. The up to 7
      // bytes written past the match are put back: a match from almost a window back may
      // still read them.
      uint64_t after;
      std::memcpy(&after, d + length, 8);
      uint32_t i = 0;
      do {
        Copy8(d + i, s + i);
        i += 8;
      } while (i < length);
      std::memcpy(d + length, &after, 8);
    } else {
      // A period below 8: repeat an 8-byte image of it, stepping by a whole number of
      // periods; the bytes written past the match are put back as above.
      static constexpr uint8_t kStep[8] = {0, 8, 8, 6, 8, 5, 6, 7};  // 8 - 8 % back
      uint8_t pattern[8];
      for (uint32_t j = 0; j < 8; j++) pattern[j] = j < back ? s[j] : pattern[j - back];
      const uint32_t step = kStep[back];
      uint64_t after;
      std::memcpy(&after, d + length, 8);
      uint32_t i = 0;
      do {
        std::memcpy(d + i, pattern, 8);
        i += step;
      } while (i < length);
      std::memcpy(d + length, &after, 8);
    }
    return (wp + length) & kWindowMask;
  }
  for (uint32_t i = 0; i < length; i++) {
    window[wp] = window[src];
    wp = (wp + 1) & kWindowMask;
    src = (src + 1) & kWindowMask;
  }
  return wp;
}
