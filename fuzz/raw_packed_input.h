// The input layout of the raw decoder targets: a flag byte (bit 0: a second, solid file
// follows), the first file's unpacked size (3 bytes, little-endian) and packed length (3 bytes),
// its packed bytes; then, for a chain, the second file's unpacked size (3 bytes) and its packed
// bytes (the rest). Each file is decoded with the output checked against its size and the
// window positions checked to stay inside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "unpack/lz_decoder.h"

inline uint32_t Get24(const uint8_t* p) { return p[0] | p[1] << 8 | uint32_t(p[2]) << 16; }

// What a target may change in each file before it is decoded (its packed bytes, and the
// unpacked size through the mask).
struct RawInputRules {
  uint32_t sizeMask = 0xFFFFFF;
  void (*adjustPacked)(std::vector<uint8_t>& packed) = nullptr;
};

inline void DecodeRawFile(LzDecoder& decoder, PackedStream& stream, const uint8_t* data,
                          size_t size, uint32_t expected, bool solid, const RawInputRules& rules) {
  static std::vector<uint8_t> packed;
  packed.assign(data, data + size);
  if (rules.adjustPacked != nullptr) rules.adjustPacked(packed);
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

inline void DecodeRawInput(LzDecoder& decoder, PackedStream& stream, const uint8_t* data,
                           size_t size, const RawInputRules& rules) {
  if (size < 7) return;
  const bool chain = (data[0] & 1) != 0;
  const uint32_t firstSize = Get24(data + 1) & rules.sizeMask;
  size_t firstPacked = Get24(data + 4);
  data += 7;
  size -= 7;
  if (firstPacked > size) firstPacked = size;
  DecodeRawFile(decoder, stream, data, firstPacked, firstSize, false, rules);
  data += firstPacked;
  size -= firstPacked;
  if (chain && size >= 3)
    DecodeRawFile(decoder, stream, data + 3, size - 3, Get24(data) & rules.sizeMask, true, rules);
}
