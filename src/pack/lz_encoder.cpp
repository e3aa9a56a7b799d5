// LZ encoder: the levels' settings, input a window at a time through the level's parser, and
// the tokens through the block splitter into the block coder.
#include "pack/lz_encoder.h"

#include <algorithm>

namespace {

struct LevelConfig {
  int chainDepth;  // candidates per search (in hash rows below level 4)
  uint32_t niceLength;
  int lazySteps;
  bool optimal;
  bool secondPass;
  uint32_t sparseAfter;  // inside a longer match only its start and end enter the tables
  uint32_t lazyBelow;    // lazy levels: only a match shorter than this is deferred
  uint32_t goodLength;   // lazy levels: a deferral of a match this long searches less
};

const LevelConfig kLevels[6] = {
    {4, 16, 0, false, false, 16, 0, 0},     // (level 0 is treated as 1)
    {4, 24, 0, false, false, 16, 0, 0},     // 1: greedy, few candidates, sparse insertion
    {8, 32, 1, false, false, 32, 16, 8},    // 2: one lazy step for short matches
    {16, 64, 1, false, false, 0, 32, 8},    // 3: the same, twice the candidates
    {24, 64, 0, true, false, 0, 0, 0},      // 4: optimal parsing over binary trees
    {48, 128, 0, true, true, 0, 0, 0},      // 5: the same, parsing twice
};

}  // namespace

LzEncoder::LzEncoder() { Reset(); }

void LzEncoder::Reset() {
  coder_.Reset();
  finder_.Reset();
}

bool LzEncoder::EncodeTokens(const LzToken* tokens, const LzBlockPlan* blocks, size_t blockCount,
                             const uint8_t* filterBytes, LzFileEnd fileEnd, LzFileStart start,
                             std::vector<uint8_t>* out) {
  if (start == LzFileStart::Fresh) Reset();
  coder_.BeginFile();
  bool ok = blockCount > 0;
  // Kept tables from the previous file must be used first; leave them at once if not wanted.
  if (ok && coder_.TablesKept() && blocks[0].tableMode != LzTableMode::Keep)
    ok = coder_.EncodeBlock(nullptr, 0, {LzTableMode::Keep, 0}, filterBytes, LzBlockEnd::NextBlock);
  size_t at = 0;
  for (size_t b = 0; ok && b < blockCount; b++) {
    LzBlockEnd end = b + 1 < blockCount || fileEnd == LzFileEnd::NextBlock
                         ? LzBlockEnd::NextBlock
                         : (fileEnd == LzFileEnd::KeepTables ? LzBlockEnd::FileEndKeep
                                                             : LzBlockEnd::FileEndNew);
    ok = coder_.EncodeBlock(tokens + at, blocks[b].tokenCount, blocks[b], filterBytes, end);
    at += blocks[b].tokenCount;
  }
  *out = coder_.Finish();
  if (!ok) coder_.AbandonFile();
  return ok;
}

void LzEncoder::BeginFile(int level, bool solid) {
  if (!solid) Reset();
  const LevelConfig& config = kLevels[std::min(std::max(level, 1), 5)];
  finder_.Configure(config.chainDepth, config.niceLength,
                    config.optimal ? MatchSearch::Tree : MatchSearch::Rows);
  coder_.BeginFile();
  failed_ = false;
  parseDistances_ = coder_.Distances();
  splitter_.Reset();
  optimalLevel_ = config.optimal;
  lazy_.Configure(config.lazySteps, config.sparseAfter, config.lazyBelow, config.goodLength);
  optimal_.Configure(config.niceLength, config.secondPass);
  if (!solid) optimal_.SeedStatistics();
  tokens_.clear();
  pending_.clear();
  filterBytes_.clear();
  splitter_.SetFilterBytes(nullptr);
}

void LzEncoder::AddFilterRecord(const uint8_t* record, size_t size) {
  // The record goes between the tokens of the data before it and those of the data after.
  if (!pending_.empty()) ParsePiece(pending_.data(), pending_.size());
  pending_.clear();
  tokens_.push_back(LzToken::Filter(uint32_t(filterBytes_.size()), uint32_t(size)));
  filterBytes_.insert(filterBytes_.end(), record, record + size);
  splitter_.SetFilterBytes(filterBytes_.data());
}

void LzEncoder::ParsePiece(const uint8_t* data, size_t size) {
  size_t pos = finder_.Append(data, size);
  const size_t end = pos + size;
  while (pos < end) {
    size_t stop = std::min<size_t>(pos + 0x10000, end);
    pos = optimalLevel_ ? optimal_.Parse(pos, stop, &finder_, &parseDistances_, &tokens_)
                        : lazy_.Parse(pos, stop, &finder_, &parseDistances_, &tokens_);
    if (!splitter_.Split(&tokens_, false, &coder_)) failed_ = true;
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

void LzEncoder::TakeOutput(std::vector<uint8_t>* out) { coder_.TakeOutput(out); }

bool LzEncoder::FinishFile(std::vector<uint8_t>* out) {
  ParsePiece(pending_.data(), pending_.size());
  pending_.clear();
  if (!splitter_.Split(&tokens_, true, &coder_)) failed_ = true;
  std::vector<uint8_t> rest = coder_.Finish();
  out->insert(out->end(), rest.begin(), rest.end());
  if (failed_) coder_.AbandonFile();
  return !failed_;
}

bool LzEncoder::Compress(const uint8_t* data, size_t size, int level, bool solid,
                         std::vector<uint8_t>* out) {
  out->clear();
  BeginFile(level, solid);
  AddData(data, size);
  return FinishFile(out);
}
