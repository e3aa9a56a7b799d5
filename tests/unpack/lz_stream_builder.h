// Test fixture: writes LZ bit streams symbol by symbol (block headers, literals, every match
// kind, block and file ends), so decoder tests can say exactly which path a stream takes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pack/bit_writer.h"
#include "pack/huffman_encoder.h"
#include "unpack/lz_decoder.h"
#include "unpack/lz_tables.h"

class LzStreamBuilder {
 public:
  // A table set in which every symbol has a code: main 9 bits, distance 6, low distance 5,
  // repeat length 5.
  static std::vector<uint8_t> FullLengths() {
    std::vector<uint8_t> lengths(kTableLengthsTotal);
    for (int i = 0; i < kTableLengthsTotal; i++) {
      lengths[i] = i < kDistanceLengthsStart ? 9 : i < kLowDistanceLengthsStart ? 6 : 5;
    }
    return lengths;
  }

  LzStreamBuilder() {
    std::memset(previous_, 0, sizeof(previous_));
    SetLevelLengths(std::vector<uint8_t>(kLevelSymbols, 5));
  }

  // Level-table lengths used by the following headers (20 entries).
  void SetLevelLengths(const std::vector<uint8_t>& lengths) {
    levelLengths_ = lengths;
    MakeCanonicalCodes(levelLengths_.data(), kLevelSymbols, levelCodes_);
  }

  // A block header at the next byte boundary. delta sends each length as a change to the
  // previous set; runs uses the repeat (16/17) and zero-run (18/19) codes where they fit.
  void BlockHeader(const std::vector<uint8_t>& lengths, bool delta = false, bool runs = false) {
    writer_.AlignToByte();
    writer_.PutBits(0, 1);
    writer_.PutBits(delta ? 1 : 0, 1);
    WriteLevelLengths();
    int i = 0;
    while (i < kTableLengthsTotal) {
      uint8_t base = delta ? previous_[i] : 0;
      if (runs && !delta) {
        int run = 1;
        while (i + run < kTableLengthsTotal && lengths[i + run] == lengths[i]) run++;
        if (lengths[i] == 0 && run >= 11) {
          int n = run > 138 ? 138 : run;
          Level(19);
          writer_.PutBits(n - 11, 7);
          i += n;
          continue;
        }
        if (lengths[i] == 0 && run >= 3) {
          int n = run > 10 ? 10 : run;
          Level(18);
          writer_.PutBits(n - 3, 3);
          i += n;
          continue;
        }
        if (i > 0 && lengths[i] == lengths[i - 1] && run >= 3) {
          if (run >= 11) {
            int n = run > 138 ? 138 : run;
            Level(17);
            writer_.PutBits(n - 11, 7);
            i += n;
          } else {
            Level(16);
            writer_.PutBits(run - 3, 3);
            i += run;
          }
          continue;
        }
      }
      Level((lengths[i] - base) & 15);
      i++;
    }
    std::memcpy(previous_, lengths.data(), kTableLengthsTotal);
    SetTables(lengths);
  }

  // Codes for the symbols without a header (tables kept from the previous solid file).
  void SetTables(const std::vector<uint8_t>& lengths) {
    std::memcpy(previous_, lengths.data(), kTableLengthsTotal);
    MakeCanonicalCodes(&lengths[kMainLengthsStart], kMainSymbols, mainCodes_);
    MakeCanonicalCodes(&lengths[kDistanceLengthsStart], kDistanceSymbols, distanceCodes_);
    MakeCanonicalCodes(&lengths[kLowDistanceLengthsStart], kLowDistanceSymbols, lowCodes_);
    MakeCanonicalCodes(&lengths[kRepeatLengthLengthsStart], kRepeatLengthSymbols, repeatCodes_);
    std::memcpy(tableLengths_, lengths.data(), kTableLengthsTotal);
  }

  void Main(int symbol) { Put(mainCodes_[symbol], tableLengths_[kMainLengthsStart + symbol]); }
  void Distance(int slot) {
    Put(distanceCodes_[slot], tableLengths_[kDistanceLengthsStart + slot]);
  }
  void Low(int symbol) { Put(lowCodes_[symbol], tableLengths_[kLowDistanceLengthsStart + symbol]); }
  void RepeatLength(int slot) {
    Put(repeatCodes_[slot], tableLengths_[kRepeatLengthLengthsStart + slot]);
  }
  void Bits(uint32_t value, int count) { writer_.PutBits(value, count); }

  void Literal(uint8_t byte) { Main(byte); }
  void Literals(const char* text) {
    while (*text) Literal(static_cast<uint8_t>(*text++));
  }

