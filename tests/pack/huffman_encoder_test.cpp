/*
 * Checks the length-limited Huffman builder and canonical code assignment against independent
 * references. Small alphabets are compared with a brute-force search over every length vector.
 * Large ones are compared with the cost of the classic two-smallest merge. Kraft sums confirm that
 * each code is complete. A table-driven reference decoder reads back the bits HuffmanEncoder::Put
 * writes.
 */
#include "pack/huffman_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <queue>
#include <random>
#include <vector>

namespace {

uint64_t Cost(const std::vector<uint32_t>& freq, const std::vector<uint8_t>& lengths) {
  uint64_t cost = 0;
  // Unused symbols have length 0, so they add nothing to the weighted bit count.
  for (size_t i = 0; i < freq.size(); i++) cost += uint64_t(freq[i]) * lengths[i];
  return cost;
}

// Kraft sum scaled by 2^15.
uint32_t KraftSum(const std::vector<uint8_t>& lengths) {
  // Each length l adds 2^(15-l), so a complete code sums to exactly 0x8000; for example {1,2,2}
  // gives 0x4000+0x2000+0x2000.
  uint32_t sum = 0;
  for (uint8_t l : lengths)
    if (l) sum += 1u << (15 - l);
  return sum;
}

// Cost of an unrestricted Huffman code, by the classic two-smallest merge.
uint64_t HuffmanCost(const std::vector<uint32_t>& freq) {
  std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<uint64_t>> q;
  for (uint32_t f : freq)
    if (f) q.push(f);
  // With one used symbol, its code costs one bit per occurrence. With none, the loop below is
  // skipped and the cost is 0.
  if (q.size() == 1) return q.top();
  uint64_t cost = 0;
  while (q.size() > 1) {
    uint64_t a = q.top(); q.pop();
    uint64_t b = q.top(); q.pop();
    // Each merge deepens every leaf under it by one bit. For example {1,1,2} gives 2 then 4, a
    // total of 6, which matches lengths {2,2,1}.
    cost += a + b;
    q.push(a + b);
  }
  return cost;
}

// Cheapest cost over every length vector (1..maxLength for used symbols) that fits the code.
uint64_t BruteForceCost(const std::vector<uint32_t>& freq, int maxLength) {
  std::vector<uint8_t> lengths(freq.size(), 0);
  uint64_t best = UINT64_MAX;
  std::function<void(size_t)> walk = [&](size_t i) {
    if (i == freq.size()) {
      // Only vectors whose Kraft sum fits in 0x8000 have a prefix code.
      if (KraftSum(lengths) <= 0x8000) best = std::min(best, Cost(freq, lengths));
      return;
    }
    if (freq[i] == 0) return walk(i + 1);
    for (int l = 1; l <= maxLength; l++) {
      lengths[i] = uint8_t(l);
      walk(i + 1);
    }
    lengths[i] = 0;
  };
  walk(0);
  return best;
}

std::vector<uint8_t> Build(const std::vector<uint32_t>& freq, int maxLength) {
  std::vector<uint8_t> lengths(freq.size());
  BuildLengthLimitedLengths(freq.data(), int(freq.size()), maxLength, lengths.data());
  return lengths;
}

TEST(HuffmanEncoderTest, MatchesBruteForceOnSmallAlphabets) {
  std::mt19937 rng(7);
  for (int round = 0; round < 60; round++) {
    int n = 2 + round % 6;
    int maxLength = 2 + round % 4;
    // This keeps a code for n symbols possible. For example, round 4 gives n=6 and maxLength=2,
    // which is raised to 3.
    if ((1 << maxLength) < n) maxLength = 3;
    std::vector<uint32_t> freq(n);
    for (auto& f : freq) f = rng() % 4 == 0 ? 0 : 1 + rng() % (round % 3 == 0 ? 1000 : 20);
    // At least two used symbols are needed so that a complete code exists.
    if (std::count(freq.begin(), freq.end(), 0u) >= n - 1) freq[0] = freq[1] = 3;
    std::vector<uint8_t> lengths = Build(freq, maxLength);
    EXPECT_EQ(Cost(freq, lengths), BruteForceCost(freq, maxLength)) << "round " << round;
    EXPECT_EQ(KraftSum(lengths), 0x8000u) << "round " << round;
  }
}

TEST(HuffmanEncoderTest, LimitsSkewedAlphabetsTo15AndStaysComplete) {
  // Fibonacci frequencies would need lengths up to 29 without a limit.
  std::vector<uint32_t> freq(299, 0);
  uint32_t a = 1, b = 1;
  for (int i = 0; i < 30; i++) {
    // Fibonacci frequencies go on every seventh slot, with scattered zeros between them.
    freq[i * 7] = a;
    uint32_t c = a + b;
    a = b;
    b = c;
  }
  freq[298] = 1;
  std::vector<uint8_t> lengths = Build(freq, 15);
  EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), 15);
  EXPECT_EQ(KraftSum(lengths), 0x8000u);
  for (size_t i = 0; i < freq.size(); i++) EXPECT_EQ(freq[i] != 0, lengths[i] != 0) << i;
  // The limit costs something here, but never beats the unrestricted optimum.
  EXPECT_GT(Cost(freq, lengths), HuffmanCost(freq));
}

