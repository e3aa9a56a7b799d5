// LZ encoder: symbol coding with the decoder's state mirrored, code-table headers (plain or as
// changes to the previous set), block splitting by statistics, and the parsers of the levels.
#include "pack/lz_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Length slot of value v (0 to 255) in LengthBase/LengthExtraBits.
struct LengthSlots {
  uint8_t slot[256];
};
constexpr LengthSlots MakeLengthSlots() {
  LengthSlots t{};
  int k = 0;
  for (int v = 0; v < 256; v++) {
    while (v >= LengthBase[k] + (1 << LengthExtraBits[k])) k++;
    t.slot[v] = static_cast<uint8_t>(k);
  }
  return t;
}
constexpr LengthSlots kLengthSlots = MakeLengthSlots();

int HighBit(uint32_t v) { return 31 - __builtin_clz(v | 1); }

// Slots 4 to 33 come in pairs per bit count, then 14 slots of 16 bits and 12 of 18 bits.
int DistanceSlot(uint32_t distance) {
  const uint32_t v = distance - 1;
  if (v < 4) return static_cast<int>(v);
  if (v < 0x20000) {
    int h = HighBit(v);
    return 2 * h + static_cast<int>((v >> (h - 1)) & 1);
  }
  if (v < 0x100000) return 34 + static_cast<int>((v - 0x20000) >> 16);
  return 48 + static_cast<int>((v - 0x100000) >> 18);
}

int ShortDistanceSlot(uint32_t distance) {
  const uint32_t v = distance - 1;
  int k = kShortDistanceSlots - 1;
  while (ShortDistanceBase[k] > v) k--;
  return k;
}

// Additions the decoder makes to long matches far away.
uint32_t LongMatchBonus(uint32_t distance) {
  return (distance >= kLongerMatchDistance1 ? 1u : 0u) +
         (distance >= kLongerMatchDistance2 ? 1u : 0u);
}

// Code-length sequence of a table set, written with the level code.
struct LevelItem {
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
  uint64_t bits = 0;
  for (int i = 0; i < kLevelSymbols;) {
    int l = lengths[i];
    if (l == 0) {
      int run = 0;
      while (i + run < kLevelSymbols && lengths[i + run] == 0 && run < 17) run++;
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
    uint8_t v = static_cast<uint8_t>((lengths[i] - previous[i]) & 15);
    relax(i + 1, cost[v], {v, 0, 0});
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
  for (int i = n; i > 0; i = from[i]) items->push_back(how[i]);
  std::reverse(items->begin(), items->end());
}

// Plans the coding of a table set, plain (previous all zero) or as changes to previous.
void PlanLengths(const uint8_t* lengths, const uint8_t* previous, LengthsEncoding* plan) {
  uint32_t cost[kLevelSymbols];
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
    for (const LevelItem& item : items) bits += uint64_t(level.Length(item.symbol)) + item.extraBits;
    if (bits < plan->bits) {
      plan->bits = bits;
      plan->items = items;
      plan->level = level;
    }
    for (int s = 0; s < kLevelSymbols; s++) cost[s] = level.Length(s) ? level.Length(s) : 12u;
  }
}


// Counts a token's symbols without the low-distance repeat code (an estimate for splitting).
void CountToken(const LzToken& t, LzFrequencies* f) {
  switch (t.kind) {
    case LzTokenKind::Literal:
      f->main[t.value]++;
      break;
    case LzTokenKind::Match: {
      f->main[kSymbolLongMatch + kLengthSlots.slot[t.length - 3 - LongMatchBonus(t.distance)]]++;
      int d = DistanceSlot(t.distance);
      f->distance[d]++;
      if (d >= kLowDistanceSlotMin) f->low[(t.distance - 1 - DistanceBase[d]) & 15]++;
      break;
    }
    case LzTokenKind::ShortMatch:
      f->main[kSymbolShortMatch + ShortDistanceSlot(t.distance)]++;
      break;
    case LzTokenKind::RepeatLast:
      f->main[kSymbolRepeatLast]++;
      break;
    case LzTokenKind::RecentMatch:
      f->main[kSymbolRecentDistance + t.value]++;
      f->repeat[kLengthSlots.slot[t.length - 2]]++;
      break;
    case LzTokenKind::FilterRecord:
      f->main[kSymbolFilter]++;
      break;
  }
}

uint64_t TableCost(const uint32_t* freq, int n, uint8_t* lengths) {
  BuildLengthLimitedLengths(freq, n, kMaxCodeLength, lengths);
  uint64_t bits = 0;
  for (int i = 0; i < n; i++) bits += uint64_t(freq[i]) * lengths[i];
  return bits;
}

// Estimated bits of a block with its own tables: symbols (without extra bits) plus header.
uint64_t BlockCost(const LzFrequencies& f) {
  LzFrequencies g = f;
  g.main[kSymbolEndOfBlock]++;
  uint8_t lengths[kTableLengthsTotal];
  uint64_t bits = TableCost(g.main, kMainSymbols, lengths + kMainLengthsStart) +
                  TableCost(g.distance, kDistanceSymbols, lengths + kDistanceLengthsStart) +
                  TableCost(g.low, kLowDistanceSymbols, lengths + kLowDistanceLengthsStart) +
                  TableCost(g.repeat, kRepeatLengthSymbols, lengths + kRepeatLengthLengthsStart);
  // The header as plain lengths under typical level-code lengths: close enough to weigh a split.
  static const uint8_t kZeros[kTableLengthsTotal] = {};
  static const uint32_t kTypicalCost[kLevelSymbols] = {3, 5, 5, 5, 4, 4, 4, 3, 3, 3, 4, 5,
                                                       6, 6, 7, 7, 6, 8, 4, 4};
  std::vector<LevelItem> items;
  ChooseLevelItems(lengths, kZeros, kTypicalCost, &items);
  uint64_t header = 2 + kLevelSymbols * 4;
  for (const LevelItem& item : items) header += kTypicalCost[item.symbol] + item.extraBits;
  return bits + header;
}

// Bits of a block coded with given tables, or UINT64_MAX when a symbol has no code.
uint64_t CostWithTables(const LzFrequencies& f, const HuffmanEncoder& main,
                        const HuffmanEncoder& distance, const HuffmanEncoder& low,
                        const HuffmanEncoder& repeat) {
  uint64_t bits = 0;
  auto add = [&](const uint32_t* freq, int n, const HuffmanEncoder& code) {
    for (int i = 0; i < n; i++) {
      if (freq[i] == 0) continue;
      if (code.Length(i) == 0) return false;
      bits += uint64_t(freq[i]) * code.Length(i);
    }
    return true;
  };
  LzFrequencies g = f;
  g.main[kSymbolEndOfBlock]++;
  if (!add(g.main, kMainSymbols, main) || !add(g.distance, kDistanceSymbols, distance) ||
      !add(g.low, kLowDistanceSymbols, low) || !add(g.repeat, kRepeatLengthSymbols, repeat))
    return UINT64_MAX;
  return bits;
}

struct LevelConfig {
  int chainDepth;
  uint32_t niceLength;
  int lazySteps;
  bool optimal;
  bool secondPass;
  uint32_t sparseAfter;  // inside a longer match only its start and end enter the tables
};

const LevelConfig kLevels[6] = {
    {4, 16, 0, false, false, 16},     // (level 0 is treated as 1)
    {4, 24, 0, false, false, 16},     // 1: greedy, short chains, sparse insertion
    {16, 48, 1, false, false, 0},     // 2: one lazy step
    {48, 128, 2, false, false, 0},    // 3: two lazy steps
    {24, 64, 0, true, false, 0},      // 4: optimal parsing over binary trees
    {48, 128, 0, true, true, 0},      // 5: the same, parsing twice
};

constexpr size_t kSplitSegment = 2048;  // tokens between block-split decisions

}  // namespace

