// AES-128 decryption: tables derived from GF(2^8) logarithms, the equivalent inverse cipher
// with four 32-bit lookups per column and round, and CBC chaining kept across calls.
#include "crypt/aes.h"

#include <cstring>

#include "crypt/aes_instructions.h"
#include "crypt/cpu_features.h"
#include "crypt/word_bytes.h"

namespace {

// Static zero-initialised storage; sbox[0] becomes 0x63 only when BuildAesTables finishes, which
// makes it the built flag.
unsigned char sbox[256];
unsigned char inverseSbox[256];
uint32_t decryptTable[4][256];    // InvSubBytes and InvMixColumns, one table per row
uint32_t mixKeyTable[4][256];     // InvMixColumns alone, for the round keys
// Key-schedule constants 1, 2, 4, ..., 0x80, 0x1B, 0x36, indexed by round minus one.
unsigned char roundConstants[10];

// Applies InvMixColumns to one column word with one table lookup per row byte.
inline uint32_t InvMixColumn(uint32_t w) {
  return mixKeyTable[0][w & 0xFF] ^ mixKeyTable[1][(w >> 8) & 0xFF] ^
         mixKeyTable[2][(w >> 16) & 0xFF] ^ mixKeyTable[3][w >> 24];
}

// Decrypts one block given as four column words.
inline void DecryptBlock(const AesRoundKeys keys, uint32_t (&block)[4]) {
  // Decryption runs the rounds backwards, so the state starts with round key 10.
  uint32_t s0 = block[0] ^ keys[10][0], s1 = block[1] ^ keys[10][1];
  uint32_t s2 = block[2] ^ keys[10][2], s3 = block[3] ^ keys[10][3];
  const uint32_t(&t0)[256] = decryptTable[0];
  const uint32_t(&t1)[256] = decryptTable[1];
  const uint32_t(&t2)[256] = decryptTable[2];
  const uint32_t(&t3)[256] = decryptTable[3];
  // InvShiftRows: row r of column c comes from column c - r.
  for (int round = 9; round >= 1; round--) {
    const uint32_t* k = keys[round];
    // The keys for rounds 9 to 1 were passed through InvMixColumns in InitAesDecryptor. That is
    // why XORing them after the fused table lookup matches the standard inverse round.
    uint32_t u0 = t0[s0 & 0xFF] ^ t1[(s3 >> 8) & 0xFF] ^ t2[(s2 >> 16) & 0xFF] ^ t3[s1 >> 24] ^ k[0];
    uint32_t u1 = t0[s1 & 0xFF] ^ t1[(s0 >> 8) & 0xFF] ^ t2[(s3 >> 16) & 0xFF] ^ t3[s2 >> 24] ^ k[1];
    uint32_t u2 = t0[s2 & 0xFF] ^ t1[(s1 >> 8) & 0xFF] ^ t2[(s0 >> 16) & 0xFF] ^ t3[s3 >> 24] ^ k[2];
    uint32_t u3 = t0[s3 & 0xFF] ^ t1[(s2 >> 8) & 0xFF] ^ t2[(s1 >> 16) & 0xFF] ^ t3[s0 >> 24] ^ k[3];
    s0 = u0;
    s1 = u1;
    s2 = u2;
    s3 = u3;
  }
  const uint32_t s[4] = {s0, s1, s2, s3};
  // The last round has no InvMixColumns, so it uses bare inverse S-box bytes with InvShiftRows,
  // and key 0 is left untransformed.
  for (int c = 0; c < 4; c++) {
    block[c] = (uint32_t(inverseSbox[s[c] & 0xFF]) |
                (uint32_t(inverseSbox[(s[(c + 3) & 3] >> 8) & 0xFF]) << 8) |
                (uint32_t(inverseSbox[(s[(c + 2) & 3] >> 16) & 0xFF]) << 16) |
                (uint32_t(inverseSbox[s[(c + 1) & 3] >> 24]) << 24)) ^
               keys[0][c];
  }
}

}  // namespace

