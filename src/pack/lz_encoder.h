// LZ encoder of the 4 MiB-window method (unpack version 29): turns data, or an explicit list of
// tokens and block layouts, into the bit stream the LZ decoder reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/lz_block_coder.h"
#include "pack/lz_block_splitter.h"
#include "pack/lz_lazy_parser.h"
#include "pack/lz_optimal_parser.h"
#include "pack/lz_token.h"
#include "pack/match_finder.h"

// How a file of explicit tokens ends: with the "tables stay" mark, so that the next solid file
// may start without a header, or with new tables to come; or its last block announces another
// block that the caller writes next at the byte boundary (a PPM block).
enum class LzFileEnd : uint8_t { KeepTables, NewTables, NextBlock };
// Whether a file of explicit tokens continues the state of the previous file.
enum class LzFileStart : uint8_t { Fresh, Solid };

class LzEncoder {
 public:
  LzEncoder();
  LzEncoder(const LzEncoder&) = delete;
  LzEncoder& operator=(const LzEncoder&) = delete;

  // Forgets everything a solid stream carries from file to file.
  void Reset();

  // Encodes one file as the given blocks of tokens; a Fresh start resets the state first.
  // Returns false (and leaves out partial) when a token cannot be expressed.
  bool EncodeTokens(const LzToken* tokens, const LzBlockPlan* blocks, size_t blockCount,
                    const uint8_t* filterBytes, LzFileEnd fileEnd, LzFileStart start,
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
  // Puts a filter record (first byte, length bytes, body) before the data added next.
  void AddFilterRecord(const uint8_t* record, size_t size);
  bool FinishFile(std::vector<uint8_t>* out);  // appends to out

  const LzEncodeStats& Stats() const { return coder_.Stats(); }

 private:
  // Parses a piece of input and codes the blocks it closes.
  void ParsePiece(const uint8_t* data, size_t size);

  LzBlockCoder coder_;
  LzBlockSplitter splitter_;
  MatchFinder finder_;
  LzLazyParser lazy_;
  LzOptimalParser optimal_;
  bool optimalLevel_ = false;
  bool failed_ = false;
  std::vector<uint8_t> pending_;  // input not yet parsed
  std::vector<LzToken> tokens_;   // parsed, not yet in a closed block
  std::vector<uint8_t> filterBytes_;  // the records of this file's filter tokens
  // The parser's view of the recent distances (ahead of the coder by the pending tokens).
  LzRecentDistances parseDistances_;
};
