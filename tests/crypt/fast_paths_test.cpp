// The processor fast paths of CRC-32 and AES-CBC give exactly what the portable code gives:
// random data at every alignment and for lengths around the fast paths' block sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "crypt/aes.h"
#include "crypt/cpu_features.h"
#include "crypt/crc32.h"
#include "crypt/crc32_fold.h"
#include "crypt/sha1.h"
#include "crypt/sha1_instructions.h"
#include "support/sha1_schedule.h"
#include "support/test_bytes.h"

namespace {

TEST(FastPathsTest, FoldedCrcMatchesTheTablesForEveryLengthAndAlignment) {
  if (!DetectedCpuFeatures().carrylessMultiply) GTEST_SKIP() << "no carry-less multiply here";
  const std::vector<unsigned char> data = RandomBytes(4096 + 64, 7);
  for (uint32_t offset = 0; offset < 16; offset++) {
    for (uint32_t length = 0; length <= 1100; length++) {
      for (uint32_t start : {0xFFFFFFFFu, 0u, 0x12345678u}) {
        ASSERT_EQ(UpdateCrc32(start, data.data() + offset, length),
                  UpdateCrc32Portable(start, data.data() + offset, length))
            << "offset " << offset << " length " << length;
      }
    }
  }
  // A long buffer, and the folding entry itself on whole blocks only.
  const std::vector<unsigned char> large = RandomBytes(3u << 20, 8);
  EXPECT_EQ(UpdateCrc32(0xFFFFFFFF, large.data(), 3u << 20),
            UpdateCrc32Portable(0xFFFFFFFF, large.data(), 3u << 20));
  EXPECT_EQ(FoldCrc32Blocks(0xFFFFFFFF, large.data(), 4),
            UpdateCrc32Portable(0xFFFFFFFF, large.data(), 64));
  // The published check value of "123456789" repeated into a foldable length.
  std::vector<unsigned char> digits;
  for (int i = 0; i < 8; i++) digits.insert(digits.end(), {'1', '2', '3', '4', '5', '6', '7', '8', '9'});
  EXPECT_EQ(Crc32Of(digits.data(), 9), 0xCBF43926u);
  EXPECT_EQ(Crc32Of(digits.data(), digits.size()),
            ~UpdateCrc32Portable(0xFFFFFFFF, digits.data(), static_cast<uint32_t>(digits.size())));
}

// The copying update gives the table CRC and an exact copy, with or without the fast path,
// and writes nothing outside the copy.
TEST(FastPathsTest, CopyingCrcMatchesTheTablesAndCopiesExactly) {
  const std::vector<unsigned char> data = RandomBytes(2048 + 64, 9);
  for (uint32_t offset = 0; offset < 16; offset += 3) {
    for (uint32_t length = 0; length <= 1100; length += length < 200 ? 1 : 37) {
      std::vector<unsigned char> copy(length + 64, 0xA5);
      const uint32_t crc = UpdateCrc32Copying(0x12345678u, data.data() + offset, length,
                                              copy.data() + 32 - offset % 8);
      ASSERT_EQ(crc, UpdateCrc32Portable(0x12345678u, data.data() + offset, length))
          << "offset " << offset << " length " << length;
      const unsigned char* copied = copy.data() + 32 - offset % 8;
      ASSERT_EQ(0, std::memcmp(copied, data.data() + offset, length)) << length;
      for (const unsigned char* q = copy.data(); q < copied; q++) ASSERT_EQ(*q, 0xA5);
      for (const unsigned char* q = copied + length; q < copy.data() + copy.size(); q++)
        ASSERT_EQ(*q, 0xA5);
    }
  }
  if (!DetectedCpuFeatures().carrylessMultiply) return;
  const std::vector<unsigned char> large = RandomBytes(1u << 20, 10);
  std::vector<unsigned char> copy(1u << 20);
  EXPECT_EQ(FoldCrc32BlocksCopying(0xFFFFFFFF, large.data(), (1u << 20) / 16, copy.data()),
            UpdateCrc32Portable(0xFFFFFFFF, large.data(), 1u << 20));
  EXPECT_EQ(copy, large);
}

TEST(FastPathsTest, AesInstructionsMatchTheTablesAcrossCallsAndLengths) {
  if (!DetectedCpuFeatures().aesInstructions) GTEST_SKIP() << "no AES instructions here";
  const std::vector<unsigned char> key = RandomBytes(16, 1), iv = RandomBytes(16, 2);
  const std::vector<unsigned char> cipher = RandomBytes(16 * 40 + 64, 3);
  for (int32_t offset : {0, 1, 3, 8, 15}) {
    for (int32_t blocks = 0; blocks <= 40; blocks++) {
      // Two calls, so the chaining vector must carry over from the fast path too.
      for (int32_t split : {0, 1, 7, 9}) {
        if (split > blocks) continue;
        std::vector<unsigned char> fast(cipher), plain(cipher);
        AesDecryptor fastDecryptor, plainDecryptor;
        InitAesDecryptor(fastDecryptor, key.data(), iv.data());
        InitAesDecryptor(plainDecryptor, key.data(), iv.data());
        unsigned char* f = fast.data() + offset;
        unsigned char* p = plain.data() + offset;
        // A ragged length: the trailing partial block is left alone by both.
        const int32_t tail = blocks == 40 ? 5 : 0;
        EXPECT_EQ(DecryptCbc(fastDecryptor, f, 16 * split), 16 * split);
        EXPECT_EQ(DecryptCbc(fastDecryptor, f + 16 * split, 16 * (blocks - split) + tail),
                  16 * (blocks - split));
        DecryptCbcPortable(plainDecryptor, p, 16 * split);
        DecryptCbcPortable(plainDecryptor, p + 16 * split, 16 * (blocks - split) + tail);
        ASSERT_EQ(fast, plain) << "offset " << offset << " blocks " << blocks << " split " << split;
        ASSERT_EQ(0, std::memcmp(fastDecryptor.chainingVector, plainDecryptor.chainingVector, 16));
      }
    }
  }
}

TEST(FastPathsTest, ShaInstructionsGiveTheSameStateAndRewrittenBlock) {
  if (!DetectedCpuFeatures().shaInstructions) GTEST_SKIP() << "no SHA instructions here";
  ExpectSameBlocksAsPortable(HashBlockWithShaInstructions, 11);
}

}  // namespace
