// Header decryption through the shared password keys.
#include "archive/aes_header_cipher.h"

#include "crypt/password_key.h"

AesHeaderCipher::AesHeaderCipher() : decryptor_() { BuildAesTables(); }

// The round keys would let anyone holding this memory read the archive.
AesHeaderCipher::~AesHeaderCipher() { WipeSecret(&decryptor_, sizeof decryptor_); }

void AesHeaderCipher::SetKey(const char* password, const unsigned char* salt,
                             bool preserveInput) {
  SetPasswordKey(decryptor_, password, salt, preserveInput);
}

int AesHeaderCipher::DecryptCbc(unsigned char* data, int length) {
  return ::DecryptCbc(decryptor_, data, length);
}
