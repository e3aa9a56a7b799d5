// Feeds a file's pieces through the LZ encoder and its packed bytes to the archive writer.
#include "pack/lz_packer.h"

#include "pack/filter_planner.h"

namespace {
// Dictionary bits of an entry packed with the 4 MiB window.
constexpr uint16_t kFileDictionary4M = 0x00C0;
// Files are gathered whole for the filter choice up to this size; larger ones go unfiltered.
constexpr size_t kMaxFilteredFile = size_t(64) << 20;
}  // namespace

uint16_t LzPacker::EntryFlags() const {
  return static_cast<uint16_t>(kFileDictionary4M | (solid_ && filesPacked_ > 0 ? kFileSolid : 0));
}

void LzPacker::Pack(const uint8_t* data, size_t size, bool last, ArchiveWriter& writer) {
  if (!inFile_) {
    encoder_.BeginFile(level_, solid_ && filesPacked_ > 0);
    inFile_ = true;
    buffering_ = filters_;
    whole_.clear();
  }
  if (buffering_ && whole_.size() + size > kMaxFilteredFile) {
    encoder_.AddData(whole_.data(), whole_.size());
    whole_.clear();
    buffering_ = false;
  }
  if (buffering_) {
    whole_.insert(whole_.end(), data, data + size);
    if (last) {
      AddFilteredData(encoder_, whole_.data(), whole_.size(),
                      ChooseFilters(whole_.data(), whole_.size(), level_));
      whole_.clear();
    }
  } else {
    encoder_.AddData(data, size);
  }
  output_.clear();
  if (last) {
    ok_ = encoder_.FinishFile(&output_) && ok_;
    inFile_ = false;
    filesPacked_++;
  } else {
    encoder_.TakeOutput(&output_);
  }
  if (!output_.empty()) writer.WriteEntryData(output_.data(), output_.size());
}
