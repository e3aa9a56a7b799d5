// AES-128 encryption in CBC mode for the archive writer; the reading side only decrypts.
#pragma once

#include <cstdint>

#include "crypt/aes.h"

struct AesEncryptor {
  unsigned char chainingVector[16];  // the IV, then the last ciphertext block produced
  AesRoundKeys roundKeys;
};

void InitAesEncryptor(AesEncryptor& encryptor, const unsigned char key[16], const unsigned char iv[16]);
// Takes the key and IV that the reader derives for the same password, salt and preserveInput.
void SetPasswordKey(AesEncryptor& encryptor, const char* password, const unsigned char* salt,
                    bool preserveInput);
// Encrypts length / 16 whole blocks in place as one CBC stream across calls and returns the
// bytes encrypted; a null buffer or a length of 0 or less returns 0.
int32_t EncryptCbc(AesEncryptor& encryptor, unsigned char* buffer, int32_t length);
