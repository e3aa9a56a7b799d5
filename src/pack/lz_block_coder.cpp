// Block coding: tokens to symbols with the decoder's state mirrored (recent distances, the
// low-distance repeat and its look-ahead), code tables from the block's counts, then the bits.
#include "pack/lz_block_coder.h"

#include <cstring>

// One token turned into its symbols and raw bits.
struct LzBlockCoder::Coded {
  // The main-table symbol: a literal's byte value below 256, otherwise a symbol counted up from
  // kSymbolLongMatch, kSymbolShortMatch or kSymbolRecentDistance, or one of kSymbolRepeatLast and
  // kSymbolFilter.
  uint16_t main;
  int16_t second;  // distance slot or repeat-length slot, -1 none
  int8_t low;      // low-distance symbol, -1 none
  uint8_t lengthBits;
  // For long distances at or above kLowDistanceSlotMin, this counts only the raw bits above the
  // low part, which is sent through the low-distance table instead.
  uint8_t distanceBits;
  uint16_t lengthExtra;
  uint32_t distanceExtra;
  // Lets the output loop find a FilterRecord token's byte range in filterBytes.
  const LzToken* token;
};

// Reset gives defined values to the members declared without initializers, such as
// repeatedLowBits_, lowRepeatsLeft_, tablesValid_ and fileStarted_.
LzBlockCoder::LzBlockCoder() { Reset(); }

LzBlockCoder::~LzBlockCoder() = default;

void LzBlockCoder::Reset() {
  distances_.Clear();
  repeatedLowBits_ = 0;
  lowRepeatsLeft_ = 0;
  header_.Reset();
  tablesValid_ = false;
  fileStarted_ = false;
}

// Only the output is cleared: recent distances, the low-repeat state, the header's previous
// lengths and tablesValid_ carry over, so TablesKept can be true for the new file.
void LzBlockCoder::BeginFile() {
  writer_.Clear();
  fileStarted_ = false;
}

// Runs in two passes. The first lists the low bits of every valid long distance in token order, so
// the second can look ahead at the long matches that follow. A false return leaves distances_ and
// stats_ already advanced for the earlier tokens.
bool LzBlockCoder::PrepareTokens(const LzToken* tokens, size_t count, bool allowLowRepeat) {
  std::vector<Coded>& coded = coded_;
  coded.resize(count);
  // Low bits of the long distances, for the look-ahead of the low-distance repeat code.
  std::vector<int8_t>& lows = lowBits_;
  std::vector<uint32_t>& lowIndex = lowIndex_;
  lows.clear();
  lowIndex.resize(count);
  for (size_t i = 0; i < count; i++) {
    const LzToken& t = tokens[i];
    // Invalid tokens are only skipped here; the second pass rejects them.
    if (t.kind != LzTokenKind::Match || t.distance == 0 || t.distance > kWindowSize) continue;
    int d = DistanceSlot(t.distance);
    if (d >= kLowDistanceSlotMin) {
      lowIndex[i] = static_cast<uint32_t>(lows.size());
      lows.push_back(static_cast<int8_t>((t.distance - 1 - DistanceBase[d]) & 15));
    }
  }
  for (size_t i = 0; i < count; i++) {
    const LzToken& t = tokens[i];
    Coded& c = coded[i];
    // The defaults mean no second symbol, no low symbol and no raw bits.
    c = {0, -1, -1, 0, 0, 0, 0, &t};
    switch (t.kind) {
      case LzTokenKind::Literal:
        if (t.value > 255) return false;
        c.main = static_cast<uint16_t>(t.value);
        stats_.literals++;
        break;
      case LzTokenKind::Match: {
        if (t.distance == 0 || t.distance > kWindowSize) return false;
        // The value coded is the length minus kLongMatchMinLength and the distance's bonus, and it
        // must lie in 0 to 255. For example, a length of kLongMatchMinLength + bonus + 10 gives v
        // = 10, which then splits into a length slot and lengthExtra.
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
        // The extra bits are split: the part above kLowDistanceBits is sent raw, and the low 4
        // bits (extra & 15) are sent as a low-distance symbol.
        if (d >= kLowDistanceSlotMin) {
          c.distanceBits = static_cast<uint8_t>(b - kLowDistanceBits);
          c.distanceExtra = extra >> kLowDistanceBits;
          uint32_t lowBits = extra & 15;
          // While a repeat is pending, no low symbol is sent and the previous low bits stand in,
          // so this match must have the same bits. c.low stays -1 in that case.
          if (lowRepeatsLeft_ > 0) {
            if (lowBits != repeatedLowBits_) return false;  // the decoder would reuse other bits
            lowRepeatsLeft_--;
          } else {
            // A repeat code is used only if these low bits equal the last ones sent and each of
            // the next kLowDistanceRepeatCount long matches shares them. Running past the block's
            // last long match is accepted only when partialLowRepeatOk_ is set.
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
              // Low bits sent explicitly become the value that a later repeat code reuses.
              c.low = static_cast<int8_t>(lowBits);
              repeatedLowBits_ = lowBits;
            }
          }
        } else {
          c.distanceBits = static_cast<uint8_t>(b);
          c.distanceExtra = extra;
        }
        // Short and long matches both push onto the recent-distance list, in token order.
        distances_.Push(t.length, t.distance);
        stats_.matches++;
        break;
      }
      case LzTokenKind::ShortMatch: {
        // A short match reaches only distances 1 to 256.
        if (t.distance == 0 || t.distance > 256) return false;
        int k = ShortDistanceSlot(t.distance);
        c.main = static_cast<uint16_t>(kSymbolShortMatch + k);
        c.distanceBits = ShortDistanceExtraBits[k];
        c.distanceExtra = t.distance - 1 - ShortDistanceBase[k];
        distances_.Push(kShortMatchLength, t.distance);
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
        // Reusing a recent distance reorders the list, with the new length, as the decoder does.
        distances_.Promote(static_cast<int>(t.value), t.length);
        stats_.recent[t.value]++;
        break;
      }
      // The record's bytes are written raw after this symbol, in EncodeBlock's output loop.
      case LzTokenKind::FilterRecord:
        c.main = kSymbolFilter;
        stats_.filterRecords++;
        break;
    }
  }
  return true;
}

