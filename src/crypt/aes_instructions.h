// AES-128-CBC decryption with the processor's AES instructions, eight blocks in flight (CBC
// decryption has no chain between blocks, so they overlap freely).
#pragma once

#include <cstdint>

#include "crypt/aes.h"

// Decrypts blocks whole 16-byte blocks in place and updates the chaining vector. Call only when
// DetectedCpuFeatures().aesInstructions holds.
void DecryptCbcWithAesInstructions(AesDecryptor& decryptor, unsigned char* buffer,
                                   int32_t blocks);
