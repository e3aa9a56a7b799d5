// Match copies inside the 4 MiB window: fast whole-word copies where the match and its source
// lie apart, and the exact forward byte-by-byte result everywhere.
#pragma once

#include <cstdint>
#include <cstring>

#include "unpack/lz_tables.h"

// A margin after the window; the copies below stay inside it (the loose one by its caller).
constexpr uint32_t kWindowSpare = 16;
// How far the loose copy below may write (and read) past the end of what it copies.
constexpr uint32_t kLooseOverrun = 32;

// Each compiles to one load and one store of that width.
inline void Copy8(uint8_t* dst, const uint8_t* src) {
  uint64_t v;
  std::memcpy(&v, src, 8);
  std::memcpy(dst, &v, 8);
}
inline void Copy16(uint8_t* dst, const uint8_t* src) {
  uint8_t v[16];
  std::memcpy(v, src, 16);
  std::memcpy(dst, v, 16);
}

// Copies length bytes from distance back, strictly as a forward byte-by-byte copy would
// (a distance below the length repeats the last distance bytes). Returns the new write position.
// The plain form, for what the word copy below does not take: copies near the window end, the
// step that may deliver first, and the matches of PPM blocks. They are rare, so it is small.
inline uint32_t CopyMatchInWindow(uint8_t* window, uint32_t wp, uint32_t length, uint32_t distance) {
  uint32_t src = (wp - distance) & kWindowMask;
  if (wp + length <= kWindowSize && src + length <= kWindowSize) {
    uint8_t* d = window + wp;
    const uint8_t* s = window + src;
    for (uint32_t i = 0; i < length; i++) d[i] = s[i];
    return (wp + length) & kWindowMask;
  }
  for (uint32_t i = 0; i < length; i++) {
    window[wp] = window[src];
    wp = (wp + 1) & kWindowMask;
    src = (src + 1) & kWindowMask;
  }
  return wp;
}

// The loose form, for a copy that the caller has made safe: up to kLooseOverrun bytes past
// the copy are overwritten with garbage, which the caller puts back, and neither the copy nor
// its source crosses the window end. Inside the copied range it gives what CopyMatchInWindow
// gives, also when the source lies ahead of the copy (a match from almost a whole window back):
// each piece of the source is read before any store reaches it. Most copies are short: the
// first 32 bytes go without a test, so the loop branch is rarely taken and rarely mispredicted.
// d = window + wp, s = window + ((wp - distance) & kWindowMask), back = distance & kWindowMask.
inline void CopyMatchLoose(uint8_t* d, const uint8_t* s, uint32_t length, uint32_t back) {
  if (back - 1 >= 15) {
    // 16 or more bytes behind, or onto itself.
    Copy16(d, s);
    Copy16(d + 16, s + 16);
    for (uint32_t i = 32; i < length; i += 16) Copy16(d + i, s + i);
  } else if (back >= 8) {
    for (uint32_t i = 0; i < length; i += 8) Copy8(d + i, s + i);
  } else {
    static constexpr uint8_t kStep[8] = {0, 8, 8, 6, 8, 5, 6, 7};  // 8 - 8 % back
    uint8_t pattern[8];
    for (uint32_t j = 0; j < 8; j++) pattern[j] = j < back ? s[j] : pattern[j - back];
    const uint32_t step = kStep[back];
    uint32_t i = 0;
    do {
      std::memcpy(d + i, pattern, 8);
      i += step;
    } while (i < length);
  }
}
