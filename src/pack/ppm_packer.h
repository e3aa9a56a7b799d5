// PPM blocks as a DataPacker for the tree packer: every file as one PPM block, or, per file,
// whichever of PPM and the LZ method packs smaller. Files are taken whole before coding.
#pragma once

#include <vector>

#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"
#include "pack/tree_packer.h"

enum class PpmChoice : uint8_t {
  Always,        // every file as PPM
  WhereSmaller,  // per file the smaller of PPM and LZ; in a solid archive the first file
                 // decides for all, since LZ matches cannot see what PPM blocks produced
};

class PpmPacker : public DataPacker {
 public:
  PpmPacker(PpmChoice choice, int level, int order, int megabytes, bool solid);
  // Filters for the files packed with LZ, where they make a file smaller.
  void SetFilters(bool on) { filters_ = on; }

  uint8_t Method() const override { return static_cast<uint8_t>(kMethodStored + level_); }
  uint8_t UnpackVersion() const override { return 29; }
  uint16_t EntryFlags() const override;
  bool MayStoreInstead() const override { return !solid_; }
  void Pack(const uint8_t* data, size_t size, bool last, ArchiveWriter& writer) override;

  // False once an encoder failed (the archive must not be kept).
  bool Ok() const { return ok_; }
  int PpmFiles() const { return ppmFiles_; }
  int LzFiles() const { return lzFiles_; }

 private:
  bool PackFile(std::vector<uint8_t>* out);
  bool PackLz(const uint8_t* data, size_t size, bool continuing, std::vector<uint8_t>* out);

  PpmChoice choice_;
  int level_;
  bool solid_;
  PpmEncoder ppm_;
  LzEncoder lz_;
  enum class Choice { Undecided, Ppm, Lz } solidMethod_ = Choice::Undecided;
  int filesPacked_ = 0;
  int ppmFiles_ = 0;
  int lzFiles_ = 0;
  bool ok_ = true;
  bool filters_ = false;
  std::vector<uint8_t> input_;
};