// One token turned into its symbols and raw bits.
struct LzEncoder::Coded {
  uint16_t main;
  int16_t second;  // distance slot or repeat-length slot, -1 none
  int8_t low;      // low-distance symbol, -1 none
  uint8_t lengthBits;
  uint8_t distanceBits;
  uint16_t lengthExtra;
  uint32_t distanceExtra;
  const LzToken* token;
};

LzEncoder::LzEncoder() { Reset(); }

void LzEncoder::Reset() {
  std::fill(recent_, recent_ + kRecentDistanceCount, 0u);
  prevLength_ = prevDistance_ = 0;
  repeatedLowBits_ = 0;
  lowRepeatsLeft_ = 0;
  std::fill(previousLengths_, previousLengths_ + kTableLengthsTotal, uint8_t(0));
  tablesValid_ = false;
  fileStarted_ = false;
  finder_.Reset();
}

bool LzEncoder::PrepareTokens(const LzToken* tokens, size_t count, bool allowLowRepeat,
                              std::vector<Coded>* coded) {
  coded->resize(count);
  // Low bits of the long distances, for the look-ahead of the low-distance repeat code.
  std::vector<int8_t>& lows = lowBits_;
  std::vector<uint32_t>& lowIndex = lowIndex_;
  lows.clear();
  lowIndex.resize(count);
  for (size_t i = 0; i < count; i++) {
    const LzToken& t = tokens[i];
    if (t.kind != LzTokenKind::Match || t.distance == 0 || t.distance > kWindowSize) continue;
    int d = DistanceSlot(t.distance);
    if (d >= kLowDistanceSlotMin) {
      lowIndex[i] = static_cast<uint32_t>(lows.size());
      lows.push_back(static_cast<int8_t>((t.distance - 1 - DistanceBase[d]) & 15));
    }
  }
  for (size_t i = 0; i < count; i++) {
    const LzToken& t = tokens[i];
    Coded& c = (*coded)[i];
    c = {0, -1, -1, 0, 0, 0, 0, &t};
    switch (t.kind) {
      case LzTokenKind::Literal:
        if (t.value > 255) return false;
        c.main = static_cast<uint16_t>(t.value);
        stats_.literals++;
        break;
      case LzTokenKind::Match: {
        if (t.distance == 0 || t.distance > kWindowSize) return false;
        uint32_t bonus = LongMatchBonus(t.distance);
        if (t.length < kLongMatchMinLength + bonus || t.length - kLongMatchMinLength - bonus > 255)
          return false;
        uint32_t v = t.length - kLongMatchMinLength - bonus;
        int k = kLengthSlots.slot[v];
        c.main = static_cast<uint16_t>(kSymbolLongMatch + k);
        c.lengthBits = LengthExtraBits[k];
        c.lengthExtra = static_cast<uint16_t>(v - LengthBase[k]);
        int d = DistanceSlot(t.distance);
        c.second = static_cast<int16_t>(d);
        uint32_t extra = t.distance - 1 - DistanceBase[d];
        int b = DistanceExtraBits[d];
        if (d >= kLowDistanceSlotMin) {
          c.distanceBits = static_cast<uint8_t>(b - kLowDistanceBits);
          c.distanceExtra = extra >> kLowDistanceBits;
          uint32_t lowBits = extra & 15;
          if (lowRepeatsLeft_ > 0) {
            if (lowBits != repeatedLowBits_) return false;  // the decoder would reuse other bits
            lowRepeatsLeft_--;
          } else {
            bool repeat = allowLowRepeat && lowBits == repeatedLowBits_;
            size_t at = lowIndex[i];
            for (size_t j = at + 1; repeat && j <= at + kLowDistanceRepeatCount; j++) {
              if (j >= lows.size()) {
                repeat = partialLowRepeatOk_;
                break;
              }
              if (static_cast<uint32_t>(lows[j]) != lowBits) repeat = false;
            }
            if (repeat) {
              c.low = kLowDistanceRepeat;
              lowRepeatsLeft_ = kLowDistanceRepeatCount;
              stats_.lowRepeatCodes++;
            } else {
              c.low = static_cast<int8_t>(lowBits);
              repeatedLowBits_ = lowBits;
            }
          }
        } else {
          c.distanceBits = static_cast<uint8_t>(b);
          c.distanceExtra = extra;
        }
        std::copy_backward(recent_, recent_ + kRecentDistanceCount - 1,
                           recent_ + kRecentDistanceCount);
        recent_[0] = t.distance;
        prevDistance_ = t.distance;
        prevLength_ = t.length;
        stats_.matches++;
        break;
      }
      case LzTokenKind::ShortMatch: {
        if (t.distance == 0 || t.distance > 256) return false;
        int k = ShortDistanceSlot(t.distance);
        c.main = static_cast<uint16_t>(kSymbolShortMatch + k);
        c.distanceBits = ShortDistanceExtraBits[k];
        c.distanceExtra = t.distance - 1 - ShortDistanceBase[k];
        std::copy_backward(recent_, recent_ + kRecentDistanceCount - 1,
                           recent_ + kRecentDistanceCount);
        recent_[0] = t.distance;
        prevDistance_ = t.distance;
        prevLength_ = kShortMatchLength;
        stats_.shortMatches++;
        break;
      }
      case LzTokenKind::RepeatLast:
        c.main = kSymbolRepeatLast;
        stats_.repeatLast++;
        break;
      case LzTokenKind::RecentMatch: {
        if (t.value >= kRecentDistanceCount || t.length < kRecentMatchMinLength ||
            t.length - kRecentMatchMinLength > 255)
          return false;
        uint32_t v = t.length - kRecentMatchMinLength;
        int k = kLengthSlots.slot[v];
        c.main = static_cast<uint16_t>(kSymbolRecentDistance + t.value);
        c.second = static_cast<int16_t>(k);
        c.lengthBits = LengthExtraBits[k];
        c.lengthExtra = static_cast<uint16_t>(v - LengthBase[k]);
        uint32_t distance = recent_[t.value];
        for (uint32_t j = t.value; j > 0; j--) recent_[j] = recent_[j - 1];
        recent_[0] = distance;
        prevDistance_ = distance;
        prevLength_ = t.length;
        stats_.recent[t.value]++;
        break;
      }
      case LzTokenKind::FilterRecord:
        c.main = kSymbolFilter;
        stats_.filterRecords++;
        break;
    }
  }
  return true;
}

