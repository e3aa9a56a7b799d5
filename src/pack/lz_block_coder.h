// Block coder of the LZ encoder: turns tokens into the symbols and raw bits of blocks, with the
// state the decoder carries (recent distances, low-distance repeats, code tables) mirrored here
// so that both evolve alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/bit_writer.h"
#include "pack/huffman_encoder.h"
#include "pack/lz_table_header.h"
#include "pack/lz_token.h"
#include "unpack/lz_tables.h"

struct LzBlockPlan {
  LzTableMode tableMode;
  size_t tokenCount;
  // Lets long distances share their low 4 bits through the low-distance repeat code.
  bool allowLowRepeat = true;
  // Code lengths to use instead of lengths built from the block's statistics (404 entries,
  // main, distance, low distance, repeat length); every symbol the block uses needs a code.
  const uint8_t* forcedLengths = nullptr;
};

// How a block ends: another block follows, or the file ends with its tables kept for the next
// solid file or not.
enum class LzBlockEnd : uint8_t { NextBlock, FileEndKeep, FileEndNew };

// What an encoding used; tests check that a fixture reaches the decoder path it means to.
struct LzEncodeStats {
  uint64_t literals = 0, matches = 0, shortMatches = 0, repeatLast = 0, filterRecords = 0;
  uint64_t recent[kRecentDistanceCount] = {};
  uint64_t lowRepeatCodes = 0;
  uint64_t blocks = 0, freshHeaders = 0, deltaHeaders = 0, keptTables = 0;
};

class LzBlockCoder {
 public:
  LzBlockCoder();
  ~LzBlockCoder();
  LzBlockCoder(const LzBlockCoder&) = delete;
  LzBlockCoder& operator=(const LzBlockCoder&) = delete;

  // Forgets everything a solid stream carries from file to file.
  void Reset();
  // Starts a file's output; the solid state stays.
  void BeginFile();
  // Codes one block; filterBytes holds the records of FilterRecord tokens. False (with part
  // of the block written) when a token cannot be expressed or a symbol has no code.
  bool EncodeBlock(const LzToken* tokens, size_t count, const LzBlockPlan& plan,
                   const uint8_t* filterBytes, LzBlockEnd end);
  // After a failed file: the next one must not rely on kept tables.
  void AbandonFile() {
    fileStarted_ = false;
    tablesValid_ = false;
  }

  // The previous file's tables are in force and this file has no block yet: its first block
  // must be a Keep block (an empty one leaves them).
  bool TablesKept() const { return !fileStarted_ && tablesValid_; }
  // Bits of a block with these counts under the tables in force, or UINT64_MAX when one of
  // its symbols has no code.
  uint64_t CostWithCurrentTables(const LzFrequencies& f) const;
  // The tables in force have a code for the low-distance repeat.
  bool LowRepeatCoded() const { return lowDistance_.Length(kLowDistanceRepeat) != 0; }
  const LzRecentDistances& Distances() const { return distances_; }

  void TakeOutput(std::vector<uint8_t>* out) { writer_.TakeCompleteBytes(out); }
  std::vector<uint8_t> Finish() { return writer_.Finish(); }
  const LzEncodeStats& Stats() const { return stats_; }

 private:
  struct Coded;
  bool PrepareTokens(const LzToken* tokens, size_t count, bool allowLowRepeat);

  BitWriter writer_;
  LzEncodeStats stats_;
  bool partialLowRepeatOk_ = true;  // the low repeat may outlast the block's long distances

  // State the decoder carries: it must evolve here exactly as there.
  LzRecentDistances distances_;
  uint32_t repeatedLowBits_;
  int lowRepeatsLeft_;
  LzTableHeader header_;
  bool tablesValid_;  // the last file ended with its tables kept
  bool fileStarted_;  // a block header or kept tables are in force for this file
  HuffmanEncoder main_, distance_, lowDistance_, repeatLength_;

  // Scratch, kept for its capacity.
  std::vector<Coded> coded_;
  std::vector<int8_t> lowBits_;
  std::vector<uint32_t> lowIndex_;
};
