// Most-significant-bit-first access to a fixed 32 KB byte buffer, and the tagged variable-length
// numbers of filter records. The reader keeps no fill level: its owners refill or stop in time.
#pragma once

#include <cstdint>

class BitReader {
 public:
  static constexpr int kBufferSize = 0x8000;
  // A peek may touch a few bytes past a full buffer; wide loads read up to 8 bytes ahead.
  static constexpr int kSpareBytes = 64;

  BitReader();  // allocates Buffer; failure is the fatal out-of-memory path
  ~BitReader();
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  // The next 16 bits, the first in the top position, without consuming them.
  uint32_t PeekBits16() const {
    const uint8_t* p = Buffer + ReadPos;
    uint32_t v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    return (v >> (8 - BitPos)) & 0xFFFF;
  }
  void SkipBits(int n) {
    BitPos += n;
    ReadPos += BitPos >> 3;
    BitPos &= 7;
  }
  // Reads an n-bit field, n from 0 to 16.
  uint32_t ReadBits(int n) {
    uint32_t v = PeekBits16() >> (16 - n);
    SkipBits(n);
    return v;
  }
  void AlignToByte() { SkipBits((8 - BitPos) & 7); }
  void Rewind() { ReadPos = BitPos = 0; }

  int32_t ReadPos = 0;
  int32_t BitPos = 0;
  uint8_t* Buffer = nullptr;
};

uint32_t ReadVarNumber(BitReader& reader);