void LzEncoder::WriteTableHeader(const uint8_t* lengths, LzTableMode mode) {
  static const uint8_t kZeros[kTableLengthsTotal] = {};
  LengthsEncoding fresh, delta;
  if (mode != LzTableMode::Delta) PlanLengths(lengths, kZeros, &fresh);
  if (mode != LzTableMode::Fresh) PlanLengths(lengths, previousLengths_, &delta);
  bool useDelta = mode == LzTableMode::Delta || (mode == LzTableMode::Auto && delta.bits < fresh.bits);
  const LengthsEncoding& plan = useDelta ? delta : fresh;
  writer_.AlignToByte();
  writer_.PutBits(0, 1);  // an LZ block
  writer_.PutBits(useDelta ? 1 : 0, 1);
  WriteLevelLengths(plan.level.Lengths(), &writer_);
  for (const LevelItem& item : plan.items) {
    plan.level.Put(writer_, item.symbol);
    writer_.PutBits(item.extra, item.extraBits);
  }
  if (useDelta)
    stats_.deltaHeaders++;
  else
    stats_.freshHeaders++;
  std::memcpy(previousLengths_, lengths, kTableLengthsTotal);
  main_.SetLengths(lengths + kMainLengthsStart, kMainSymbols);
  distance_.SetLengths(lengths + kDistanceLengthsStart, kDistanceSymbols);
  lowDistance_.SetLengths(lengths + kLowDistanceLengthsStart, kLowDistanceSymbols);
  repeatLength_.SetLengths(lengths + kRepeatLengthLengthsStart, kRepeatLengthSymbols);
}

