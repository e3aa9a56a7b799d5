// Division of a 64-bit number by a small divisor with 32-bit arithmetic only: 32-bit processors
// have no 64-bit divide, and the compiler's library routine for it is large.
#pragma once

#include <cstdint>

// value / divisor, and value % divisor into *remainder; divisor from 1 to 131071 (17 bits).
inline uint64_t DivideShort(uint64_t value, uint32_t divisor, uint32_t* remainder) {
  // Long division in 15-bit digits: a remainder below 2^17 followed by one digit fits 32 bits.
  uint64_t quotient = 0;
  uint32_t rest = 0;
  for (int shift = 60; shift >= 0; shift -= 15) {
    uint32_t part = rest << 15 | (static_cast<uint32_t>(value >> shift) & 0x7FFF);
    quotient = quotient << 15 | part / divisor;
    rest = part % divisor;
  }
  *remainder = rest;
  return quotient;
}
