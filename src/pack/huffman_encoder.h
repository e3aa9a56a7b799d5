// Length-limited canonical prefix codes for the packer: optimal code lengths under a maximum
// length (package-merge), and the canonical codes the decoder's tables assign to them.
#pragma once

#include <cstdint>

#include "pack/bit_writer.h"

// Code lengths (0 = symbol unused) that minimise the sum of frequency x length with no length
// above maxLength. One used symbol gets length 1; none gives all zeros. n is at most 512 and
// 2^maxLength must be at least the number of used symbols.
void BuildLengthLimitedLengths(const uint32_t* frequencies, int n, int maxLength,
                               uint8_t* lengths);

// The canonical code of each symbol: ordered by length, then by symbol value; a shorter code
// is numerically below the prefix of every longer one. Unused symbols get 0.
void MakeCanonicalCodes(const uint8_t* lengths, int n, uint16_t* codes);

// One code table of the encoder: lengths and codes for up to kMaxSymbols symbols.
class HuffmanEncoder {
 public:
  static constexpr int kMaxSymbols = 299;

  // Optimal lengths (at most maxLength) for the frequencies, then their codes.
  void Build(const uint32_t* frequencies, int n, int maxLength);
  // Takes the lengths as given (each 0 to 15) and assigns their codes.
  void SetLengths(const uint8_t* lengths, int n);

  void Put(BitWriter& writer, int symbol) const { writer.PutBits(codes_[symbol], lengths_[symbol]); }
  int Length(int symbol) const { return lengths_[symbol]; }
  const uint8_t* Lengths() const { return lengths_; }
  int SymbolCount() const { return count_; }

 private:
  int count_ = 0;
  uint8_t lengths_[kMaxSymbols] = {};
  uint16_t codes_[kMaxSymbols] = {};
};
