// Match copies inside the 4 MiB window: fast whole-word copies where the match and its source
// lie apart, and the exact forward byte-by-byte result everywhere.
#pragma once

#include <cstdint>
#include <cstring>

#include "unpack/lz_tables.h"

// Short-period copies store 8-byte images and may touch this many bytes past the window end.
constexpr uint32_t kWindowSpare = 16;
// How far the loose copies below may write (and read) past the end of what they copy.
constexpr uint32_t kLooseOverrun = 32;

// Each compiles to one load and one store of that width.
inline void Copy2(uint8_t* dst, const uint8_t* src) {
  uint16_t v;
  std::memcpy(&v, src, 2);
  std::memcpy(dst, &v, 2);
}
inline void Copy4(uint8_t* dst, const uint8_t* src) {
  uint32_t v;
  std::memcpy(&v, src, 4);
  std::memcpy(dst, &v, 4);
}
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

// Copies length bytes (at least 2) from src to dst, src at least `chunk` bytes before dst or
// at least `chunk` bytes after it. The last piece ends exactly at the match end, overlapping
// the one before; nothing past the match is written, so a following load never has to wait
// for a store of another width to drain.
template <uint32_t chunk>
inline void CopyApart(uint8_t* d, const uint8_t* s, uint32_t length) {
  if (length >= chunk) {
    for (uint32_t i = 0; i + chunk < length; i += chunk) {
      if (chunk == 16) Copy16(d + i, s + i); else Copy8(d + i, s + i);
    }
    if (chunk == 16) Copy16(d + length - 16, s + length - 16);
    else Copy8(d + length - 8, s + length - 8);
  } else if (chunk == 16 && length >= 8) {
    Copy8(d, s);
    Copy8(d + length - 8, s + length - 8);
  } else if (length >= 4) {
    Copy4(d, s);
    Copy4(d + length - 4, s + length - 4);
  } else {
    Copy2(d, s);
    Copy2(d + length - 2, s + length - 2);
  }
}

// Stores count bytes of data (a buffer of its own) at window position wp. Returns the new write
// position.
inline uint32_t PutLiterals(uint8_t* window, uint32_t wp, const uint8_t* data, uint32_t count) {
  if (count >= 2 && wp + count <= kWindowSize) {
    CopyApart<16>(window + wp, data, count);
    return (wp + count) & kWindowMask;
  }
  for (uint32_t i = 0; i < count; i++) {
    window[wp] = data[i];
    wp = (wp + 1) & kWindowMask;
  }
  return wp;
}

// Copies length bytes from distance back, strictly as a forward byte-by-byte copy would
// (a distance below the length repeats the last distance bytes). Returns the new write position.
inline uint32_t CopyMatchInWindow(uint8_t* window, uint32_t wp, uint32_t length, uint32_t distance) {
  uint32_t back = distance & kWindowMask;
  uint32_t src = (wp - distance) & kWindowMask;
  if (wp + length <= kWindowSize && src + length <= kWindowSize && length >= 2) {
    uint8_t* d = window + wp;
    const uint8_t* s = window + src;
    // A source at least 16 bytes behind, or (a distance of almost the whole window) at least
    // 16 bytes ahead: every piece reads bytes that are final, or not yet overwritten.
    if (back - 16 <= kWindowSize - 32) {
      CopyApart<16>(d, s, length);
    } else if (back >= 8 && back < 16) {
      CopyApart<8>(d, s, length);
    } else if (back == 0) {
      // The bytes are copied onto themselves.
    } else if (back < 8) {
      // A period below 8: repeat an 8-byte image of it, stepping by a whole number of
      // periods; the bytes written past the match are put back: a match from almost a window
      // back may still read them.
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
    } else {
      goto bytewise;  // the source lies less than 16 bytes ahead
    }
    return (wp + length) & kWindowMask;
  }
bytewise:
  for (uint32_t i = 0; i < length; i++) {
    window[wp] = window[src];
    wp = (wp + 1) & kWindowMask;
    src = (src + 1) & kWindowMask;
  }
  return wp;
}

// Loose forms for a run of copies that the caller has made safe: the up to kLooseOverrun bytes
// written past each copy are garbage that the next copy overwrites, the caller puts back the
// bytes past the run, no copy crosses the window end, and no source lies ahead of the write
// position. The plain forms above give the same bytes inside the copied range. Most copies are
// short: the first 32 bytes go without a test, so the loop branch is rarely taken and rarely
// mispredicted.
inline void PutLiteralsLoose(uint8_t* d, const uint8_t* data, uint32_t count) {
  Copy16(d, data);
  Copy16(d + 16, data + 16);
  for (uint32_t i = 32; i < count; i += 16) Copy16(d + i, data + i);
}

// d = window + wp; the source window + ((wp - distance) & kWindowMask) must not cross the
// window end either.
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