// Sums frequency times code length over the four tables. A counted symbol whose length is 0 makes
// the block unencodable.
uint64_t LzBlockCoder::CostWithCurrentTables(const LzFrequencies& f) const {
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
  if (!add(g.main, kMainSymbols, main_) || !add(g.distance, kDistanceSymbols, distance_) ||
      !add(g.low, kLowDistanceSymbols, lowDistance_) ||
      !add(g.repeat, kRepeatLengthSymbols, repeatLength_))
    return UINT64_MAX;
  return bits;
}

bool LzBlockCoder::EncodeBlock(const LzToken* tokens, size_t count, const LzBlockPlan& plan,
                               const uint8_t* filterBytes, LzBlockEnd end) {
  const bool keep = plan.tableMode == LzTableMode::Keep;
  // A Keep block is required exactly when the previous file's tables are in force and this file
  // has no block yet. A mismatch fails before anything is written.
  if (keep != TablesKept()) return false;
  // A block with new tables starts with no repeat pending and with zero as the repeated low bits.
  if (!keep) {
    repeatedLowBits_ = 0;
    lowRepeatsLeft_ = 0;
  }
  partialLowRepeatOk_ = end != LzBlockEnd::FileEndKeep;
  if (!PrepareTokens(tokens, count, plan.allowLowRepeat)) return false;

  LzFrequencies f;
  f.Clear();
  // The end-of-block symbol is counted so that the built tables give it a code.
  f.main[kSymbolEndOfBlock]++;
  for (const Coded& c : coded_) {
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
    // Write returns true when it sent the lengths as a delta against the previous tables.
    if (header_.Write(lengths, plan.tableMode, &writer_))
      stats_.deltaHeaders++;
    else
      stats_.freshHeaders++;
    // The codes come from the same lengths the header carries, whether forced or built.
    main_.SetLengths(lengths + kMainLengthsStart, kMainSymbols);
    distance_.SetLengths(lengths + kDistanceLengthsStart, kDistanceSymbols);
    lowDistance_.SetLengths(lengths + kLowDistanceLengthsStart, kLowDistanceSymbols);
    repeatLength_.SetLengths(lengths + kRepeatLengthLengthsStart, kRepeatLengthSymbols);
  } else {
    stats_.keptTables++;
  }
  // This is set before the cost check. A failure after it leaves a header in the output, and the
  // caller then needs AbandonFile.
  fileStarted_ = true;
  // f already counts the end of block, which the cost counts once more: harmless for the check.
  if (CostWithCurrentTables(f) == UINT64_MAX) return false;
  stats_.blocks++;

  // Each token writes its main symbol, then its extras in the order the decoder reads them.
  for (const Coded& c : coded_) {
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
      // For a FilterRecord token, value is the record's offset in filterBytes and length is its
      // byte count.
      const uint8_t* record = filterBytes + c.token->value;
      for (uint32_t i = 0; i < c.token->length; i++) writer_.PutBits(record[i], 8);
    }
  }
  main_.Put(writer_, kSymbolEndOfBlock);
  // A single 1 bit means another block follows. Otherwise two bits follow: value 0 ends the file
  // keeping the tables, and value 1 ends it with new tables to come.
  switch (end) {
    case LzBlockEnd::NextBlock:
      writer_.PutBits(1, 1);
      break;
    case LzBlockEnd::FileEndKeep:
      writer_.PutBits(0, 2);
      break;
    case LzBlockEnd::FileEndNew:
      writer_.PutBits(1, 2);
      break;
  }
  // At a file's end, tablesValid_ decides whether the next file's first block must be a Keep
  // block.
  if (end != LzBlockEnd::NextBlock) {
    tablesValid_ = end == LzBlockEnd::FileEndKeep;
    fileStarted_ = false;
  }
  return true;
}
