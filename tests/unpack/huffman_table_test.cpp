#include "unpack/huffman_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// Places the 16-bit window w at the start of the reader, followed by zero bytes.
void LoadWindow(BitReader& reader, uint32_t w) {
  std::memset(reader.Buffer, 0, 8);
  reader.Buffer[0] = uint8_t(w >> 8);
  reader.Buffer[1] = uint8_t(w);
  reader.Rewind();
}

// The plain linear search over the limit table.
uint32_t ReferenceDecode(const HuffmanTable& t, uint32_t w, uint32_t* consumed) {
  w &= 0xFFFE;
  uint32_t len = 15;
  for (uint32_t l = 1; l <= 14; l++) {
    if (w < t.LimitTable[l]) {
      len = l;
      break;
    }
  }
  *consumed = len;
  uint32_t i = t.FirstIndex[len] + ((w - t.LimitTable[len - 1]) >> (16 - len));
  if (i >= t.SymbolCount) i = 0;
  return t.Symbols[i];
}

TEST(HuffmanTableTest, CompleteCodeGivesCanonicalCodes) {
  HuffmanTable table;
  const uint8_t lengths[] = {1, 2, 3, 3};
  BuildHuffmanTable(table, lengths, 4);
  EXPECT_EQ(table.LimitTable[0], 0u);
  EXPECT_EQ(table.LimitTable[1], 0x8000u);
  EXPECT_EQ(table.LimitTable[2], 0xC000u);
  for (int l = 3; l <= 15; l++) EXPECT_EQ(table.LimitTable[l], 0xFFFFu) << l;

  // Codes 0, 10, 110, 111.
  const struct {
    uint32_t window;
    uint32_t symbol;
    int bits;
  } cases[] = {{0x0000, 0, 1}, {0x7FFF, 0, 1}, {0x8000, 1, 2}, {0xBFFF, 1, 2},
               {0xC000, 2, 3}, {0xDFFF, 2, 3}, {0xE000, 3, 3}, {0xFFFF, 3, 3}};
  BitReader reader;
  for (const auto& c : cases) {
    LoadWindow(reader, c.window);
    EXPECT_EQ(DecodeSymbol(reader, table), c.symbol) << std::hex << c.window;
    EXPECT_EQ(reader.ReadPos * 8 + reader.BitPos, c.bits) << std::hex << c.window;
  }
}

TEST(HuffmanTableTest, LengthsUseOnlyTheirLowFourBits) {
  HuffmanTable plain;
  HuffmanTable high;
  const uint8_t lengths[] = {1, 2, 3, 3};
  const uint8_t withHighBits[] = {0x11, 0xF2, 0x33, 0x43};
  BuildHuffmanTable(plain, lengths, 4);
  BuildHuffmanTable(high, withHighBits, 4);
  EXPECT_EQ(std::memcmp(plain.LimitTable, high.LimitTable, sizeof(plain.LimitTable)), 0);
  EXPECT_EQ(std::memcmp(plain.Symbols, high.Symbols, sizeof(plain.Symbols)), 0);
}

TEST(HuffmanTableTest, AllLengthsZeroConsumeFifteenBitsAndGiveSymbolZero) {
  HuffmanTable table;
  uint8_t lengths[kMainSymbols] = {};
  BuildHuffmanTable(table, lengths, kMainSymbols);
  BitReader reader;
  for (uint32_t w : {0x0000u, 0x1234u, 0xFFFFu}) {
    LoadWindow(reader, w);
    EXPECT_EQ(DecodeSymbol(reader, table), 0u);
    EXPECT_EQ(reader.ReadPos * 8 + reader.BitPos, 15);
  }
}

TEST(HuffmanTableTest, SingleCodeOfLengthOne) {
  HuffmanTable table;
  const uint8_t lengths[8] = {0, 0, 0, 0, 0, 1, 0, 0};
  BuildHuffmanTable(table, lengths, 8);
  BitReader reader;
  LoadWindow(reader, 0x0000);
  EXPECT_EQ(DecodeSymbol(reader, table), 5u);
  EXPECT_EQ(reader.ReadPos * 8 + reader.BitPos, 1);
  // A leading 1 is no code: 15 bits are consumed and i = 1 + ((w - 0x8000) >> 1). Below 8,
  // i picks an unused entry (0); from 8 on it is out of range and falls back to entry 0 (5).
  const struct {
    uint32_t window;
    uint32_t symbol;
  } cases[] = {{0x8000, 0}, {0x8001, 0}, {0x800C, 0}, {0x800D, 0}, {0x800E, 5}, {0xFFFF, 5}};
  for (const auto& c : cases) {
    LoadWindow(reader, c.window);
    EXPECT_EQ(DecodeSymbol(reader, table), c.symbol) << std::hex << c.window;
    EXPECT_EQ(reader.ReadPos * 8 + reader.BitPos, 15);
  }
}

// Random length sets, many of them over-subscribed or incomplete, with long codes beyond the
// lookup, and lookups of every width: the lookup path must agree with the plain search for
// every 16-bit window.
TEST(HuffmanTableTest, LookupAgreesWithLimitSearchOnAnyLengthSet) {
  std::mt19937 random(12345);
  HuffmanTable table;
  BitReader reader;
  for (int round = 0; round < 300; round++) {
    uint32_t n = 1 + random() % kMainSymbols;
    uint8_t lengths[kMainSymbols];
    int shape = round % 4;
    for (uint32_t s = 0; s < n; s++) {
      switch (shape) {
        case 0: lengths[s] = uint8_t(random() % 16); break;              // anything
        case 1: lengths[s] = uint8_t(random() % 4 == 0 ? 0 : 15); break;  // long codes only
        case 2: lengths[s] = uint8_t(random() % 3 == 0 ? 9 + random() % 7 : 0); break;
        default: lengths[s] = uint8_t(random() % 8 == 0 ? 1 + random() % 4 : 0); break;
      }
    }
    const uint32_t quickBits = 1 + uint32_t(round) % HuffmanTable::kQuickBits;
    BuildHuffmanTable(table, lengths, n, nullptr, 0, quickBits);
    for (uint32_t w = 0; w < 0x10000; w += 1 + random() % 7) {
      uint32_t expectedBits;
      uint32_t expected = ReferenceDecode(table, w, &expectedBits);
      uint32_t bits;
      ASSERT_EQ(DecodeSymbolFromWindow(table, w, &bits), expected)
          << round << " " << w << " width " << quickBits;
      ASSERT_EQ(bits, expectedBits) << round << " " << w;
      ASSERT_LT(expected, n);
    }
  }
  // One full sweep through DecodeSymbol.
  uint8_t lengths[20] = {2, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  BuildHuffmanTable(table, lengths, 20);
  for (uint32_t w = 0; w < 0x10000; w++) {
    uint32_t expectedBits;
    uint32_t expected = ReferenceDecode(table, w, &expectedBits);
    LoadWindow(reader, w);
    ASSERT_EQ(DecodeSymbol(reader, table), expected) << w;
    ASSERT_EQ(uint32_t(reader.ReadPos * 8 + reader.BitPos), expectedBits) << w;
  }
}

}  // namespace
