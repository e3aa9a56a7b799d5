// Constant tables and sizes of the LZ method (29/36), shared by the decoder and the packer's
// encoder so that both sides use one definition.
#pragma once

#include <cstdint>

// Sliding window: 4 MiB; every window position is taken modulo its size.
constexpr uint32_t kWindowSize = 0x400000;
constexpr uint32_t kWindowMask = kWindowSize - 1;

// Code lengths are 0 to 15; 0 means "no code".
constexpr int kMaxCodeLength = 15;

// Alphabet sizes of the five code tables.
constexpr int kMainSymbols = 299;
constexpr int kDistanceSymbols = 60;
constexpr int kLowDistanceSymbols = 17;
constexpr int kRepeatLengthSymbols = 28;
constexpr int kLevelSymbols = 20;
// The code lengths of one table set are sent in this order, 404 in all.
constexpr int kTableLengthsTotal =
    kMainSymbols + kDistanceSymbols + kLowDistanceSymbols + kRepeatLengthSymbols;
constexpr int kMainLengthsStart = 0;
constexpr int kDistanceLengthsStart = kMainLengthsStart + kMainSymbols;
constexpr int kLowDistanceLengthsStart = kDistanceLengthsStart + kDistanceSymbols;
constexpr int kRepeatLengthLengthsStart = kLowDistanceLengthsStart + kLowDistanceSymbols;

// Level-table symbols: 0-15 a length (or delta to the previous set), 16/17 repeat the
// previous length (3 bits + 3, 7 bits + 11 times), 18/19 zeros (3 bits + 3, 7 bits + 11).
constexpr int kLevelRepeatShort = 16;
constexpr int kLevelRepeatLong = 17;
constexpr int kLevelZerosShort = 18;
constexpr int kLevelZerosLong = 19;
// In the 4-bit level lengths, 15 is followed by a 4-bit count z: z = 0 is the length 15,
// otherwise z + 2 zero lengths.
constexpr int kLevelLengthEscape = 15;

// Main-table symbols.
constexpr int kSymbolEndOfBlock = 256;
constexpr int kSymbolFilter = 257;
constexpr int kSymbolRepeatLast = 258;
constexpr int kSymbolRecentDistance = 259;  // 259..262: RecentDistances[symbol - 259]
constexpr int kSymbolShortMatch = 263;      // 263..270: length 2, short distance slot
constexpr int kSymbolLongMatch = 271;       // 271..298: length slot symbol - 271
constexpr int kRecentDistanceCount = 4;
constexpr int kShortDistanceSlots = 8;

// Long matches get one more byte of length from this distance on, and another from the next.
constexpr uint32_t kLongerMatchDistance1 = 0x2000;
constexpr uint32_t kLongerMatchDistance2 = 0x40000;
// Long matches add 3 to LengthBase + extra; recent-distance matches add 2; short ones are 2.
constexpr uint32_t kLongMatchMinLength = 3;
constexpr uint32_t kRecentMatchMinLength = 2;
constexpr uint32_t kShortMatchLength = 2;
// Longest match an LZ block can express (224 + 31 + 3 + 2) and one of a PPM block.
constexpr uint32_t kMaxLzMatchLength = 260;
constexpr uint32_t kMaxPpmMatchLength = 287;

// Distance slots above this index send their low 4 bits through LowDistanceTable.
constexpr int kLowDistanceSlotMin = 10;
constexpr int kLowDistanceBits = 4;
// LowDistanceTable symbol 16: reuse the last low bits for this and the next 15 distances.
constexpr int kLowDistanceRepeat = 16;
constexpr int kLowDistanceRepeatCount = 15;

inline constexpr uint8_t LengthBase[kRepeatLengthSymbols] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12,  14,  16,  20,
    24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
inline constexpr uint8_t LengthExtraBits[kRepeatLengthSymbols] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

inline constexpr uint8_t ShortDistanceBase[kShortDistanceSlots] = {0,  4,  8,   16,
                                                                  32, 64, 128, 192};
inline constexpr uint8_t ShortDistanceExtraBits[kShortDistanceSlots] = {2, 2, 3, 4, 5, 6, 6, 6};

// Number of distance slots per extra-bit count 0..18.
inline constexpr uint8_t kDistanceSlotsPerBitCount[19] = {4, 2, 2, 2, 2, 2, 2, 2,  2, 2,
                                                          2, 2, 2, 2, 2, 2, 14, 0, 12};

struct DistanceSlotTables {
  uint32_t base[kDistanceSymbols];
  uint8_t extraBits[kDistanceSymbols];
};

constexpr DistanceSlotTables MakeDistanceSlotTables() {
  DistanceSlotTables t{};
  uint32_t base = 0;
  int slot = 0;
  for (int bits = 0; bits < 19; bits++) {
    for (int i = 0; i < kDistanceSlotsPerBitCount[bits]; i++) {
      t.base[slot] = base;
      t.extraBits[slot] = static_cast<uint8_t>(bits);
      slot++;
      base += 1u << bits;
    }
  }
  return t;
}

inline constexpr DistanceSlotTables kDistanceSlots = MakeDistanceSlotTables();
// Slot d covers distances DistanceBase[d] + 1 .. DistanceBase[d] + 2^DistanceExtraBits[d].
inline constexpr const uint32_t (&DistanceBase)[kDistanceSymbols] = kDistanceSlots.base;
inline constexpr const uint8_t (&DistanceExtraBits)[kDistanceSymbols] = kDistanceSlots.extraBits;

static_assert(kTableLengthsTotal == 404, "table set size");
static_assert(kDistanceSlots.base[59] + (1u << kDistanceSlots.extraBits[59]) == kWindowSize,
              "the last distance slot ends at the window size");
static_assert(kDistanceSlots.base[32] == 0x10000 && kDistanceSlots.extraBits[32] == 15,
              "distance slot 32");
static_assert(kDistanceSlots.base[48] == 0x100000 && kDistanceSlots.extraBits[48] == 18,
              "distance slot 48");
static_assert(LengthBase[27] + (1u << LengthExtraBits[27]) - 1 + kLongMatchMinLength + 2 ==
                  kMaxLzMatchLength,
              "longest LZ match");
