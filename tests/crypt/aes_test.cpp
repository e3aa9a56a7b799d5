// AES-128 decryption: the published vectors and the CBC stream across calls.
#include "crypt/aes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/aes_vectors.h"
#include "support/test_bytes.h"

namespace {

const unsigned char kZeroIv[16] = {};

TEST(AesTest, KeyScheduleMatchesThePublishedExpansion) {
  // Last round key of the published AES-128 key expansion example.
  const std::vector<unsigned char> key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  AesRoundKeys keys;
  ExpandAesKey(key.data(), keys);
  const uint32_t last[4] = {0xd014f9a8, 0xc9ee2589, 0xe13f0cc8, 0xb6630ca6};
  for (int c = 0; c < 4; c++) {
    // Column words hold row 0 in the low byte; the published words are written row 0 first.
    uint32_t w = keys[10][c];
    uint32_t bigEndian = (w << 24) | ((w << 8) & 0xFF0000) | ((w >> 8) & 0xFF00) | (w >> 24);
    EXPECT_EQ(bigEndian, last[c]) << c;
  }
  EXPECT_EQ(AesSbox()[0], 0x63);
  EXPECT_EQ(AesSbox()[0x53], 0xed);
}

TEST(AesTest, DecryptsThePublishedBlocks) {
  for (const AesVector& c : kAesVectors) {
    AesDecryptor decryptor;
    InitAesDecryptor(decryptor, FromHex(c.key).data(), kZeroIv);
    std::vector<unsigned char> block = FromHex(c.cipher);
    EXPECT_EQ(DecryptCbc(decryptor, block.data(), 16), 16);
    EXPECT_EQ(block, FromHex(c.plain)) << c.key;
  }
}

TEST(AesTest, InitialisationSetsTheIvAndResetsTheChain) {
  const std::vector<unsigned char> key = RandomBytes(16, 1), iv = RandomBytes(16, 2);
  const std::vector<unsigned char> data = RandomBytes(32, 9);
  AesDecryptor decryptor;
  InitAesDecryptor(decryptor, key.data(), iv.data());
  EXPECT_EQ(0, std::memcmp(decryptor.chainingVector, iv.data(), 16));
  std::vector<unsigned char> first = data;
  DecryptCbc(decryptor, first.data(), 32);
  // Set again, the same data decrypt the same way: the chain starts from the IV once more.
  InitAesDecryptor(decryptor, key.data(), iv.data());
  std::vector<unsigned char> second = data;
  DecryptCbc(decryptor, second.data(), 32);
  EXPECT_EQ(first, second);
}

TEST(AesTest, CbcIsOneStreamAcrossCallsAndOnlyWholeBlocksAreTouched) {
  const std::vector<unsigned char> key = RandomBytes(16, 3), iv = RandomBytes(16, 4);
  const std::vector<unsigned char> data = RandomBytes(64, 5);

  AesDecryptor whole;
  InitAesDecryptor(whole, key.data(), iv.data());
  std::vector<unsigned char> once = data;
  EXPECT_EQ(DecryptCbc(whole, once.data(), 64), 64);

  AesDecryptor pieces;
  InitAesDecryptor(pieces, key.data(), iv.data());
  std::vector<unsigned char> twice = data;
  EXPECT_EQ(DecryptCbc(pieces, twice.data(), 32), 32);
  EXPECT_EQ(DecryptCbc(pieces, twice.data() + 32, 32), 32);
  EXPECT_EQ(once, twice);
  EXPECT_EQ(0, std::memcmp(pieces.chainingVector, data.data() + 48, 16));

  // A partial block stays as it is; the chain moves to the last whole ciphertext block.
  AesDecryptor partial;
  InitAesDecryptor(partial, key.data(), iv.data());
  std::vector<unsigned char> cut = data;
  EXPECT_EQ(DecryptCbc(partial, cut.data(), 20), 16);
  EXPECT_TRUE(std::equal(cut.begin(), cut.begin() + 16, once.begin()));
  EXPECT_TRUE(std::equal(cut.begin() + 16, cut.end(), data.begin() + 16));
  EXPECT_EQ(0, std::memcmp(partial.chainingVector, data.data(), 16));
}

TEST(AesTest, NothingToDecryptChangesNothing) {
  const std::vector<unsigned char> key = RandomBytes(16, 6), iv = RandomBytes(16, 7);
  AesDecryptor decryptor;
  InitAesDecryptor(decryptor, key.data(), iv.data());
  std::vector<unsigned char> data = RandomBytes(16, 8);
  const std::vector<unsigned char> original = data;
  EXPECT_EQ(DecryptCbc(decryptor, nullptr, 16), 0);
  EXPECT_EQ(DecryptCbc(decryptor, data.data(), 0), 0);
  EXPECT_EQ(DecryptCbc(decryptor, data.data(), -16), 0);
  EXPECT_EQ(DecryptCbc(decryptor, data.data(), 15), 0);
  EXPECT_EQ(data, original);
  EXPECT_EQ(0, std::memcmp(decryptor.chainingVector, iv.data(), 16));
}

}  // namespace
