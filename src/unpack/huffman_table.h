// Canonical prefix-code tables built from code lengths, and symbol decoding from a BitReader.
// Any length set is accepted (over-subscribed, empty, single code); decoding never leaves the
// table and gives the same result as the plain limit-table search.
#pragma once

#include <cstdint>

#include "unpack/bit_reader.h"
#include "unpack/lz_tables.h"

struct HuffmanTable {
  // Codes up to this many bits are decoded with one lookup; longer ones search LimitTable.
  static constexpr int kQuickBits = 12;
  static constexpr int kMaxSymbols = kMainSymbols;

  uint32_t SymbolCount = 0;
  // Bits the short-code lookup of this table is indexed by (at most kQuickBits); only the
  // first 2^QuickBits entries of Quick are used, so that small alphabets keep their lookup
  // within a few cache lines.
  uint32_t QuickBits = kQuickBits;
  // Entry L: upper limit, left-justified to 16 bits, of codes of length L or less (max 0xFFFF).
  uint32_t LimitTable[16] = {};
  // Entry L: index in Symbols of the first symbol with a code of length L.
  uint32_t FirstIndex[16] = {};
  // Coded symbols ordered by length, then by value; 0 beyond the last one.
  uint16_t Symbols[kMaxSymbols] = {};
  // Indexed by the top QuickBits bits: (symbol << kQuickSymbolShift) | length, or 0 when the
  // code is longer. The length fills the low six bits, so a 64-bit shift by the entry itself
  // consumes the code (shift counts are taken modulo 64): no masking step in the decode chain.
  static constexpr int kQuickSymbolShift = 6;
  uint16_t Quick[1 << kQuickBits] = {};
};

// lengths: n code lengths (low 4 bits used), n at most HuffmanTable::kMaxSymbols.
// extraBits, when given, holds for each symbol from firstWithExtra on the number of extra bits
// that follow its code (at most 16; the symbols below have none); the short-code entries then
// count them in their length, so that one shift consumes a code and its extra bits.
// quickBits (1 to kQuickBits) sets the table's QuickBits.
void BuildHuffmanTable(HuffmanTable& table, const uint8_t* lengths, uint32_t n,
                       const uint8_t* extraBits = nullptr, uint32_t firstWithExtra = 0,
                       uint32_t quickBits = HuffmanTable::kQuickBits);

// The same for a code longer than the short-code lookup: searches LimitTable. Rare, and kept
// out of line so that the decoding loops stay small.
uint32_t DecodeLongCode(const HuffmanTable& table, uint32_t w, uint32_t* length);

// Decodes the code at the top of the 16-bit window w (the next 16 input bits); stores the code
// length in *length. Consuming the bits is the caller's job. For tables built without extra
// bits only (a short-code entry's length is taken as the code length).
inline uint32_t DecodeSymbolFromWindow(const HuffmanTable& table, uint32_t w, uint32_t* length) {
  uint32_t quick = table.Quick[w >> (16 - table.QuickBits)];
  if (quick != 0) {
    *length = quick & 15;
    return quick >> HuffmanTable::kQuickSymbolShift;
  }
  return DecodeLongCode(table, w, length);
}

// Decodes and consumes one code.
inline uint32_t DecodeSymbol(BitReader& reader, const HuffmanTable& table) {
  uint32_t length;
  uint32_t symbol = DecodeSymbolFromWindow(table, reader.PeekBits16(), &length);
  reader.SkipBits(static_cast<int>(length));
  return symbol;
}
