/*
 * Checks the bit reader on hand-worked bytes and on bytes written by BitWriter: fields are read
 * most significant bit first, ReadPos and BitPos advance together, AlignToByte drops only a partly
 * read byte, and ReadVarNumber decodes each of its length forms and consumes exactly their bits.
 */
#include "unpack/bit_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pack/bit_writer.h"

namespace {

// The bytes must fit in Buffer; after Rewind reading starts at its first byte.
void Load(BitReader& reader, const std::vector<uint8_t>& bytes) {
  std::memcpy(reader.Buffer, bytes.data(), bytes.size());
  reader.Rewind();
}

TEST(BitReaderTest, PeekSkipAndFieldsReadMostSignificantBitFirst) {
  BitReader reader;
  Load(reader, {0xA5, 0x3C, 0xF0, 0x0F});
  EXPECT_EQ(reader.PeekBits16(), 0xA53Cu);
  reader.SkipBits(3);
  EXPECT_EQ(reader.PeekBits16(), 0x29E7u);  // 1010 0101 0011 1100 1111 << 3
  EXPECT_EQ(reader.ReadBits(5), 0x05u);     // 0 0101
  EXPECT_EQ(reader.ReadPos, 1);
  EXPECT_EQ(reader.BitPos, 0);
  EXPECT_EQ(reader.ReadBits(0), 0u);
  reader.AlignToByte();  // already aligned: nothing consumed
  EXPECT_EQ(reader.ReadPos, 1);
  // The twelve bits are 0x3C and the top half of 0xF0, which leaves BitPos at 4, so this
  // AlignToByte skips the rest of byte 2.
  EXPECT_EQ(reader.ReadBits(12), 0x3CFu);
  reader.AlignToByte();
  EXPECT_EQ(reader.ReadPos, 3);
  EXPECT_EQ(reader.BitPos, 0);
  EXPECT_EQ(reader.ReadBits(16), 0x0F00u);
}

TEST(BitReaderTest, PeekAtTheBufferEndReadsTheSpareBytes) {
  BitReader reader;
  reader.Buffer[BitReader::kBufferSize - 1] = 0xFF;
  reader.ReadPos = BitReader::kBufferSize - 1;
  reader.BitPos = 4;
  // 0xF000 is the last byte's low four bits followed by twelve zero bits read past the end of the
  // buffer.
  EXPECT_EQ(reader.PeekBits16(), 0xF000u);
}

TEST(BitReaderTest, ReadVarNumberForms) {
  struct Case {
    uint32_t value;  // bit pattern, left-aligned in `bits` bits
    int bits;
    uint32_t expected;
    int consumed;
  };
  // The first two bits pick the form: 00 takes four more bits; 01 takes eight, unless their top
  // four are zero, when the next eight fill the low byte of 0xFFFFFF00 (01 0000 11111110 gives
  // 0xFFFFFFFE in 14 bits); 10 takes sixteen.
  const Case cases[] = {
      {0b000111, 6, 7, 6},
      {0b001111, 6, 15, 6},
      {(0b010000u << 8) | 0xFE, 14, 0xFFFFFFFE, 14},
      {(0b010000u << 8) | 0x00, 14, 0xFFFFFF00, 14},
      {(0b01u << 8) | 0x10, 10, 0x10, 10},
      {(0b01u << 8) | 0xFF, 10, 0xFF, 10},
      {(0b10u << 16) | 0xBEEF, 18, 0xBEEF, 18},
  };
  for (const Case& c : cases) {
    if (c.bits == 0) continue;
    BitWriter writer;
    writer.PutBits(c.value, c.bits);
    writer.PutBits(0x2AAAAAAA, 30);  // trailing bits must not matter
    BitReader reader;
    Load(reader, writer.Finish());
    EXPECT_EQ(ReadVarNumber(reader), c.expected) << c.value;
    EXPECT_EQ(reader.ReadPos * 8 + reader.BitPos, c.consumed) << c.value;
  }
  BitWriter writer;
  writer.PutBits(0b11, 2);
  writer.PutBits(0x1234, 16);
  writer.PutBits(0xABCD, 16);
  BitReader reader;
  Load(reader, writer.Finish());
  // Form 11 takes 32 more bits, high half first, so 2 + 32 = 34 bits are consumed.
  EXPECT_EQ(ReadVarNumber(reader), 0x1234ABCDu);
  EXPECT_EQ(reader.ReadPos * 8 + reader.BitPos, 34);
}

}  // namespace