TEST(HuffmanEncoderTest, EqualsHuffmanWhenTheLimitIsNotBinding) {
  std::mt19937 rng(11);
  for (int round = 0; round < 20; round++) {
    std::vector<uint32_t> freq(299);
    // The frequencies lie within a factor of about 11 of each other, so a depth of 15 is never
    // reached.
    for (auto& f : freq) f = rng() % 3 == 0 ? 0 : 500 + rng() % 5000;  // depth stays below 15
    std::vector<uint8_t> lengths = Build(freq, 15);
    EXPECT_EQ(Cost(freq, lengths), HuffmanCost(freq));
    EXPECT_EQ(KraftSum(lengths), 0x8000u);
  }
}

TEST(HuffmanEncoderTest, DegenerateAlphabets) {
  EXPECT_EQ(Build({0, 0, 0}, 15), (std::vector<uint8_t>{0, 0, 0}));
  // A lone used symbol gets a one-bit code, leaving half the code space unused.
  EXPECT_EQ(Build({0, 9, 0}, 15), (std::vector<uint8_t>{0, 1, 0}));
  EXPECT_EQ(Build({4, 0, 4}, 15), (std::vector<uint8_t>{1, 0, 1}));
}

// Decodes one code the way the decoder's tables do: limits per length, left-justified.
int ReferenceDecode(const std::vector<uint8_t>& lengths, uint32_t window16, int* used) {
  int count[16] = {};
  for (uint8_t l : lengths) count[l]++;
  // Unused symbols are not counted, so they do not shift first[1].
  count[0] = 0;
  uint32_t limit[16] = {}, first[16] = {};
  uint32_t n = 0;
  for (int l = 1; l < 16; l++) {
    // n/2 is the next free code at length l. limit[l] is that code left-justified in 16 bits,
    // capped at 0xFFFF. For example {1,2,3,3} gives 0x8000, 0xC000 and 0xFFFF.
    n = 2 * (n + count[l]);
    limit[l] = std::min<uint32_t>(n << (15 - l), 0xFFFF);
    first[l] = first[l - 1] + count[l - 1];
  }
  std::vector<int> symbols, next(first, first + 16);
  symbols.assign(lengths.size(), 0);
  for (size_t s = 0; s < lengths.size(); s++)
    if (lengths[s]) symbols[next[lengths[s]]++] = int(s);
  // Codes are at most 15 bits, so bit 0 never belongs to a code. Clearing it keeps w below the
  // capped limit.
  uint32_t w = window16 & 0xFFFE;
  int l = 1;
  while (l < 15 && w >= limit[l]) l++;
  *used = l;
  // For lengths {1,2,3,3} and a window starting with 111: l stops at 3, first[3]=2, and
  // (w-0xC000)>>13 = 1, so i=3.
  uint32_t i = first[l] + ((w - limit[l - 1]) >> (16 - l));
  return i < lengths.size() ? symbols[i] : symbols[0];
}

TEST(HuffmanEncoderTest, CanonicalCodesDecodeThroughTheDecoderTables) {
  {
    std::vector<uint8_t> lengths = {1, 2, 3, 3};
    uint16_t codes[4];
    MakeCanonicalCodes(lengths.data(), 4, codes);
    // Shorter codes come first, and codes of equal length take consecutive values, most
    // significant bit first.
    EXPECT_EQ(codes[0], 0b0);
    EXPECT_EQ(codes[1], 0b10);
    EXPECT_EQ(codes[2], 0b110);
    EXPECT_EQ(codes[3], 0b111);
  }
  std::mt19937 rng(3);
  for (int round = 0; round < 30; round++) {
    std::vector<uint32_t> freq(60 + round * 8);
    for (auto& f : freq) f = rng() % 4 == 0 ? 0 : 1 + (rng() % 1000) * (rng() % 1000);
    HuffmanEncoder encoder;
    encoder.Build(freq.data(), int(freq.size()), 15);
    std::vector<uint8_t> lengths(encoder.Lengths(), encoder.Lengths() + freq.size());
    for (size_t s = 0; s < freq.size(); s++) {
      if (!lengths[s]) continue;
      BitWriter writer;
      encoder.Put(writer, int(s));
      // The padding guarantees two whole bytes even for a one-bit code.
      writer.PutBits(uint32_t(rng()), 16);  // whatever follows must not matter
      std::vector<uint8_t> bytes = writer.Finish();
      // The test expects the writer to put the first bit at the top of the first byte.
      uint32_t window = (uint32_t(bytes[0]) << 8 | bytes[1]);
      int used = 0;
      EXPECT_EQ(ReferenceDecode(lengths, window, &used), int(s));
      EXPECT_EQ(used, lengths[s]);
    }
  }
}

}  // namespace