bool LzEncoder::EncodeBlock(const LzToken* tokens, size_t count, const LzBlockPlan& plan,
                            const uint8_t* filterBytes, BlockEnd end) {
  const bool keep = plan.tableMode == LzTableMode::Keep;
  if (keep != (!fileStarted_ && tablesValid_)) return false;
  if (!keep) {
    repeatedLowBits_ = 0;
    lowRepeatsLeft_ = 0;
  }
  partialLowRepeatOk_ = end != BlockEnd::FileEndKeep;
  std::vector<Coded>& coded = coded_;
  if (!PrepareTokens(tokens, count, plan.allowLowRepeat, &coded)) return false;

  LzFrequencies f;
  f.Clear();
  f.main[kSymbolEndOfBlock]++;
  for (const Coded& c : coded) {
    f.main[c.main]++;
    if (c.main >= kSymbolLongMatch) {
      f.distance[c.second]++;
      if (c.low >= 0) f.low[c.low]++;
    } else if (c.second >= 0) {
      f.repeat[c.second]++;
    }
  }
  if (!keep) {
    uint8_t lengths[kTableLengthsTotal];
    if (plan.forcedLengths) {
      std::memcpy(lengths, plan.forcedLengths, kTableLengthsTotal);
    } else {
      BuildLengthLimitedLengths(f.main, kMainSymbols, kMaxCodeLength, lengths + kMainLengthsStart);
      BuildLengthLimitedLengths(f.distance, kDistanceSymbols, kMaxCodeLength,
                                lengths + kDistanceLengthsStart);
      BuildLengthLimitedLengths(f.low, kLowDistanceSymbols, kMaxCodeLength,
                                lengths + kLowDistanceLengthsStart);
      BuildLengthLimitedLengths(f.repeat, kRepeatLengthSymbols, kMaxCodeLength,
                                lengths + kRepeatLengthLengthsStart);
    }
    WriteTableHeader(lengths, plan.tableMode);
  } else {
    stats_.keptTables++;
  }
  fileStarted_ = true;
  if (CostWithTables(f, main_, distance_, lowDistance_, repeatLength_) == UINT64_MAX) return false;
  stats_.blocks++;

  for (const Coded& c : coded) {
    main_.Put(writer_, c.main);
    if (c.main < 256) continue;
    if (c.main >= kSymbolLongMatch) {
      writer_.PutBits(c.lengthExtra, c.lengthBits);
      distance_.Put(writer_, c.second);
      writer_.PutBits(c.distanceExtra, c.distanceBits);
      if (c.low >= 0) lowDistance_.Put(writer_, c.low);
    } else if (c.main >= kSymbolShortMatch) {
      writer_.PutBits(c.distanceExtra, c.distanceBits);
    } else if (c.main >= kSymbolRecentDistance) {
      repeatLength_.Put(writer_, c.second);
      writer_.PutBits(c.lengthExtra, c.lengthBits);
    } else if (c.main == kSymbolFilter) {
      const uint8_t* record = filterBytes + c.token->value;
      for (uint32_t i = 0; i < c.token->length; i++) writer_.PutBits(record[i], 8);
    }
  }
  main_.Put(writer_, kSymbolEndOfBlock);
  switch (end) {
    case BlockEnd::NextBlock:
      writer_.PutBits(1, 1);
      break;
    case BlockEnd::FileEndKeep:
      writer_.PutBits(0, 2);
      break;
    case BlockEnd::FileEndNew:
      writer_.PutBits(1, 2);
      break;
  }
  if (end != BlockEnd::NextBlock) {
    tablesValid_ = end == BlockEnd::FileEndKeep;
    fileStarted_ = false;
  }
  return true;
}

bool LzEncoder::EncodeTokens(const LzToken* tokens, const LzBlockPlan* blocks, size_t blockCount,
                             const uint8_t* filterBytes, bool keepTables, bool solid,
                             std::vector<uint8_t>* out) {
  if (!solid) Reset();
  writer_.Clear();
  fileStarted_ = false;
  bool ok = blockCount > 0;
  // Kept tables from the previous file must be used first; leave them at once if not wanted.
  if (ok && tablesValid_ && blocks[0].tableMode != LzTableMode::Keep)
    ok = EncodeBlock(nullptr, 0, {LzTableMode::Keep, 0}, filterBytes, BlockEnd::NextBlock);
  size_t at = 0;
  for (size_t b = 0; ok && b < blockCount; b++) {
    BlockEnd end = b + 1 < blockCount ? BlockEnd::NextBlock
                                      : (keepTables ? BlockEnd::FileEndKeep : BlockEnd::FileEndNew);
    ok = EncodeBlock(tokens + at, blocks[b].tokenCount, blocks[b], filterBytes, end);
    at += blocks[b].tokenCount;
  }
  *out = writer_.Finish();
  if (!ok) {
    fileStarted_ = false;
    tablesValid_ = false;
  }
  return ok;
}

LzToken LzEncoder::MakeMatchToken(uint32_t length, uint32_t distance) {
  if (distance == parsePrevDistance_ && length == parsePrevLength_) return LzToken::RepeatLast();
  int k = 0;
  while (k < kRecentDistanceCount && parseRecent_[k] != distance) k++;
  LzToken token;
  if (k < kRecentDistanceCount) {
    token = LzToken::Recent(k, length);
    for (int j = k; j > 0; j--) parseRecent_[j] = parseRecent_[j - 1];
  } else {
    token = length == kShortMatchLength ? LzToken::ShortMatch(distance)
                                        : LzToken::Match(length, distance);
    for (int j = kRecentDistanceCount - 1; j > 0; j--) parseRecent_[j] = parseRecent_[j - 1];
  }
  parseRecent_[0] = distance;
  parsePrevDistance_ = distance;
  parsePrevLength_ = length;
  return token;
}

namespace {

struct Candidate {
  uint32_t length = 0;
  uint32_t distance = 0;
  int score = 0;
};

}  // namespace

