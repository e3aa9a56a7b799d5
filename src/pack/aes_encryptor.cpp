// AES-128 encryption: the forward tables built from the shared S-box, four lookups per column.
#include "pack/aes_encryptor.h"

#include <cstring>

#include "crypt/password_key.h"
#include "crypt/word_bytes.h"

namespace {

// Each entry combines SubBytes and MixColumns for one input byte. Each row's table is row 0
// rotated by 8 bits per row.
uint32_t encryptTable[4][256];  // SubBytes and MixColumns, one table per row
bool encryptTableBuilt = false;

void BuildEncryptTable() {
  // The table is built once. BuildAesTables must come first, because the S-box comes from those
  // shared tables.
  if (encryptTableBuilt) return;
  BuildAesTables();
  const unsigned char* sbox = AesSbox();
  for (int i = 0; i < 256; i++) {
    uint32_t s = sbox[i];
    // This is xtime, multiplication by 2 in AES's GF(2^8), reduced when the top bit is set. For
    // example, s = 0x80 gives 0x100 ^ 0x11B = 0x1B.
    uint32_t twice = ((s << 1) ^ ((s & 0x80) ? 0x11B : 0)) & 0xFF;
    // The bytes, from low to high, are 2s, s, s, 3s: MixColumns applied to a column holding s only
    // in its first byte.
    uint32_t column = twice | (s << 8) | (s << 16) | ((twice ^ s) << 24);
    for (int row = 0; row < 4; row++) encryptTable[row][i] = RotateLeft32(column, 8 * row);
  }
  encryptTableBuilt = true;
}

void EncryptBlock(const AesRoundKeys keys, unsigned char block[16]) {
  const unsigned char* sbox = AesSbox();
  // The block is read as four little-endian words, so byte 0 is the low byte of s0. The round-0
  // key is added first.
  uint32_t s0 = LoadLittle32(block) ^ keys[0][0], s1 = LoadLittle32(block + 4) ^ keys[0][1];
  uint32_t s2 = LoadLittle32(block + 8) ^ keys[0][2], s3 = LoadLittle32(block + 12) ^ keys[0][3];
  const uint32_t(&t0)[256] = encryptTable[0];
  const uint32_t(&t1)[256] = encryptTable[1];
  const uint32_t(&t2)[256] = encryptTable[2];
  const uint32_t(&t3)[256] = encryptTable[3];
  // ShiftRows: row r of column c comes from column c + r.
  for (int round = 1; round <= 9; round++) {
    const uint32_t* k = keys[round];
    uint32_t u0 = t0[s0 & 0xFF] ^ t1[(s1 >> 8) & 0xFF] ^ t2[(s2 >> 16) & 0xFF] ^ t3[s3 >> 24] ^ k[0];
    uint32_t u1 = t0[s1 & 0xFF] ^ t1[(s2 >> 8) & 0xFF] ^ t2[(s3 >> 16) & 0xFF] ^ t3[s0 >> 24] ^ k[1];
    uint32_t u2 = t0[s2 & 0xFF] ^ t1[(s3 >> 8) & 0xFF] ^ t2[(s0 >> 16) & 0xFF] ^ t3[s1 >> 24] ^ k[2];
    uint32_t u3 = t0[s3 & 0xFF] ^ t1[(s0 >> 8) & 0xFF] ^ t2[(s1 >> 16) & 0xFF] ^ t3[s2 >> 24] ^ k[3];
    s0 = u0;
    s1 = u1;
    s2 = u2;
    s3 = u3;
  }
  const uint32_t s[4] = {s0, s1, s2, s3};
  for (int c = 0; c < 4; c++) {
    // The last round does SubBytes and ShiftRows byte by byte: byte r of output column c comes
    // from column (c + r) & 3. Round key 10 is then added.
    uint32_t v = uint32_t(sbox[s[c] & 0xFF]) | (uint32_t(sbox[(s[(c + 1) & 3] >> 8) & 0xFF]) << 8) |
                 (uint32_t(sbox[(s[(c + 2) & 3] >> 16) & 0xFF]) << 16) |
                 (uint32_t(sbox[s[(c + 3) & 3] >> 24]) << 24);
    StoreLittle32(block + 4 * c, v ^ keys[10][c]);
  }
}

}  // namespace

void InitAesEncryptor(AesEncryptor& encryptor, const unsigned char key[16], const unsigned char iv[16]) {
  // The table must exist before the first EncryptBlock. Every encryptor passes through here.
  BuildEncryptTable();
  std::memcpy(encryptor.chainingVector, iv, 16);
  ExpandAesKey(key, encryptor.roundKeys);
}

void SetPasswordKey(AesEncryptor& encryptor, const char* password, const unsigned char* salt,
                    bool preserveInput) {
  unsigned char key[16], iv[16];
  DerivePasswordKey(password, salt, preserveInput, key, iv);
  InitAesEncryptor(encryptor, key, iv);
  // The key and IV are wiped once they have been expanded and copied. The encryptor keeps only the
  // round keys and the chaining vector.
  WipeSecret(key, sizeof key);
  WipeSecret(iv, sizeof iv);
}

int32_t EncryptCbc(AesEncryptor& encryptor, unsigned char* buffer, int32_t length) {
  if (buffer == nullptr || length <= 0) return 0;
  // A trailing length % 16 bytes are left as they are and are not counted. For example, 40 bytes
  // gives 2 blocks and returns 32, leaving 8 bytes in plaintext.
  int32_t blocks = length / 16;
  for (int32_t i = 0; i < blocks; i++, buffer += 16) {
    // Each block is XORed with the previous ciphertext, or with the IV for the first block. The
    // vector is then updated, so the next call continues the same chain.
    for (int j = 0; j < 16; j++) buffer[j] ^= encryptor.chainingVector[j];
    EncryptBlock(encryptor.roundKeys, buffer);
    std::memcpy(encryptor.chainingVector, buffer, 16);
  }
  return blocks * 16;
}
