// The LZ decoder with its context model fed raw packed data in which PPM blocks are expected,
// optionally as a solid chain of two files (the second continues the model; the layout is in
// raw_packed_input.h). Sizes are taken below 256 KiB: a well-predicted model turns a few bytes
// into megabytes, which would only slow the search down. The memory byte of a file's first
// header is taken below 16: every new model size costs the sanitizer a pass over the whole
// block, which for sizes up to 256 MiB took most of the time (headers inside the data keep the
// full range).
#include <vector>

#include "fuzz_support.h"
#include "raw_packed_input.h"
#include "unpack/lz_decoder.h"
#include "unpack/ppm_model.h"

namespace {

void CapFirstModelSize(std::vector<uint8_t>& packed) {
  if (packed.size() >= 2 && (packed[0] & 0xA0) == 0xA0) packed[1] &= 0x0F;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartRun();
  static PackedStream stream;
  static LzDecoder decoder(&stream);
  static PpmModel model;
  decoder.SetContextModel(&model);
  RawInputRules rules;
  rules.sizeMask = 0x3FFFF;
  rules.adjustPacked = CapFirstModelSize;
  DecodeRawInput(decoder, stream, data, size, rules);
  return 0;
}
