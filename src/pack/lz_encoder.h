// LZ encoder of the 4 MiB-window method (unpack version 29): turns data, or an explicit list of
// tokens and block layouts, into the bit stream the LZ decoder reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/bit_writer.h"
#include "pack/huffman_encoder.h"
#include "pack/match_finder.h"
#include "unpack/lz_tables.h"

enum class LzTokenKind : uint8_t {
  Literal,       // value: the byte
  Match,         // length, distance: a long match (length counts the decoder's additions)
  ShortMatch,    // distance 1 to 256, length 2
  RepeatLast,    // the previous match again
  RecentMatch,   // value: index 0 to 3 of the recent distances; length 2 to 257
  FilterRecord,  // value: offset, length: size of a raw filter record in the filter bytes
};

struct LzToken {
  LzTokenKind kind;
  uint32_t value;
  uint32_t length;
  uint32_t distance;

  static LzToken Literal(uint8_t byte) { return {LzTokenKind::Literal, byte, 1, 0}; }
  static LzToken Match(uint32_t length, uint32_t distance) {
    return {LzTokenKind::Match, 0, length, distance};
  }
  static LzToken ShortMatch(uint32_t distance) {
    return {LzTokenKind::ShortMatch, 0, 2, distance};
  }
  static LzToken RepeatLast() { return {LzTokenKind::RepeatLast, 0, 0, 0}; }
  static LzToken Recent(int index, uint32_t length) {
    return {LzTokenKind::RecentMatch, static_cast<uint32_t>(index), length, 0};
  }
  static LzToken Filter(uint32_t offset, uint32_t size) {
    return {LzTokenKind::FilterRecord, offset, size, 0};
  }
};

// How a block's code tables are sent.
enum class LzTableMode : uint8_t {
  Auto,   // whichever of Fresh and Delta is smaller
  Fresh,  // plain code lengths
  Delta,  // each length as a change to the previous table set
  Keep,   // no header: the tables of the previous solid file go on (first block of a file only)
};

struct LzBlockPlan {
  LzTableMode tableMode;
  size_t tokenCount;
  // Lets long distances share their low 4 bits through the low-distance repeat code.
  bool allowLowRepeat = true;
  // Code lengths to use instead of lengths built from the block's statistics (404 entries,
  // main, distance, low distance, repeat length); every symbol the block uses needs a code.
  const uint8_t* forcedLengths = nullptr;
};

// Symbol counts of the four code tables of one block.
struct LzFrequencies {
  uint32_t main[kMainSymbols];
  uint32_t distance[kDistanceSymbols];
  uint32_t low[kLowDistanceSymbols];
  uint32_t repeat[kRepeatLengthSymbols];
  void Clear() {
    for (uint32_t& v : main) v = 0;
    for (uint32_t& v : distance) v = 0;
    for (uint32_t& v : low) v = 0;
    for (uint32_t& v : repeat) v = 0;
  }
  void Add(const LzFrequencies& o) {
    for (int i = 0; i < kMainSymbols; i++) main[i] += o.main[i];
    for (int i = 0; i < kDistanceSymbols; i++) distance[i] += o.distance[i];
    for (int i = 0; i < kLowDistanceSymbols; i++) low[i] += o.low[i];
    for (int i = 0; i < kRepeatLengthSymbols; i++) repeat[i] += o.repeat[i];
  }
  void Halve() {
    for (uint32_t& v : main) v = (v + 1) / 2;
    for (uint32_t& v : distance) v = (v + 1) / 2;
    for (uint32_t& v : low) v = (v + 1) / 2;
    for (uint32_t& v : repeat) v = (v + 1) / 2;
  }
};

// What an encoding used; tests check that a fixture reaches the decoder path it means to.
struct LzEncodeStats {
  uint64_t literals = 0, matches = 0, shortMatches = 0, repeatLast = 0, filterRecords = 0;
  uint64_t recent[kRecentDistanceCount] = {};
  uint64_t lowRepeatCodes = 0;
  uint64_t blocks = 0, freshHeaders = 0, deltaHeaders = 0, keptTables = 0;
};

class LzEncoder {
 public:
  LzEncoder();
  ~LzEncoder();
  LzEncoder(const LzEncoder&) = delete;
  LzEncoder& operator=(const LzEncoder&) = delete;

  // Forgets everything a solid stream carries from file to file.
  void Reset();

