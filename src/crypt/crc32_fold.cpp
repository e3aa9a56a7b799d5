// CRC-32 folding with carry-less multiplication. The constants are powers of x modulo the
// reflected polynomial: x^(4*128+32), x^(4*128-32) for the 64-byte stride, x^(128+32),
// x^(128-32) for 16 bytes, x^64 for the last 64 bits, and the polynomial with its Barrett
// quotient x^64 / P. A test checks every length and alignment against the table update.
#include "crypt/crc32_fold.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

namespace {

#define KUB_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

KUB_CLMUL_TARGET inline __m128i Fold(__m128i x, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, constants, 0x00),
                       _mm_clmulepi64_si128(x, constants, 0x11));
}

KUB_CLMUL_TARGET inline __m128i Load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The 16 bytes at p + offset, stored at copy + offset as well when copying.
template <bool kCopy>
KUB_CLMUL_TARGET inline __m128i Take(const unsigned char* p, unsigned char* copy, int offset) {
  const __m128i x = Load(p + offset);
  if (kCopy) _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + offset), x);
  return x;
}

template <bool kCopy>
KUB_CLMUL_TARGET inline uint32_t FoldBlocks(uint32_t crc, const unsigned char* p,
                                            uint32_t blocks, unsigned char* copy) {
  const __m128i stride64 = _mm_set_epi64x(0x1C6E41596LL, 0x154442BD4LL);
  const __m128i stride16 = _mm_set_epi64x(0x0CCAA009ELL, 0x1751997D0LL);
  const __m128i last64 = _mm_set_epi64x(0, 0x163CD6124LL);
  const __m128i barrett = _mm_set_epi64x(0x1F7011641LL, 0x1DB710641LL);
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);

  __m128i x0 = _mm_xor_si128(Take<kCopy>(p, copy, 0), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = Take<kCopy>(p, copy, 16), x2 = Take<kCopy>(p, copy, 32);
  __m128i x3 = Take<kCopy>(p, copy, 48);
  p += 64;
  if (kCopy) copy += 64;
  blocks -= 4;
  for (; blocks >= 4; blocks -= 4, p += 64) {
    x0 = _mm_xor_si128(Fold(x0, stride64), Take<kCopy>(p, copy, 0));
    x1 = _mm_xor_si128(Fold(x1, stride64), Take<kCopy>(p, copy, 16));
    x2 = _mm_xor_si128(Fold(x2, stride64), Take<kCopy>(p, copy, 32));
    x3 = _mm_xor_si128(Fold(x3, stride64), Take<kCopy>(p, copy, 48));
    if (kCopy) copy += 64;
  }
  x0 = _mm_xor_si128(Fold(x0, stride16), x1);
  x0 = _mm_xor_si128(Fold(x0, stride16), x2);
  x0 = _mm_xor_si128(Fold(x0, stride16), x3);
  for (; blocks > 0; blocks--, p += 16) {
    x0 = _mm_xor_si128(Fold(x0, stride16), Take<kCopy>(p, copy, 0));
    if (kCopy) copy += 16;
  }

  // 128 bits to 64, 64 to 32, then the Barrett reduction.
  x0 = _mm_xor_si128(_mm_srli_si128(x0, 8), _mm_clmulepi64_si128(x0, stride16, 0x10));
  x1 = _mm_clmulepi64_si128(_mm_and_si128(x0, low32), last64, 0x00);
  x0 = _mm_xor_si128(_mm_srli_si128(x0, 4), x1);
  x1 = _mm_clmulepi64_si128(_mm_and_si128(x0, low32), barrett, 0x10);
  x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x00);
  x0 = _mm_xor_si128(x0, x1);
  return static_cast<uint32_t>(_mm_extract_epi32(x0, 1));
}

}  // namespace

KUB_CLMUL_TARGET uint32_t FoldCrc32Blocks(uint32_t crc, const unsigned char* data,
                                          uint32_t blocks) {
  return FoldBlocks<false>(crc, data, blocks, nullptr);
}

KUB_CLMUL_TARGET uint32_t FoldCrc32BlocksCopying(uint32_t crc, const unsigned char* data,
                                                 uint32_t blocks, unsigned char* copy) {
  return FoldBlocks<true>(crc, data, blocks, copy);
}

#else

// No fast path on other processors; the feature flag is never set there.
uint32_t FoldCrc32Blocks(uint32_t crc, const unsigned char*, uint32_t) { return crc; }
uint32_t FoldCrc32BlocksCopying(uint32_t crc, const unsigned char*, uint32_t, unsigned char*) {
  return crc;
}

#endif
