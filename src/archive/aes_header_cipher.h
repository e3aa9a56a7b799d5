// The cipher of encrypted headers: AES-128 in CBC mode, keyed per header from the archive
// password and the header's own salt.
#pragma once

#include "archive/header_buffer.h"
#include "crypt/aes.h"

class AesHeaderCipher : public HeaderCipher {
 public:
  AesHeaderCipher();
  ~AesHeaderCipher() override;

  void SetKey(const char* password, const unsigned char* salt, bool preserveInput) override;
  int DecryptCbc(unsigned char* data, int length) override;

 private:
  AesDecryptor decryptor_;
};
