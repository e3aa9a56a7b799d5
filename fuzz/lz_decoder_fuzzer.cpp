// The LZ decoder fed raw packed data, optionally as a solid chain of two files (the layout is
// in raw_packed_input.h).
#include "fuzz_support.h"
#include "raw_packed_input.h"
#include "unpack/lz_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartRun();
  static PackedStream stream;
  static LzDecoder decoder(&stream);
  DecodeRawInput(decoder, stream, data, size, RawInputRules{});
  return 0;
}
