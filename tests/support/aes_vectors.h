// Published AES-128 blocks (key, plaintext, ciphertext), for the decryptor's and the
// encryptor's tests alike.
#pragma once

struct AesVector {
  const char *key, *plain, *cipher;  // hexadecimal
};

inline constexpr AesVector kAesVectors[] = {
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"00000000000000000000000000000000", "00000000000000000000000000000000",
     "66e94bd4ef8a2c3b884cfa59ca342b2e"},
};