// Greedy or lazy parsing: at each position the best of the recent distances and the finder's
// matches by a length-versus-distance-cost score; a lazy step defers a match by one byte when
// the next position offers a clearly better one.
size_t LzEncoder::ParseLazy(size_t pos, size_t end, int lazySteps, std::vector<LzToken>* tokens) {
  const uint8_t* data = finder_.Data();
  LzMatch matches[MatchFinder::kMaxMatch + 2];
  auto bestAt = [&](size_t at) {
    Candidate best;
    const uint32_t limit = finder_.Limit(at);
    for (int k = 0; k < kRecentDistanceCount; k++) {
      uint32_t d = parseRecent_[k];
      if (d == 0 || d > at) continue;
      uint32_t len = finder_.MatchLength(at, d, limit);
      if (len < kRecentMatchMinLength) continue;
      int score = static_cast<int>(len) * 4 - HighBit(static_cast<uint32_t>(k) + 1);
      if (score > best.score) best = {len, d, score};
    }
    int n = finder_.Find(at, matches);
    for (int i = n - 1; i >= 0; i--) {
      uint32_t len = matches[i].length, d = matches[i].distance;
      if (len < kLongMatchMinLength + LongMatchBonus(d)) continue;
      int score = static_cast<int>(len) * 4 - HighBit(d + 3);
      if (score > best.score) best = {len, d, score};
    }
    return best;
  };
  while (pos < end) {
    Candidate best = bestAt(pos);
    if (best.length == 0) {
      tokens->push_back(LzToken::Literal(data[pos]));
      pos++;
      continue;
    }
    for (int step = 0; step < lazySteps && pos + 1 < end; step++) {
      Candidate next = bestAt(pos + 1);
      if (next.score <= best.score + (step == 0 ? 4 : 7)) break;
      tokens->push_back(LzToken::Literal(data[pos]));
      pos++;
      best = next;
      step = -1;
    }
    tokens->push_back(MakeMatchToken(best.length, best.distance));
    const uint32_t sparse = kLevels[level_].sparseAfter;
    if (sparse != 0 && best.length > sparse) {
      finder_.Skip(pos + 4);
      finder_.Jump(pos + best.length - 4);
    }
    finder_.Skip(pos + best.length - 1);
    pos += best.length;
  }
  return pos;
}

void LzEncoder::EmitBlock(const LzToken* tokens, size_t count, BlockEnd end) {
  LzBlockPlan plan{LzTableMode::Auto, count};
  if (!fileStarted_ && tablesValid_) {
    // The previous file's tables are in force: go on with them when they are good enough.
    LzFrequencies f;
    f.Clear();
    for (size_t i = 0; i < count; i++) CountToken(tokens[i], &f);
    uint64_t old = CostWithTables(f, main_, distance_, lowDistance_, repeatLength_);
    if (old != UINT64_MAX && old <= BlockCost(f)) {
      plan.tableMode = LzTableMode::Keep;
      plan.allowLowRepeat = lowDistance_.Length(kLowDistanceRepeat) != 0;
    } else if (!EncodeBlock(nullptr, 0, {LzTableMode::Keep, 0}, nullptr, BlockEnd::NextBlock)) {
      failed_ = true;
    }
  }
  if (!EncodeBlock(tokens, count, plan, nullptr, end)) failed_ = true;
}

// Closes blocks where a segment's statistics differ enough that new tables pay for their
// header; the last open block stays pending until final.
void LzEncoder::SplitBlocks(std::vector<LzToken>* tokens, bool final) {
  while (tokens->size() - openEnd_ >= kSplitSegment || (final && openEnd_ < tokens->size())) {
    size_t segmentEnd = std::min(openEnd_ + kSplitSegment, tokens->size());
    LzFrequencies segment;
    segment.Clear();
    for (size_t i = openEnd_; i < segmentEnd; i++) CountToken((*tokens)[i], &segment);
    uint64_t segmentCost = BlockCost(segment);
    if (openEnd_ == 0) {
      openFrequencies_ = segment;
      openCost_ = segmentCost;
      openEnd_ = segmentEnd;
      continue;
    }
    LzFrequencies merged = openFrequencies_;
    merged.Add(segment);
    uint64_t mergedCost = BlockCost(merged);
    if (mergedCost <= openCost_ + segmentCost) {
      openFrequencies_ = merged;
      openCost_ = mergedCost;
      openEnd_ = segmentEnd;
    } else {
      EmitBlock(tokens->data(), openEnd_, BlockEnd::NextBlock);
      tokens->erase(tokens->begin(), tokens->begin() + static_cast<ptrdiff_t>(openEnd_));
      openEnd_ = segmentEnd - openEnd_;
      openFrequencies_ = segment;
      openCost_ = segmentCost;
    }
  }
  if (final) {
    EmitBlock(tokens->data(), tokens->size(), BlockEnd::FileEndKeep);
    tokens->clear();
    openEnd_ = 0;
  }
}

void LzEncoder::BeginFile(int level, bool solid) {
  if (!solid) Reset();
  level_ = std::min(std::max(level, 1), 5);
  const LevelConfig& config = kLevels[level_];
  finder_.Configure(config.chainDepth, config.niceLength, config.optimal);
  writer_.Clear();
  fileStarted_ = false;
  failed_ = false;
  std::copy(recent_, recent_ + kRecentDistanceCount, parseRecent_);
  parsePrevLength_ = prevLength_;
  parsePrevDistance_ = prevDistance_;
  openEnd_ = 0;
  niceLength_ = config.niceLength;
  if (!solid) SeedPriceStatistics();
  tokens_.clear();
  pending_.clear();
}

