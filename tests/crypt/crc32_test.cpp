// UpdateCrc32 against the published check value and a plain bytewise reference.
#include "crypt/crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "support/test_bytes.h"

namespace {

// Bitwise CRC-32, independent of the table.
uint32_t ReferenceCrc(const unsigned char* p, size_t n) {
  // Standard CRC-32: start at all ones, shift right with the reflected polynomial, and invert at
  // the end; Crc32Of must return this same finished value.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) {
    crc ^= p[i];
    // Each of the eight bits shifts the value right, and the polynomial is XORed in when the bit
    // shifted out was 1.
    for (int bit = 0; bit < 8; bit++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// The value for "123456789" is the published CRC-32 check value.
TEST(Crc32Test, KnownValues) {
  struct Case {
    const char* text;
    uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Crc32Of(c.text, std::strlen(c.text)), c.crc) << c.text;
}

// A zero count returns the running value unchanged, even with a null pointer.
TEST(Crc32Test, ZeroCountLeavesRunningValueAlone) {
  EXPECT_EQ(UpdateCrc32(0x12345678u, nullptr, 0), 0x12345678u);
  EXPECT_EQ(UpdateCrc32(0xFFFFFFFFu, "x", 0), 0xFFFFFFFFu);
}

TEST(Crc32Test, AgreesWithBytewiseReferenceAtEveryAlignmentAndLength) {
  const std::vector<unsigned char> data = RandomBytes(4096 + 16, 1);
  for (size_t offset = 0; offset < 16; offset++) {
    // Lengths just below, at and above multiples of 8, 16 and 64 are taken from every start offset
    // within 16 bytes. Any path the table code picks by alignment or length is therefore compared,
    // including its tail.
    for (size_t length : {0u, 1u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 63u, 64u, 65u, 127u, 128u,
                          129u, 191u, 192u, 200u, 1000u, 4096u}) {
      const unsigned char* p = data.data() + offset;
      ASSERT_EQ(Crc32Of(p, length), ReferenceCrc(p, length))
          << "offset " << offset << " length " << length;
    }
  }
}

TEST(Crc32Test, SplittingOverCallsGivesTheSameValue) {
  const std::vector<unsigned char> data = RandomBytes(3000, 2);
  for (size_t offset = 0; offset < 16; offset++) {
    const unsigned char* p = data.data() + offset;
    const size_t n = data.size() - 16;
    const uint32_t whole = ReferenceCrc(p, n);
    for (size_t split = 0; split <= n; split += (split < 40 ? 1 : 97)) {
      // UpdateCrc32 carries the uninverted running value: the first call starts from all ones, the
      // second continues from the first's result, and only the final value is inverted. Splits
      // move by 1 up to 40, then by 97.
      uint32_t crc = UpdateCrc32(0xFFFFFFFFu, p, static_cast<uint32_t>(split));
      crc = UpdateCrc32(crc, p + split, static_cast<uint32_t>(n - split));
      ASSERT_EQ(~crc, whole) << "offset " << offset << " split " << split;
    }
    // Many small uneven pieces.
    uint32_t crc = 0xFFFFFFFFu;
    // Piece sizes cycle 1, 2, … 13, 1 through piece % 13 + 1, and the last piece is clipped to
    // what remains of n.
    for (size_t pos = 0, piece = 1; pos < n; pos += piece, piece = piece % 13 + 1)
      crc = UpdateCrc32(crc, p + pos, static_cast<uint32_t>(std::min(piece, n - pos)));
    EXPECT_EQ(~crc, whole) << "offset " << offset;
  }
}

// Calling BuildCrc32Table again must leave later results unchanged.
TEST(Crc32Test, RebuildingTheTableIsHarmless) {
  const std::vector<unsigned char> data = RandomBytes(100, 3);
  const uint32_t before = Crc32Of(data.data(), 100);
  BuildCrc32Table();
  EXPECT_EQ(Crc32Of(data.data(), 100), before);
}

}  // namespace
