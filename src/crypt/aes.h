// AES-128 (FIPS-197) decryption in CBC mode, table-driven, with the tables computed at run time.
#pragma once

#include <cstdint>

// Round keys are column words, row 0 in the low byte.
using AesRoundKeys = uint32_t[11][4];

struct AesDecryptor {
  unsigned char chainingVector[16];   // the IV, then the last ciphertext block processed
  AesRoundKeys roundKeys;             // keys 1 to 9 after InvMixColumns
};

// Builds the process-wide tables unless they exist already.
void BuildAesTables();
// The forward S-box (valid after BuildAesTables); the writer's encryption builds on it.
const unsigned char* AesSbox();
// Standard AES-128 key schedule.
void ExpandAesKey(const unsigned char key[16], AesRoundKeys roundKeys);

// Sets key and IV and resets the chaining vector to the IV.
void InitAesDecryptor(AesDecryptor& decryptor, const unsigned char key[16],
                      const unsigned char iv[16]);
// Decrypts length / 16 whole blocks in place as one CBC stream across calls and returns the
// bytes decrypted; a null buffer or a length of 0 or less returns 0.
// The processor's AES instructions do the work where it has them.
int32_t DecryptCbc(AesDecryptor& decryptor, unsigned char* buffer, int32_t length);
// The table-driven decryption on every processor (the reference for the fast path).
int32_t DecryptCbcPortable(AesDecryptor& decryptor, unsigned char* buffer, int32_t length);