void LzEncoder::ParsePiece(const uint8_t* data, size_t size) {
  const LevelConfig& config = kLevels[level_];
  size_t pos = finder_.Append(data, size);
  const size_t end = pos + size;
  while (pos < end) {
    size_t stop = std::min<size_t>(pos + 0x10000, end);
    pos = config.optimal ? ParseOptimal(pos, stop, &tokens_)
                         : ParseLazy(pos, stop, config.lazySteps, &tokens_);
    SplitBlocks(&tokens_, false);
  }
}

void LzEncoder::AddData(const uint8_t* data, size_t size) {
  // Data is parsed a window at a time, so that matches rarely stop at a piece boundary.
  while (size > 0) {
    if (pending_.empty() && size >= kWindowSize) {
      ParsePiece(data, kWindowSize);
      data += kWindowSize;
      size -= kWindowSize;
      continue;
    }
    size_t take = std::min<size_t>(size, kWindowSize - pending_.size());
    pending_.insert(pending_.end(), data, data + take);
    data += take;
    size -= take;
    if (pending_.size() == kWindowSize) {
      ParsePiece(pending_.data(), pending_.size());
      pending_.clear();
    }
  }
}

void LzEncoder::TakeOutput(std::vector<uint8_t>* out) { writer_.TakeCompleteBytes(out); }

bool LzEncoder::FinishFile(std::vector<uint8_t>* out) {
  ParsePiece(pending_.data(), pending_.size());
  pending_.clear();
  SplitBlocks(&tokens_, true);
  std::vector<uint8_t> rest = writer_.Finish();
  out->insert(out->end(), rest.begin(), rest.end());
  if (failed_) {
    tablesValid_ = false;
    fileStarted_ = false;
  }
  return !failed_;
}

bool LzEncoder::Compress(const uint8_t* data, size_t size, int level, bool solid,
                         std::vector<uint8_t>* out) {
  out->clear();
  BeginFile(level, solid);
  AddData(data, size);
  return FinishFile(out);
}

namespace {

// Prices in 1/16 bit.
constexpr uint32_t kPriceScale = 16;
constexpr uint32_t kInfinitePrice = 0xFFFFFFFF;

// Price of a symbol from its count among total: -log2(f / total), for unseen symbols as if
// it had half a count.
uint32_t SymbolPrice(uint32_t f, uint32_t total) {
  double p = (f == 0 ? 0.5 : double(f)) / double(total + 1);
  double bits = -std::log2(p);
  if (bits > 15.0) bits = 15.0;
  return static_cast<uint32_t>(bits * kPriceScale + 0.5) + 1;
}

}  // namespace

// Prices of every choice the parser weighs, from the statistics of recent tokens.
struct LzEncoder::Prices {
  uint32_t literal[256];
  uint32_t repeatLast;
  uint32_t recent[kRecentDistanceCount];
  uint32_t recentLength[MatchFinder::kMaxMatch + 1];  // repeat-length symbol and extra bits
  uint32_t matchLength[3][MatchFinder::kMaxMatch + 1];  // by the far-distance bonus
  uint32_t distanceSlot[kDistanceSymbols];
  uint32_t low[kLowDistanceSymbols];
  uint32_t shortMatch[257];

  void Build(const LzFrequencies& f) {
    uint32_t mainTotal = 0, distanceTotal = 0, lowTotal = 0, repeatTotal = 0;
    for (uint32_t v : f.main) mainTotal += v;
    for (uint32_t v : f.distance) distanceTotal += v;
    for (uint32_t v : f.low) lowTotal += v;
    for (uint32_t v : f.repeat) repeatTotal += v;
    uint32_t main[kMainSymbols];
    for (int i = 0; i < kMainSymbols; i++) main[i] = SymbolPrice(f.main[i], mainTotal);
    for (int i = 0; i < 256; i++) literal[i] = main[i];
    repeatLast = main[kSymbolRepeatLast];
    for (int k = 0; k < kRecentDistanceCount; k++) recent[k] = main[kSymbolRecentDistance + k];
    for (uint32_t len = kRecentMatchMinLength; len <= MatchFinder::kMaxMatch; len++) {
      int slot = kLengthSlots.slot[len - kRecentMatchMinLength];
      recentLength[len] = SymbolPrice(f.repeat[slot], repeatTotal) + LengthExtraBits[slot] * kPriceScale;
    }
    for (uint32_t bonus = 0; bonus < 3; bonus++) {
      for (uint32_t len = 0; len <= MatchFinder::kMaxMatch; len++) {
        if (len < kLongMatchMinLength + bonus) {
          matchLength[bonus][len] = kInfinitePrice;
          continue;
        }
        int slot = kLengthSlots.slot[len - kLongMatchMinLength - bonus];
        matchLength[bonus][len] = main[kSymbolLongMatch + slot] + LengthExtraBits[slot] * kPriceScale;
      }
    }
    for (int d = 0; d < kDistanceSymbols; d++) {
      int bits = DistanceExtraBits[d];
      distanceSlot[d] = SymbolPrice(f.distance[d], distanceTotal) +
                        (d >= kLowDistanceSlotMin ? bits - kLowDistanceBits : bits) * kPriceScale;
    }
    for (int i = 0; i < kLowDistanceSymbols; i++) low[i] = SymbolPrice(f.low[i], lowTotal);
    for (uint32_t d = 1; d <= 256; d++) {
      int k = ShortDistanceSlot(d);
      shortMatch[d] = main[kSymbolShortMatch + k] + ShortDistanceExtraBits[k] * kPriceScale;
    }
  }

