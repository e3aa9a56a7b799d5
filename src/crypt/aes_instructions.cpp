// AES-NI decryption. The decryptor's round keys are already in the form the instructions take:
// bytes in order in memory, and keys 1 to 9 passed through InvMixColumns.
#include "crypt/aes_instructions.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

namespace {

#define KUB_AES_TARGET __attribute__((target("aes,sse2")))

KUB_AES_TARGET inline __m128i Load(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
KUB_AES_TARGET inline void Store(void* p, __m128i x) {
  _mm_storeu_si128(static_cast<__m128i*>(p), x);
}

}  // namespace

KUB_AES_TARGET void DecryptCbcWithAesInstructions(AesDecryptor& decryptor,
                                                  unsigned char* buffer, int32_t blocks) {
  constexpr int kLanes = 8;
  __m128i keys[11];
  for (int round = 0; round <= 10; round++) keys[round] = Load(decryptor.roundKeys[round]);
  __m128i chain = Load(decryptor.chainingVector);

  for (; blocks >= kLanes; blocks -= kLanes, buffer += 16 * kLanes) {
    __m128i cipher[kLanes], state[kLanes];
    for (int i = 0; i < kLanes; i++) {
      cipher[i] = Load(buffer + 16 * i);
      state[i] = _mm_xor_si128(cipher[i], keys[10]);
    }
    for (int round = 9; round >= 1; round--)
      for (int i = 0; i < kLanes; i++) state[i] = _mm_aesdec_si128(state[i], keys[round]);
    for (int i = 0; i < kLanes; i++) {
      state[i] = _mm_aesdeclast_si128(state[i], keys[0]);
      Store(buffer + 16 * i, _mm_xor_si128(state[i], i == 0 ? chain : cipher[i - 1]));
    }
    chain = cipher[kLanes - 1];
  }
  for (; blocks > 0; blocks--, buffer += 16) {
    const __m128i cipher = Load(buffer);
    __m128i state = _mm_xor_si128(cipher, keys[10]);
    for (int round = 9; round >= 1; round--) state = _mm_aesdec_si128(state, keys[round]);
    state = _mm_aesdeclast_si128(state, keys[0]);
    Store(buffer, _mm_xor_si128(state, chain));
    chain = cipher;
  }
  Store(decryptor.chainingVector, chain);
}

#else

// Never called on other processors: the feature flag is never set there.
void DecryptCbcWithAesInstructions(AesDecryptor&, unsigned char*, int32_t) {}

#endif
