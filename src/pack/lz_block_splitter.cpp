// Block splitting: segments of tokens join the open block while one set of tables for both
// costs less than two; the first block of a solid file may go on with the previous tables.
#include "pack/lz_block_splitter.h"

#include <algorithm>

#include "pack/huffman_encoder.h"
#include "pack/lz_table_header.h"

namespace {

constexpr size_t kSplitSegment = 2048;  // tokens between block-split decisions
// An open block this long is closed even where one set of tables would do: the tokens and
// their codes then stay in the cache, at the price of a table header now and then.
constexpr size_t kMaxOpenTokens = 32768;

uint64_t TableCost(const uint32_t* freq, int n, uint8_t* lengths) {
  BuildLengthLimitedLengths(freq, n, kMaxCodeLength, lengths);
  uint64_t bits = 0;
  for (int i = 0; i < n; i++) bits += uint64_t(freq[i]) * lengths[i];
  return bits;
}

}  // namespace

uint64_t EstimateBlockBits(const LzFrequencies& f) {
  LzFrequencies g = f;
  g.main[kSymbolEndOfBlock]++;
  uint8_t lengths[kTableLengthsTotal];
  uint64_t bits = TableCost(g.main, kMainSymbols, lengths + kMainLengthsStart) +
                  TableCost(g.distance, kDistanceSymbols, lengths + kDistanceLengthsStart) +
                  TableCost(g.low, kLowDistanceSymbols, lengths + kLowDistanceLengthsStart) +
                  TableCost(g.repeat, kRepeatLengthSymbols, lengths + kRepeatLengthLengthsStart);
  return bits + LzTableHeader::EstimatePlainBits(lengths);
}

bool LzBlockSplitter::Emit(const LzToken* tokens, size_t count, LzBlockEnd end,
                           LzBlockCoder* coder) {
  bool ok = true;
  LzBlockPlan plan{LzTableMode::Auto, count};
  if (coder->TablesKept()) {
    // The previous file's tables are in force: go on with them when they are good enough.
    LzFrequencies f;
    f.Clear();
    for (size_t i = 0; i < count; i++) f.Count(tokens[i]);
    uint64_t old = coder->CostWithCurrentTables(f);
    if (old != UINT64_MAX && old <= EstimateBlockBits(f)) {
      plan.tableMode = LzTableMode::Keep;
      plan.allowLowRepeat = coder->LowRepeatCoded();
    } else if (!coder->EncodeBlock(nullptr, 0, {LzTableMode::Keep, 0}, nullptr,
                                   LzBlockEnd::NextBlock)) {
      ok = false;
    }
  }
  if (!coder->EncodeBlock(tokens, count, plan, filterBytes_, end)) ok = false;
  return ok;
}

bool LzBlockSplitter::Split(std::vector<LzToken>* tokens, bool final, LzBlockCoder* coder) {
  bool ok = true;
  while (tokens->size() - openEnd_ >= kSplitSegment || (final && openEnd_ < tokens->size())) {
    size_t segmentEnd = std::min(openEnd_ + kSplitSegment, tokens->size());
    LzFrequencies segment;
    segment.Clear();
    for (size_t i = openEnd_; i < segmentEnd; i++) segment.Count((*tokens)[i]);
    uint64_t segmentCost = EstimateBlockBits(segment);
    if (openEnd_ == 0) {
      openFrequencies_ = segment;
      openCost_ = segmentCost;
      openEnd_ = segmentEnd;
      continue;
    }
    LzFrequencies merged = openFrequencies_;
    merged.Add(segment);
    uint64_t mergedCost = EstimateBlockBits(merged);
    if (mergedCost <= openCost_ + segmentCost && openEnd_ < kMaxOpenTokens) {
      openFrequencies_ = merged;
      openCost_ = mergedCost;
      openEnd_ = segmentEnd;
    } else {
      if (!Emit(tokens->data(), openEnd_, LzBlockEnd::NextBlock, coder)) ok = false;
      tokens->erase(tokens->begin(), tokens->begin() + static_cast<ptrdiff_t>(openEnd_));
      openEnd_ = segmentEnd - openEnd_;
      openFrequencies_ = segment;
      openCost_ = segmentCost;
    }
  }
  if (final) {
    if (!Emit(tokens->data(), tokens->size(), LzBlockEnd::FileEndKeep, coder)) ok = false;
    tokens->clear();
    openEnd_ = 0;
  }
  return ok;
}
