// AES-128 encryption for the writer: the published blocks, and round trips through the
// reader's decryptor.
#include "pack/aes_encryptor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "support/aes_vectors.h"
#include "support/test_bytes.h"

namespace {

// With a zero IV, the first CBC block is the plain block XORed with zeros. One encrypted block
// therefore equals the published single-block cipher text.
TEST(AesEncryptorTest, EncryptsThePublishedBlocks) {
  const unsigned char zeroIv[16] = {};
  for (const AesVector& c : kAesVectors) {
    AesEncryptor encryptor;
    InitAesEncryptor(encryptor, FromHex(c.key).data(), zeroIv);
    std::vector<unsigned char> block = FromHex(c.plain);
    EXPECT_EQ(EncryptCbc(encryptor, block.data(), 16), 16);
    EXPECT_EQ(block, FromHex(c.cipher)) << c.key;
  }
}

// Twenty trials of 16 to 1600 bytes, always whole blocks, are encrypted in pieces of 16 to 128
// bytes and decrypted in one call. The result matches only if the encryptor carries its chaining
// across calls.
TEST(AesEncryptorTest, RoundTripsThroughTheDecryptorWithAnyCuts) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 20; trial++) {
    const std::vector<unsigned char> key = RandomBytes(16, 100 + trial), iv = RandomBytes(16, 200 + trial);
    const std::vector<unsigned char> plain = RandomBytes(16 * (1 + random() % 100), 300 + trial);
    AesEncryptor encryptor;
    InitAesEncryptor(encryptor, key.data(), iv.data());
    std::vector<unsigned char> data = plain;
    for (size_t pos = 0; pos < data.size();) {
      // The remainder is always a multiple of 16, so the last piece is whole blocks too.
      size_t n = std::min<size_t>(data.size() - pos, 16 * (1 + random() % 8));
      ASSERT_EQ(EncryptCbc(encryptor, data.data() + pos, int32_t(n)), int32_t(n));
      pos += n;
    }
    // Catches an encryptor that leaves the data untouched, which the round trip alone would not
    // reveal.
    ASSERT_NE(data, plain);
    AesDecryptor decryptor;
    InitAesDecryptor(decryptor, key.data(), iv.data());
    EXPECT_EQ(DecryptCbc(decryptor, data.data(), int32_t(data.size())), int32_t(data.size()));
    EXPECT_EQ(data, plain) << "trial " << trial;
  }
}

// Null data and a negative length each count zero bytes. For 20 bytes only the one whole block of
// 16 is encrypted, and the last 4 bytes keep their values.
TEST(AesEncryptorTest, PartialBlocksStayPlain) {
  const std::vector<unsigned char> key = RandomBytes(16, 1), iv = RandomBytes(16, 2);
  AesEncryptor encryptor;
  InitAesEncryptor(encryptor, key.data(), iv.data());
  std::vector<unsigned char> data = RandomBytes(20, 3);
  const std::vector<unsigned char> original = data;
  EXPECT_EQ(EncryptCbc(encryptor, nullptr, 16), 0);
  EXPECT_EQ(EncryptCbc(encryptor, data.data(), -1), 0);
  EXPECT_EQ(EncryptCbc(encryptor, data.data(), 20), 16);
  EXPECT_TRUE(std::equal(data.begin() + 16, data.end(), original.begin() + 16));
}

}  // namespace
