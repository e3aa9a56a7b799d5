// SHA-1 rounds four at a time with SHA-NI. Group g of four rounds uses schedule words
// W[4g..4g+3], kept in msg[g % 4] (W[4g] in the top lane); each group also advances the
// schedule of the groups one, two and three ahead.
#include "crypt/sha1_instructions.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#define KUB_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))

// One group; even groups take their E from e0 and odd ones from e1 (the other gets ABCD).
// The round function and constant change every five groups.
#define KUB_SHA1_GROUP(g, function, eIn, eOut)                                           \
  eIn = _mm_sha1nexte_epu32(eIn, msg[(g) % 4]);                                          \
  eOut = abcd;                                                                           \
  if ((g) >= 3 && (g) <= 18) msg[((g) + 1) % 4] = _mm_sha1msg2_epu32(msg[((g) + 1) % 4], msg[(g) % 4]); \
  abcd = _mm_sha1rnds4_epu32(abcd, eIn, function);                                       \
  if ((g) >= 1 && (g) <= 16) msg[((g) + 3) % 4] = _mm_sha1msg1_epu32(msg[((g) + 3) % 4], msg[(g) % 4]); \
  if ((g) >= 2 && (g) <= 17) msg[((g) + 2) % 4] = _mm_xor_si128(msg[((g) + 2) % 4], msg[(g) % 4]);

KUB_SHA_TARGET void HashBlockWithShaInstructions(uint32_t state[5], unsigned char* block) {
  const __m128i byteSwap = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  const __m128i abcdStart = abcd, eStart = e0;
  __m128i e1;
  __m128i msg[4];
  for (int i = 0; i < 4; i++)
    msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i)),
                              byteSwap);

  // Group 0 adds E directly; nexte of the later groups rotates the previous A first.
  e0 = _mm_add_epi32(e0, msg[0]);
  e1 = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
  KUB_SHA1_GROUP(1, 0, e1, e0)
  KUB_SHA1_GROUP(2, 0, e0, e1)
  KUB_SHA1_GROUP(3, 0, e1, e0)
  KUB_SHA1_GROUP(4, 0, e0, e1)
  KUB_SHA1_GROUP(5, 1, e1, e0)
  KUB_SHA1_GROUP(6, 1, e0, e1)
  KUB_SHA1_GROUP(7, 1, e1, e0)
  KUB_SHA1_GROUP(8, 1, e0, e1)
  KUB_SHA1_GROUP(9, 1, e1, e0)
  KUB_SHA1_GROUP(10, 2, e0, e1)
  KUB_SHA1_GROUP(11, 2, e1, e0)
  KUB_SHA1_GROUP(12, 2, e0, e1)
  KUB_SHA1_GROUP(13, 2, e1, e0)
  KUB_SHA1_GROUP(14, 2, e0, e1)
  KUB_SHA1_GROUP(15, 3, e1, e0)
  KUB_SHA1_GROUP(16, 3, e0, e1)
  KUB_SHA1_GROUP(17, 3, e1, e0)
  KUB_SHA1_GROUP(18, 3, e0, e1)
  KUB_SHA1_GROUP(19, 3, e1, e0)
  e0 = _mm_sha1nexte_epu32(e0, eStart);
  abcd = _mm_add_epi32(abcd, abcdStart);

  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
  // W[64..79]: reversed lanes give the words in order, stored little-endian.
  for (int i = 0; i < 4; i++)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 16 * i), _mm_shuffle_epi32(msg[i], 0x1B));
}

#undef KUB_SHA1_GROUP

#else

// Never called on other processors: the feature flag is never set there.
void HashBlockWithShaInstructions(uint32_t*, unsigned char*) {}

#endif
