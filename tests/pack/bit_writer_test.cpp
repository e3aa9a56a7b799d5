/*
 * Checks that the bit writer packs fields of 0 to 32 bits with the most significant bit first,
 * counts the bits, aligns to a byte only when needed, and pads with zeros in Finish.
 */
#include "pack/bit_writer.h"

#include <gtest/gtest.h>

namespace {

TEST(BitWriterTest, PacksFieldsMostSignificantBitFirst) {
  BitWriter writer;
  writer.PutBits(1, 1);       // 1
  writer.PutBits(0, 2);       // 00
  writer.PutBits(0x1F, 5);    // 11111  -> 0x9F
  writer.PutBits(0xABC, 12);  // 1010 1011 1100
  writer.PutBits(0x3, 2);     // 11
  // 1 + 2 + 5 + 12 + 2 = 22 bits so far. The next 32 and 3 make 57, which Finish pads with 7 zero
  // bits to 8 bytes.
  EXPECT_EQ(writer.BitCount(), 22u);
  writer.PutBits(0xDEADBEEF, 32);
  writer.PutBits(0x5, 3);     // 101
  EXPECT_EQ(writer.BitCount(), 57u);
  std::vector<uint8_t> bytes = writer.Finish();
  // 10011111 10101011 110011 + DEADBEEF + 101, padded with zeros.
  const std::vector<uint8_t> expected = {0x9F, 0xAB, 0xCF, 0x7A, 0xB6, 0xFB, 0xBE, 0x80};
  EXPECT_EQ(bytes, expected);
}

TEST(BitWriterTest, AlignsOnlyWhenNeeded) {
  BitWriter writer;
  writer.AlignToByte();
  EXPECT_EQ(writer.BitCount(), 0u);
  writer.PutBits(1, 3);
  writer.AlignToByte();
  EXPECT_EQ(writer.BitCount(), 8u);
  writer.AlignToByte();
  EXPECT_EQ(writer.BitCount(), 8u);
  // Value 1 in three bits is 001 and alignment adds 00000, giving the single byte 0x20; the
  // zero-width write adds nothing.
  writer.PutBits(0, 0);
  EXPECT_EQ(writer.Finish(), std::vector<uint8_t>{0x20});
}

}  // namespace
