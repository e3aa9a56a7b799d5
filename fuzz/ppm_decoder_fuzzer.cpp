// The LZ decoder with its context model fed raw packed data in which PPM blocks are expected,
// optionally as a solid chain of two files (the second continues the model).
// Input: a flag byte (bit 0: a second, solid file follows), the first file's unpacked size
// (3 bytes, little-endian) and packed length (3 bytes), its packed bytes; then, for a chain,
// the second file's unpacked size (3 bytes) and its packed bytes (the rest). Sizes are taken
// below 256 KiB: a well-predicted model turns a few bytes into megabytes, which would only
// slow the search down. The memory byte of a file's first header is taken below 16: every
// new model size costs the sanitizer a pass over the whole block, which for sizes up to 256 MiB
// took most of the time (headers inside the data keep the full range).
#include <vector>

#include "fuzz_support.h"
#include "unpack/lz_decoder.h"
#include "unpack/ppm_model.h"

namespace {

uint32_t Get24(const uint8_t* p) { return p[0] | p[1] << 8 | uint32_t(p[2]) << 16; }
constexpr uint32_t kSizeMask = 0x3FFFF;

void Decode(LzDecoder& decoder, PackedStream& stream, const uint8_t* data, size_t size,
            uint32_t expected, bool solid) {
  static std::vector<uint8_t> packed;
  packed.assign(data, data + size);
  if (size >= 2 && (packed[0] & 0xA0) == 0xA0) packed[1] &= 0x0F;
  stream.ResetStream();
  stream.SetMemoryInput(packed.data(), size);
  StreamFile file;
  file.packedSize = int64_t(size);
  file.use = UnpackedUse::CheckOnly;
  stream.StartFile(file);
  decoder.DecodeFile(29, solid, expected);
  if (stream.UnpackedWritten() > expected) __builtin_trap();
  const LzDecoderState& state = decoder.State();
  if (state.WritePos > kWindowMask || state.FlushedPos > kWindowMask) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartRun();
  static PackedStream stream;
  static LzDecoder decoder(&stream);
  static PpmModel model;
  decoder.SetContextModel(&model);
  if (size < 7) return 0;
  bool chain = (data[0] & 1) != 0;
  uint32_t firstSize = Get24(data + 1) & kSizeMask;
  size_t firstPacked = Get24(data + 4);
  data += 7;
  size -= 7;
  if (firstPacked > size) firstPacked = size;
  Decode(decoder, stream, data, firstPacked, firstSize, false);
  data += firstPacked;
  size -= firstPacked;
  if (chain && size >= 3)
    Decode(decoder, stream, data + 3, size - 3, Get24(data) & kSizeMask, true);
  return 0;
}
