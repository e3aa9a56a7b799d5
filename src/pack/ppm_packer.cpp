// Chooses between PPM and LZ per file and hands the packed bytes to the archive writer.
#include "pack/ppm_packer.h"

#include "pack/filter_planner.h"

namespace {
// Dictionary bits of an entry packed with the 4 MiB window.
constexpr uint16_t kFileDictionary4M = 0x00C0;
}  // namespace

// Levels outside 1 to 5 are clamped, and the clamped level also gives the method byte as
// kMethodStored plus the level.
PpmPacker::PpmPacker(PpmChoice choice, int level, int order, int megabytes, bool solid)
    : choice_(choice), level_(level < 1 ? 1 : level > 5 ? 5 : level), solid_(solid) {
  ppm_.Configure(order, megabytes);
}

uint16_t PpmPacker::EntryFlags() const {
  // EntryFlags is asked before a file is packed, so filesPacked_ counts only earlier files; the
  // first file of a solid archive has nothing to continue from and gets no solid flag.
  return static_cast<uint16_t>(kFileDictionary4M | (solid_ && filesPacked_ > 0 ? kFileSolid : 0));
}

void PpmPacker::Pack(const uint8_t* data, size_t size, bool last, ArchiveWriter& writer) {
  // Pieces are collected until the last one, so the whole file is coded at once. A failed file
  // still counts, its output is still written, and ok_ records the failure.
  input_.insert(input_.end(), data, data + size);
  if (!last) return;
  std::vector<uint8_t> out;
  if (!PackFile(&out)) ok_ = false;
  filesPacked_++;
  input_.clear();
  if (!out.empty()) writer.WriteEntryData(out.data(), out.size());
}

bool PpmPacker::PackFile(std::vector<uint8_t>* out) {
  const bool continuing = solid_ && filesPacked_ > 0;
  const uint8_t* data = input_.data();
  const size_t size = input_.size();
  Choice method = solidMethod_;
  if (choice_ == PpmChoice::Always) method = Choice::Ppm;
  if (method == Choice::Ppm) {
    ppmFiles_++;
    return ppm_.EncodeFile(data, size, continuing, out);
  }
  if (method == Choice::Lz) {
    lzFiles_++;
    return PackLz(data, size, continuing, out);
  }
  // Both ways; the smaller wins.
  std::vector<uint8_t> lzOut;
  bool lzOk = PackLz(data, size, continuing, &lzOut);
  bool ppmOk = ppm_.EncodeFile(data, size, continuing, out);
  // PPM wins only when it is strictly smaller or when LZ failed, so a tie goes to LZ. In a solid
  // archive this first decision is kept for every later file.
  bool usePpm = ppmOk && (!lzOk || out->size() < lzOut.size());
  if (solid_) solidMethod_ = usePpm ? Choice::Ppm : Choice::Lz;
  if (usePpm) {
    ppmFiles_++;
    return true;
  }
  lzFiles_++;
  out->swap(lzOut);
  return lzOk;
}

bool PpmPacker::PackLz(const uint8_t* data, size_t size, bool continuing,
                       std::vector<uint8_t>* out) {
  // Without filters the LZ encoder packs the file in one call; with them, the filtered data go in
  // between BeginFile and FinishFile.
  if (!filters_) return lz_.Compress(data, size, level_, continuing, out);
  out->clear();
  lz_.BeginFile(level_, continuing);
  AddFilteredData(lz_, data, size, ChooseFilters(data, size, level_));
  return lz_.FinishFile(out);
}
