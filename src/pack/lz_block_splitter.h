// Block splitting of the LZ encoder: estimates what a block of tokens costs with tables of its
// own, and closes a block where new tables pay for their header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/lz_block_coder.h"
#include "pack/lz_token.h"

// Estimated bits of a block with its own tables: symbols (without extra bits) plus header.
uint64_t EstimateBlockBits(const LzFrequencies& f);

class LzBlockSplitter {
 public:
  // Starts a file: no block is open.
  void Reset() { openEnd_ = 0; }

  // Codes the blocks closed among the tokens and removes them; the open block stays pending
  // until final, which codes it as the file's last block (its tables kept). False when the
  // coder refused a block (the others are still coded).
  bool Split(std::vector<LzToken>* tokens, bool final, LzBlockCoder* coder);
  // The records that filter tokens point into.
  void SetFilterBytes(const uint8_t* bytes) { filterBytes_ = bytes; }

 private:
  bool Emit(const LzToken* tokens, size_t count, LzBlockEnd end, LzBlockCoder* coder);

  // The open block: the first openEnd_ pending tokens.
  size_t openEnd_ = 0;
  uint64_t openCost_ = 0;
  LzFrequencies openFrequencies_;
  const uint8_t* filterBytes_ = nullptr;
};
