// The LZ decoder of the 4 MiB-window method over memory: packed bytes in, the unpacked bytes
// out. One object keeps the decoder's state across the files of a solid stream.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "unpack/lz_decoder.h"
#include "unpack/packed_stream.h"

class LzMemoryDecoder {
 public:
  LzMemoryDecoder() : decoder_(new LzDecoder(&stream_)) {}

  // Decodes one file of expected bytes; returns what was written (never more than expected).
  std::vector<uint8_t> Decode(const std::vector<uint8_t>& packed, size_t expected, bool solid) {
    std::vector<uint8_t> out(expected + 1, 0xEE);
    stream_.ResetStream();
    stream_.SetMemoryInput(packed.data(), packed.size());
    stream_.StartFile(StreamFile{static_cast<int64_t>(packed.size())});
    stream_.SetMemoryOutput(out.data(), static_cast<uint32_t>(expected));
    decoder_->DecodeFile(29, solid, static_cast<int64_t>(expected));
    written_ = stream_.UnpackedWritten();
    out.resize(static_cast<size_t>(written_));
    return out;
  }
  uint64_t written() const { return written_; }

 private:
  PackedStream stream_;
  std::unique_ptr<LzDecoder> decoder_;
  uint64_t written_ = 0;
};