  uint32_t Distance(uint32_t distance) const {
    int d = DistanceSlot(distance);
    uint32_t price = distanceSlot[d];
    if (d >= kLowDistanceSlotMin) price += low[(distance - 1 - DistanceBase[d]) & 15];
    return price;
  }
};

namespace {

struct ParseState {
  uint32_t recent[kRecentDistanceCount];
  uint32_t prevLength, prevDistance;

  // The same choice of symbol kind as AddMatchToken, applied to the state.
  void Apply(uint32_t length, uint32_t distance) {
    if (distance == prevDistance && length == prevLength) return;
    int k = 0;
    while (k < kRecentDistanceCount && recent[k] != distance) k++;
    if (k == kRecentDistanceCount) k = kRecentDistanceCount - 1;
    for (int j = k; j > 0; j--) recent[j] = recent[j - 1];
    recent[0] = distance;
    prevDistance = distance;
    prevLength = length;
  }
};

struct ParseNode {
  uint32_t price;
  uint32_t from;
  uint32_t length;  // 1 with distance 0: a literal
  uint32_t distance;
  ParseState state;
};

constexpr uint32_t kOptimalWindow = 4096;

}  // namespace

struct LzEncoder::OptimalScratch {
  Prices prices;
  std::vector<ParseNode> nodes;
  // Matches recorded by a first pass: per position from cacheStart, the index of its list in
  // cacheMatches (ended by a zero length), or -1 when it was not searched.
  size_t cacheStart = 0;
  std::vector<int32_t> cacheIndex;
  std::vector<LzMatch> cacheMatches;
  std::vector<LzToken> firstPass;
};


// Price-driven parsing: a shortest path over the next positions where every literal, every
// match length of every distance the finder reports, and every recent-distance match is an
// edge priced from the statistics of the tokens so far; the recent distances are carried along
// the best path to each position.
size_t LzEncoder::ParseOptimal(size_t pos, size_t end, std::vector<LzToken>* tokens) {
  if (!optimal_) optimal_.reset(new OptimalScratch);
  OptimalScratch& scratch = *optimal_;
  if (!kLevels[level_].secondPass) {
    scratch.prices.Build(priceStatistics_);
    return OptimalPass(pos, end, OptimalPassMode::Search, tokens);
  }
  // Parse twice: the first pass records the matches and gives statistics of this very data;
  // the second parses again with the prices they give and the recorded matches.
  uint32_t recent[kRecentDistanceCount];
  std::copy(parseRecent_, parseRecent_ + kRecentDistanceCount, recent);
  const uint32_t prevLength = parsePrevLength_, prevDistance = parsePrevDistance_;
  scratch.prices.Build(priceStatistics_);
  scratch.cacheStart = pos;
  scratch.cacheIndex.clear();
  scratch.cacheMatches.clear();
  std::vector<LzToken>& first = scratch.firstPass;
  first.clear();
  const size_t stop = OptimalPass(pos, end, OptimalPassMode::Record, &first);
  LzFrequencies statistics = priceStatistics_;
  statistics.Halve();
  for (const LzToken& t : first) CountToken(t, &statistics);
  scratch.prices.Build(statistics);
  std::copy(recent, recent + kRecentDistanceCount, parseRecent_);
  parsePrevLength_ = prevLength;
  parsePrevDistance_ = prevDistance;
  return OptimalPass(pos, stop, OptimalPassMode::Replay, tokens);
}