void BuildAesTables() {
  // A built S-box maps 0 to 0x63.
  if (sbox[0] != 0) return;
  unsigned char exp[256], log[256];
  unsigned x = 1;
  // x ^= x << 1 computes 2x + x, a multiplication by 3, reduced by 0x11B. The 255 steps visit
  // every nonzero byte once, filling exp and log.
  for (int i = 0; i < 255; i++) {
    exp[i] = static_cast<unsigned char>(x);
    log[x] = static_cast<unsigned char>(i);
    x ^= (x << 1) ^ ((x & 0x80) ? 0x11B : 0);  // multiply by the generator 3
  }
  // multiply handles zero operands on its own, so log[0] is only a placeholder.
  exp[255] = exp[0];
  log[0] = 0;
  auto multiply = [&](unsigned a, unsigned b) -> unsigned {
    return (a && b) ? exp[(log[a] + log[b]) % 255] : 0;
  };

  unsigned char forward[256];
  for (int i = 0; i < 256; i++) {
    // The multiplicative inverse is exp[255 - log i], with 0 mapped to 0. The four rotations and
    // 0x63 form the affine step, so forward[0] is 0x63.
    unsigned inverse = i ? exp[255 - log[i]] : 0;
    unsigned s = inverse;
    for (int r = 1; r <= 4; r++) s ^= ((inverse << r) | (inverse >> (8 - r))) & 0xFF;
    forward[i] = static_cast<unsigned char>(s ^ 0x63);
  }
  for (int i = 0; i < 256; i++) inverseSbox[forward[i]] = static_cast<unsigned char>(i);

  for (int i = 0; i < 256; i++) {
    unsigned s = inverseSbox[i];
    // decryptTable is indexed by the state byte and looks up inverseSbox first, fusing InvSubBytes
    // with the InvMixColumns coefficients 14, 9, 13 and 11. mixKeyTable uses the byte itself.
    uint32_t column = multiply(s, 14) | (multiply(s, 9) << 8) | (multiply(s, 13) << 16) |
                      (uint32_t(multiply(s, 11)) << 24);
    uint32_t keyColumn = multiply(i, 14) | (multiply(i, 9) << 8) | (multiply(i, 13) << 16) |
                         (uint32_t(multiply(i, 11)) << 24);
    for (int row = 0; row < 4; row++) {
      // Rotating by 8 per row places each coefficient at its row, so one lookup per byte serves
      // any row.
      decryptTable[row][i] = RotateLeft32(column, 8 * row);
      mixKeyTable[row][i] = RotateLeft32(keyColumn, 8 * row);
    }
  }

  unsigned rc = 1;
  for (int i = 0; i < 10; i++) {
    roundConstants[i] = static_cast<unsigned char>(rc);
    rc = (rc << 1) ^ ((rc & 0x80) ? 0x11B : 0);
  }
  // The S-box last: its entry 0 marks the tables as complete.
  std::memcpy(sbox, forward, sizeof sbox);
}

const unsigned char* AesSbox() { return sbox; }

// Fills 44 words through a flat view of the 11 by 4 array. Little-endian loads put row 0 in the
// low byte, so a right rotation by 8 is RotWord.
void ExpandAesKey(const unsigned char key[16], AesRoundKeys roundKeys) {
  BuildAesTables();
  uint32_t* w = &roundKeys[0][0];
  for (int i = 0; i < 4; i++) w[i] = LoadLittle32(key + 4 * i);
  for (int i = 4; i < 44; i++) {
    uint32_t t = w[i - 1];
    if (i % 4 == 0) {
      // RotWord, SubWord and the round constant in row 0.
      t = (t >> 8) | (t << 24);
      t = uint32_t(sbox[t & 0xFF]) | (uint32_t(sbox[(t >> 8) & 0xFF]) << 8) |
          (uint32_t(sbox[(t >> 16) & 0xFF]) << 16) | (uint32_t(sbox[t >> 24]) << 24);
      t ^= roundConstants[i / 4 - 1];
    }
    w[i] = w[i - 4] ^ t;
  }
}

// Keys 0 and 10 are used as expanded; keys 1 to 9 are turned into the equivalent-inverse-cipher
// form. ExpandAesKey builds the tables that InvMixColumn needs, so this order matters.
void InitAesDecryptor(AesDecryptor& decryptor, const unsigned char key[16],
                      const unsigned char iv[16]) {
  std::memcpy(decryptor.chainingVector, iv, 16);
  ExpandAesKey(key, decryptor.roundKeys);
  for (int round = 1; round <= 9; round++)
    for (int c = 0; c < 4; c++) decryptor.roundKeys[round][c] = InvMixColumn(decryptor.roundKeys[round][c]);
}

// A trailing partial block is left as ciphertext and not counted. With a length of 20, 16 bytes
// are decrypted, 16 is returned, and the chaining vector becomes that first ciphertext block.
int32_t DecryptCbc(AesDecryptor& decryptor, unsigned char* buffer, int32_t length) {
  if (buffer == nullptr || length <= 0) return 0;
  if (DetectedCpuFeatures().aesInstructions) {
    DecryptCbcWithAesInstructions(decryptor, buffer, length / 16);
    return length / 16 * 16;
  }
  return DecryptCbcPortable(decryptor, buffer, length);
}

int32_t DecryptCbcPortable(AesDecryptor& decryptor, unsigned char* buffer, int32_t length) {
  if (buffer == nullptr || length <= 0) return 0;
  const int32_t blocks = length / 16;
  uint32_t chain[4];
  for (int c = 0; c < 4; c++) chain[c] = LoadLittle32(decryptor.chainingVector + 4 * c);
  for (int32_t i = 0; i < blocks; i++, buffer += 16) {
    // The ciphertext is read whole before the plaintext overwrites it.
    uint32_t ciphertext[4], block[4];
    for (int c = 0; c < 4; c++) block[c] = ciphertext[c] = LoadLittle32(buffer + 4 * c);
    DecryptBlock(decryptor.roundKeys, block);
    for (int c = 0; c < 4; c++) {
      StoreLittle32(buffer + 4 * c, block[c] ^ chain[c]);
      // The saved ciphertext, not the buffer, feeds the next block, because the buffer now holds
      // plaintext.
      chain[c] = ciphertext[c];
    }
  }
  // Storing the chain back lets the next call continue the same CBC stream.
  for (int c = 0; c < 4; c++) StoreLittle32(decryptor.chainingVector + 4 * c, chain[c]);
  return blocks * 16;
}
