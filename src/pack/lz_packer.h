// The LZ method (unpack version 29) as a DataPacker for the tree packer: levels 1 to 5, and
// a solid mode where every file after the first continues the previous one's state.
#pragma once

#include <vector>

#include "pack/lz_encoder.h"
#include "pack/tree_packer.h"

class LzPacker : public DataPacker {
 public:
  LzPacker(int level, bool solid) : level_(level), solid_(solid) {}
  // Filters (x86 calls, pictures, audio, tables, text) where they make a file smaller.
  void SetFilters(bool on) { filters_ = on; }

  uint8_t Method() const override { return static_cast<uint8_t>(kMethodStored + level_); }
  uint8_t UnpackVersion() const override { return 29; }
  // Files after the first of a solid archive carry the solid flag; all name the 4 MiB window.
  uint16_t EntryFlags() const override;
  // Not in solid archives: the next file's data continue this file's encoder state, which a
  // stored entry in between would break for the reader.
  bool MayStoreInstead() const override { return !solid_; }
  void Pack(const uint8_t* data, size_t size, bool last, ArchiveWriter& writer) override;

  // False once the encoder met an inconsistency (the archive must not be kept).
  bool Ok() const { return ok_; }

 private:
  LzEncoder encoder_;
  int level_;
  bool solid_;
  bool inFile_ = false;
  int filesPacked_ = 0;
  bool ok_ = true;
  bool filters_ = false;
  bool buffering_ = false;        // the file is gathered whole to choose its filters
  std::vector<uint8_t> whole_;
  std::vector<uint8_t> output_;
};