  // Encodes one file as the given blocks of tokens. keepTables ends the file with the
  // "tables stay" mark, so the next solid file may start without a header. solid continues
  // the state of the previous file; otherwise the state is reset first. Returns false (and
  // leaves out partial) when a token cannot be expressed.
  bool EncodeTokens(const LzToken* tokens, const LzBlockPlan* blocks, size_t blockCount,
                    const uint8_t* filterBytes, bool keepTables, bool solid,
                    std::vector<uint8_t>* out);

  // Compresses one file at level 1 (fastest) to 5 (smallest); solid continues the previous
  // file's window, distances and tables. The stream ends with its tables kept, so a solid
  // next file may go on with them. False only on an internal inconsistency.
  bool Compress(const uint8_t* data, size_t size, int level, bool solid,
                std::vector<uint8_t>* out);

  // The same as Compress, a piece at a time: BeginFile, AddData for each piece, TakeOutput
  // whenever the packed bytes so far are wanted, and FinishFile for the rest.
  void BeginFile(int level, bool solid);
  void AddData(const uint8_t* data, size_t size);
  void TakeOutput(std::vector<uint8_t>* out);  // appends to out
  bool FinishFile(std::vector<uint8_t>* out);  // appends to out

  const LzEncodeStats& Stats() const { return stats_; }

 private:
  struct Coded;
  enum class BlockEnd : uint8_t { NextBlock, FileEndKeep, FileEndNew };

  bool EncodeBlock(const LzToken* tokens, size_t count, const LzBlockPlan& plan,
                   const uint8_t* filterBytes, BlockEnd end);
  bool PrepareTokens(const LzToken* tokens, size_t count, bool allowLowRepeat,
                     std::vector<Coded>* coded);
  void WriteTableHeader(const uint8_t* lengths, LzTableMode mode);

  // Parsing and block splitting of Compress. The parsers return where they stopped (a match
  // may run past end).
  void ParsePiece(const uint8_t* data, size_t size);
  size_t ParseLazy(size_t pos, size_t end, int lazySteps, std::vector<LzToken>* tokens);
  size_t ParseOptimal(size_t pos, size_t end, std::vector<LzToken>* tokens);
  enum class OptimalPassMode : uint8_t { Search, Record, Replay };
  size_t OptimalPass(size_t pos, size_t end, OptimalPassMode mode, std::vector<LzToken>* tokens);
  // The token for a match under the parser's recent distances, which it then updates.
  LzToken MakeMatchToken(uint32_t length, uint32_t distance);
  void SeedPriceStatistics();
  void SplitBlocks(std::vector<LzToken>* tokens, bool final);
  void EmitBlock(const LzToken* tokens, size_t count, BlockEnd end);

  BitWriter writer_;
  LzEncodeStats stats_;
  MatchFinder finder_;
  bool failed_ = false;
  int level_ = 1;
  std::vector<uint8_t> pending_;  // input not yet parsed
  std::vector<LzToken> tokens_;   // parsed, not yet in a closed block
  bool partialLowRepeatOk_ = true;  // the low repeat may outlast the block's long distances

  // State the decoder carries: it must evolve here exactly as there.
  uint32_t recent_[kRecentDistanceCount];
  uint32_t prevLength_, prevDistance_;
  uint32_t repeatedLowBits_;
  int lowRepeatsLeft_;
  uint8_t previousLengths_[kTableLengthsTotal];
  bool tablesValid_;  // the last file ended with its tables kept
  bool fileStarted_;  // a block header or kept tables are in force for this file
  HuffmanEncoder main_, distance_, lowDistance_, repeatLength_;

  // The parser's view of the recent distances (ahead of the encoder by the pending tokens).
  uint32_t parseRecent_[kRecentDistanceCount];
  uint32_t parsePrevLength_, parsePrevDistance_;

  // The open block of the splitter: its first openEnd_ pending tokens.
  size_t openEnd_ = 0;
  uint64_t openCost_ = 0;
  LzFrequencies openFrequencies_;

  // Optimal parsing: statistics of the recent tokens, prices and path nodes.
  struct Prices;
  struct OptimalScratch;
  LzFrequencies priceStatistics_;
  std::unique_ptr<OptimalScratch> optimal_;
  uint32_t niceLength_ = 0;

  // Scratch of the block encoder, kept for its capacity.
  std::vector<Coded> coded_;
  std::vector<int8_t> lowBits_;
  std::vector<uint32_t> lowIndex_;
};