  // Long match (symbols 271..298) as the decoder will copy it: the length given is the final
  // one, after the additions for distances of 0x2000 and 0x40000 and more. lowRepeat: the low
  // bits are covered by a repeat in force (write none).
  void LongMatch(uint32_t length, uint32_t distance, bool lowRepeat = false) {
    if (distance >= kLongerMatchDistance1) length--;
    if (distance >= kLongerMatchDistance2) length--;
    int k = LengthSlot(length - kLongMatchMinLength);
    Main(kSymbolLongMatch + k);
    Bits(length - kLongMatchMinLength - LengthBase[k], LengthExtraBits[k]);
    int d = 0;
    while (d + 1 < kDistanceSymbols && DistanceBase[d + 1] + 1 <= distance) d++;
    Distance(d);
    uint32_t extra = distance - DistanceBase[d] - 1;
    int b = DistanceExtraBits[d];
    if (b == 0) return;
    if (d >= kLowDistanceSlotMin) {
      if (b > kLowDistanceBits) Bits(extra >> 4, b - kLowDistanceBits);
      if (!lowRepeat) Low(extra & 15);
    } else {
      Bits(extra, b);
    }
  }
  // Long match whose low 4 bits come from a low-distance repeat code (16).
  void LongMatchLowRepeat(uint32_t length, uint32_t distance) {
    LongMatch(length, distance, true);
    // LongMatch wrote no low code; the repeat code goes where it would have been.
    Low(kLowDistanceRepeat);
  }
  // Match of length 2 at distance 1..256 (symbols 263..270).
  void ShortMatch(uint32_t distance) {
    int k = kShortDistanceSlots - 1;
    while (ShortDistanceBase[k] + 1 > distance) k--;
    Main(kSymbolShortMatch + k);
    Bits(distance - 1 - ShortDistanceBase[k], ShortDistanceExtraBits[k]);
  }
  // Match at RecentDistances[index] (symbols 259..262), length 2 and up.
  void RecentMatch(int index, uint32_t length) {
    Main(kSymbolRecentDistance + index);
    int r = LengthSlot(length - kRecentMatchMinLength);
    RepeatLength(r);
    Bits(length - kRecentMatchMinLength - LengthBase[r], LengthExtraBits[r]);
  }
  void RepeatLast() { Main(kSymbolRepeatLast); }
  // End of block followed by a new block header (which the caller writes next).
  void NextBlock() {
    Main(kSymbolEndOfBlock);
    Bits(1, 1);
  }
  // End of the file; keepTables lets the next solid file go on without a header.
  void EndOfFile(bool keepTables) {
    Main(kSymbolEndOfBlock);
    Bits(keepTables ? 0 : 1, 2);
  }

  std::vector<uint8_t> Finish() { return writer_.Finish(); }
  BitWriter& Writer() { return writer_; }

 private:
  static int LengthSlot(uint32_t value) {
    int k = kRepeatLengthSymbols - 1;
    while (LengthBase[k] > value) k--;
    return k;
  }
  void Put(uint32_t code, int length) {
    if (length == 0) std::abort();  // the fixture used a symbol that has no code
    writer_.PutBits(code, length);
  }
  void Level(int symbol) { writer_.PutBits(levelCodes_[symbol], levelLengths_[symbol]); }
  void WriteLevelLengths() {
    int i = 0;
    while (i < kLevelSymbols) {
      if (levelLengths_[i] == 0) {
        int run = 0;
        while (i + run < kLevelSymbols && levelLengths_[i + run] == 0 && run < 17) run++;
        if (run >= 3) {
          writer_.PutBits(15, 4);
          writer_.PutBits(run - 2, 4);
          i += run;
          continue;
        }
      }
      writer_.PutBits(levelLengths_[i], 4);
      if (levelLengths_[i] == 15) writer_.PutBits(0, 4);
      i++;
    }
  }

  BitWriter writer_;
  std::vector<uint8_t> levelLengths_;
  uint16_t levelCodes_[kLevelSymbols];
  uint8_t previous_[kTableLengthsTotal];
  uint8_t tableLengths_[kTableLengthsTotal] = {};
  uint16_t mainCodes_[kMainSymbols] = {};
  uint16_t distanceCodes_[kDistanceSymbols] = {};
  uint16_t lowCodes_[kLowDistanceSymbols] = {};
  uint16_t repeatCodes_[kRepeatLengthSymbols] = {};
};

// A context model that passes input bytes through, so PPM streams can be written by hand.
class PassThroughModel : public PpmSource {
 public:
  explicit PassThroughModel(LzDecoder& decoder) : decoder_(decoder) {}
  bool StartBlock(LzDecoder& decoder, int32_t* escape) override {
    uint32_t flags = decoder.ReadInputByte();
    if (flags & 0x40) *escape = int32_t(decoder.ReadInputByte());
    return true;
  }
  int32_t NextPpmByte() override {
    if (decoder_.InputUsedUp()) return -1;
    return int32_t(decoder_.ReadInputByte());
  }

 private:
  LzDecoder& decoder_;
};
