// Code-table headers: the cheapest level-symbol sequence for a length set (plain or as changes),
// a level code built from it, and both written after the block's first two bits.
#include "pack/lz_table_header.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pack/huffman_encoder.h"

namespace {

// Code-length sequence of a table set, written with the level code.
struct LevelItem {
  // The symbol is a length change (0 to 15) or a repeat or zero-run code; extra is its argument,
  // written in extraBits bits after the symbol's code.
  uint8_t symbol;
  uint8_t extraBits;
  uint8_t extra;
};

struct LengthsEncoding {
  std::vector<LevelItem> items;
  HuffmanEncoder level;
  uint64_t bits = 0;  // header bits after the first two
};

// Bits of the 20 level lengths in their 4-bit form with zero runs.
uint64_t WriteLevelLengths(const uint8_t* lengths, BitWriter* writer) {
  // With a null writer only the bits are counted, which is how PlanLengths prices a candidate
  // level code.
  uint64_t bits = 0;
  for (int i = 0; i < kLevelSymbols;) {
    int l = lengths[i];
    if (l == 0) {
      int run = 0;
      while (i + run < kLevelSymbols && lengths[i + run] == 0 && run < 17) run++;
      // A run of 3 to 17 zeros goes as the escape value plus run-2 (1 to 15) in 4 bits, 8 bits in
      // all. For example, lengths 0,0,0,0,5 cost 8 + 4 = 12 bits. Shorter zero runs go one nibble
      // each.
      if (run >= 3) {
        if (writer) {
          writer->PutBits(kLevelLengthEscape, 4);
          writer->PutBits(static_cast<uint32_t>(run - 2), 4);
        }
        bits += 8;
        i += run;
        continue;
      }
    }
    if (writer) writer->PutBits(static_cast<uint32_t>(l), 4);
    bits += 4;
    // A real length equal to the escape value is followed by a 0 nibble, which a zero run never
    // produces since its count is at least 1.
    if (l == kLevelLengthEscape) {
      if (writer) writer->PutBits(0, 4);
      bits += 4;
    }
    i++;
  }
  return bits;
}

// The cheapest level-symbol sequence for the lengths under the given symbol costs.
void ChooseLevelItems(const uint8_t* lengths, const uint8_t* previous, const uint32_t* cost,
                      std::vector<LevelItem>* items) {
  // This is a shortest path over the lengths: best[i] is the cheapest cost of coding the first i
  // lengths, and from and how record the last step taken to reach it.
  constexpr int n = kTableLengthsTotal;
  uint32_t best[n + 1];
  int from[n + 1];
  LevelItem how[n + 1];
  std::fill(best, best + n + 1, UINT32_MAX);
  best[0] = 0;
  for (int i = 0; i < n; i++) {
    if (best[i] == UINT32_MAX) continue;
    auto relax = [&](int to, uint32_t c, LevelItem item) {
      if (best[i] + c < best[to]) {
        best[to] = best[i] + c;
        from[to] = i;
        how[to] = item;
      }
    };
    // The change is taken modulo 16, so going from 5 to 3 gives 14. With previous all zero it is
    // the length itself.
    uint8_t v = static_cast<uint8_t>((lengths[i] - previous[i]) & 15);
    relax(i + 1, cost[v], {v, 0, 0});
    // Repeats of the preceding length need a preceding length. Runs of 3 to 10 take 3 extra bits
    // (k-3), and runs of 11 to 138 take 7 bits (k-11, at most 127).
    if (i > 0) {
      int run = 0;
      while (i + run < n && run < 138 && lengths[i + run] == lengths[i - 1]) run++;
      for (int k = 3; k <= run; k++) {
        if (k <= 10)
          relax(i + k, cost[kLevelRepeatShort] + 3, {kLevelRepeatShort, 3, uint8_t(k - 3)});
        else
          relax(i + k, cost[kLevelRepeatLong] + 7, {kLevelRepeatLong, 7, uint8_t(k - 11)});
      }
    }
    // Zero runs, unlike repeats, may start at the first length.
    int zeros = 0;
    while (i + zeros < n && zeros < 138 && lengths[i + zeros] == 0) zeros++;
    for (int k = 3; k <= zeros; k++) {
      if (k <= 10)
        relax(i + k, cost[kLevelZerosShort] + 3, {kLevelZerosShort, 3, uint8_t(k - 3)});
      else
        relax(i + k, cost[kLevelZerosLong] + 7, {kLevelZerosLong, 7, uint8_t(k - 11)});
    }
  }
  items->clear();
  // The items are collected backwards from n along from, then reversed into stream order.
  for (int i = n; i > 0; i = from[i]) items->push_back(how[i]);
  std::reverse(items->begin(), items->end());
}

// Plans the coding of a table set, plain (previous all zero) or as changes to previous.
void PlanLengths(const uint8_t* lengths, const uint8_t* previous, LengthsEncoding* plan) {
  uint32_t cost[kLevelSymbols];
  // The first pass prices every symbol at 5 bits. Each later pass uses the code just built,
  // pricing unused symbols at 12 bits so they stay unlikely.
  std::fill(cost, cost + kLevelSymbols, 5u);
  std::vector<LevelItem> items;
  plan->bits = UINT64_MAX;
  for (int pass = 0; pass < 3; pass++) {
    ChooseLevelItems(lengths, previous, cost, &items);
    uint32_t freq[kLevelSymbols] = {};
    for (const LevelItem& item : items) freq[item.symbol]++;
    HuffmanEncoder level;
    level.Build(freq, kLevelSymbols, kMaxCodeLength);
    uint64_t bits = WriteLevelLengths(level.Lengths(), nullptr);
    // The total counts the level-length header as well as the items and their extra bits, so a
    // smaller item count can lose to a costlier level code.
    for (const LevelItem& item : items) bits += uint64_t(level.Length(item.symbol)) + item.extraBits;
    if (bits < plan->bits) {
      plan->bits = bits;
      plan->items = items;
      plan->level = level;
    }
    for (int s = 0; s < kLevelSymbols; s++) cost[s] = level.Length(s) ? level.Length(s) : 12u;
  }
}

const uint8_t kZeros[kTableLengthsTotal] = {};

}  // namespace