size_t LzEncoder::OptimalPass(size_t pos, size_t end, OptimalPassMode mode,
                              std::vector<LzToken>* tokens) {
  OptimalScratch& scratch = *optimal_;
  const Prices& price = scratch.prices;
  const uint8_t* data = finder_.Data();
  LzMatch matches[MatchFinder::kMaxMatch + 2];
  std::vector<ParseNode>& nodes = scratch.nodes;
  nodes.resize(kOptimalWindow + MatchFinder::kMaxMatch + 2);
  const size_t firstToken = tokens->size();
  // The finder's matches at a position; a replay takes them from the record (a position the
  // first pass never searched has none).
  auto findAt = [&](size_t at) -> int {
    if (mode == OptimalPassMode::Replay) {
      size_t k = at - scratch.cacheStart;
      if (k >= scratch.cacheIndex.size() || scratch.cacheIndex[k] < 0) return 0;
      const int32_t first = scratch.cacheIndex[k];
      int n = 0;
      for (size_t j = static_cast<size_t>(first);
           j < scratch.cacheMatches.size() && scratch.cacheMatches[j].length != 0; j++)
        matches[n++] = scratch.cacheMatches[j];
      return n;
    }
    int n = finder_.Find(at, matches);
    if (mode == OptimalPassMode::Record) {
      size_t k = at - scratch.cacheStart;
      if (scratch.cacheIndex.size() <= k) scratch.cacheIndex.resize(k + 1, -1);
      scratch.cacheIndex[k] = static_cast<int32_t>(scratch.cacheMatches.size());
      scratch.cacheMatches.insert(scratch.cacheMatches.end(), matches, matches + n);
      scratch.cacheMatches.push_back({0, 0});  // end of this position's list
    }
    return n;
  };

  while (pos < end) {
    ParseState start;
    std::copy(parseRecent_, parseRecent_ + kRecentDistanceCount, start.recent);
    start.prevLength = parsePrevLength_;
    start.prevDistance = parsePrevDistance_;
    nodes[0].price = 0;
    nodes[0].state = start;
    uint32_t reach = 0;  // nodes up to here hold prices
    uint32_t i = 0;
    uint32_t final = 0;
    auto relax = [&](uint32_t to, uint32_t p, uint32_t length, uint32_t distance,
                     const ParseState& from) {
      while (reach < to) nodes[++reach].price = kInfinitePrice;
      ParseNode& node = nodes[to];
      if (p < node.price) {
        node.price = p;
        node.from = to - length;
        node.length = length;
        node.distance = distance;
        node.state = from;
        if (distance) node.state.Apply(length, distance);
      }
    };
    for (;; i++) {
      if (i > 0 && i >= reach) {
        final = i;
        break;
      }
      const size_t at = pos + i;
      const uint32_t limit = finder_.Limit(at);
      if (limit == 0 || i >= kOptimalWindow || (mode == OptimalPassMode::Replay && at >= end)) {
        final = i;
        break;
      }
      const ParseState state = nodes[i].state;
      const uint32_t base = nodes[i].price;
      relax(i + 1, base + price.literal[data[at]], 1, 0, state);

      uint32_t longest = 0, longestDistance = 0;
      for (int k = 0; k < kRecentDistanceCount; k++) {
        uint32_t d = state.recent[k];
        if (d == 0 || d > at) continue;
        bool seen = false;
        for (int j = 0; j < k; j++) seen |= state.recent[j] == d;
        if (seen) continue;
        uint32_t len = finder_.MatchLength(at, d, limit);
        if (len < kRecentMatchMinLength) continue;
        if (d == state.prevDistance && state.prevLength <= len && state.prevLength > 0)
          relax(i + state.prevLength, base + price.repeatLast, state.prevLength, d, state);
        const uint32_t symbol = base + price.recent[k];
        for (uint32_t l = kRecentMatchMinLength; l <= len; l++)
          relax(i + l, symbol + price.recentLength[l], l, d, state);
        if (len > longest) {
          longest = len;
          longestDistance = d;
        }
      }

      int n = findAt(at);
      uint32_t from = kShortMatchLength;
      for (int m = 0; m < n; m++) {
        const uint32_t d = matches[m].distance;
        const uint32_t len = matches[m].length;
        bool recent = false;
        for (uint32_t r : state.recent) recent |= r == d;
        if (!recent) {
          const uint32_t distancePrice = base + price.Distance(d);
          const uint32_t* lengthPrice = price.matchLength[LongMatchBonus(d)];
          for (uint32_t l = from; l <= len; l++) {
            if (l == kShortMatchLength) {
              if (d <= 256) relax(i + l, base + price.shortMatch[d], l, d, state);
              continue;
            }
            if (lengthPrice[l] != kInfinitePrice)
              relax(i + l, distancePrice + lengthPrice[l], l, d, state);
          }
        }
        from = len + 1;
        if (len > longest) {
          longest = len;
          longestDistance = d;
        }
      }
      // A match this long is taken as it stands: parsing inside it gains too little.
      if (longest >= niceLength_) {
        if (i == 0) {
          nodes[longest].from = 0;
          nodes[longest].length = longest;
          nodes[longest].distance = longestDistance;
          final = longest;
        } else {
          final = i + longest;
          while (reach < final) nodes[++reach].price = kInfinitePrice;
          nodes[final].from = i;
          nodes[final].length = longest;
          nodes[final].distance = longestDistance;
        }
        if (mode != OptimalPassMode::Replay) finder_.Skip(pos + final - 1);
        break;
      }
    }

    // Walk the best path back, then emit it forwards.
    size_t mark = tokens->size();
    for (uint32_t at = final; at > 0; at = nodes[at].from)
      tokens->push_back(LzToken::Match(nodes[at].length, nodes[at].distance));
    std::reverse(tokens->begin() + static_cast<ptrdiff_t>(mark), tokens->end());
    size_t write = mark;
    size_t bytePos = pos;
    for (size_t t = mark; t < tokens->size(); t++) {
      LzToken step = (*tokens)[t];
      if (step.distance == 0) {
        (*tokens)[write++] = LzToken::Literal(data[bytePos]);
      } else {
        (*tokens)[write++] = MakeMatchToken(step.length, step.distance);
      }
      bytePos += step.length;
    }
    pos = bytePos;
  }
  if (mode == OptimalPassMode::Record) return pos;
  for (size_t t = firstToken; t < tokens->size(); t++) CountToken((*tokens)[t], &priceStatistics_);
  // Older statistics fade so that prices follow the data.
  uint32_t total = 0;
  for (uint32_t v : priceStatistics_.main) total += v;
  if (total > 0x20000) priceStatistics_.Halve();
  return pos;
}

void LzEncoder::SeedPriceStatistics() {
  // A prior that makes matches worth trying before any statistics exist.
  LzFrequencies& f = priceStatistics_;
  f.Clear();
  for (int i = 0; i < 256; i++) f.main[i] = 16;
  f.main[kSymbolRepeatLast] = 32;
  for (int k = 0; k < kRecentDistanceCount; k++) f.main[kSymbolRecentDistance + k] = 64 >> k;
  for (int k = 0; k < kShortDistanceSlots; k++) f.main[kSymbolShortMatch + k] = 8;
  for (int k = 0; k < kRepeatLengthSymbols; k++) {
    f.main[kSymbolLongMatch + k] = 64 >> (k / 4);
    f.repeat[k] = 64 >> (k / 4);
  }
  for (int d = 0; d < kDistanceSymbols; d++) f.distance[d] = 16;
  for (int i = 0; i < kLowDistanceSymbols; i++) f.low[i] = 16;
}

LzEncoder::~LzEncoder() = default;