void LzTableHeader::Reset() {
  std::fill(previous_, previous_ + kTableLengthsTotal, uint8_t(0));
}

bool LzTableHeader::Write(const uint8_t* lengths, LzTableMode mode, BitWriter* writer) {
  LengthsEncoding fresh, delta;
  // Auto plans both codings, while Fresh and Delta each plan only their own.
  if (mode != LzTableMode::Delta) PlanLengths(lengths, kZeros, &fresh);
  if (mode != LzTableMode::Fresh) PlanLengths(lengths, previous_, &delta);
  bool useDelta = mode == LzTableMode::Delta || (mode == LzTableMode::Auto && delta.bits < fresh.bits);
  const LengthsEncoding& plan = useDelta ? delta : fresh;
  writer->AlignToByte();
  writer->PutBits(0, 1);  // an LZ block
  writer->PutBits(useDelta ? 1 : 0, 1);
  WriteLevelLengths(plan.level.Lengths(), writer);
  for (const LevelItem& item : plan.items) {
    plan.level.Put(*writer, item.symbol);
    writer->PutBits(item.extra, item.extraBits);
  }
  // The lengths become the previous set that the next Delta header changes.
  std::memcpy(previous_, lengths, kTableLengthsTotal);
  return useDelta;
}

uint64_t LzTableHeader::EstimatePlainBits(const uint8_t* lengths) {
  static const uint32_t kTypicalCost[kLevelSymbols] = {3, 5, 5, 5, 4, 4, 4, 3, 3, 3, 4, 5,
                                                       6, 6, 7, 7, 6, 8, 4, 4};
  std::vector<LevelItem> items;
  ChooseLevelItems(lengths, kZeros, kTypicalCost, &items);
  // The two mode bits plus 20 level lengths at 4 bits each, with no zero runs assumed.
  uint64_t header = 2 + kLevelSymbols * 4;
  for (const LevelItem& item : items) header += kTypicalCost[item.symbol] + item.extraBits;
  return header;
}
