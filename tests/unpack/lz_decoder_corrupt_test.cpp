// Corrupt, truncated and random inputs: decoding must end and stay inside its buffers (run
// under the sanitizer build to check the latter).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "lz_stream_builder.h"
#include "unpack/lz_decoder.h"

namespace {

std::vector<uint8_t> ValidStream(std::mt19937& random) {
  LzStreamBuilder b;
  for (int block = 0; block < 3; block++) {
    if (block > 0) b.NextBlock();
    b.BlockHeader(LzStreamBuilder::FullLengths(), block == 2, block == 1);
    for (int i = 0; i < 400; i++) {
      switch (random() % 6) {
        case 0: b.LongMatch(3 + random() % 250, 1 + random() % 5000); break;
        case 1: b.ShortMatch(1 + random() % 256); break;
        case 2: b.RecentMatch(int(random() % 4), 2 + random() % 200); break;
        case 3: b.RepeatLast(); break;
        default: b.Literal(uint8_t(random())); break;
      }
    }
  }
  b.EndOfFile(random() % 2 == 0);
  return b.Finish();
}

TEST(LzDecoderCorruptTest, DamagedInputsEndCleanly) {
  std::mt19937 random(2024);
  PackedStream stream;
  LzDecoder decoder(&stream);
  std::vector<uint8_t> out(1 << 16);
  for (int round = 0; round < 1500; round++) {
    std::vector<uint8_t> packed;
    switch (round % 4) {
      case 0: {  // random bytes, LZ or PPM marker as they come
        packed.resize(random() % 4000);
        for (uint8_t& byte : packed) byte = uint8_t(random());
        break;
      }
      case 1: {  // a valid stream cut anywhere
        packed = ValidStream(random);
        packed.resize(random() % (packed.size() + 1));
        break;
      }
      case 2: {  // a valid stream with flipped bits
        packed = ValidStream(random);
        for (int flips = 1 + random() % 8; flips > 0; flips--) {
          packed[random() % packed.size()] ^= uint8_t(1u << (random() % 8));
        }
        break;
      }
      default: {  // a valid header, then noise
        LzStreamBuilder b;
        b.BlockHeader(LzStreamBuilder::FullLengths());
        packed = b.Finish();
        for (int i = int(random() % 40000); i > 0; i--) packed.push_back(uint8_t(random()));
        break;
      }
    }
    bool solid = round % 3 == 0;
    stream.ResetStream();
    stream.SetMemoryInput(packed.data(), packed.size());
    stream.PackedLeft = int64_t(packed.size());
    stream.SetMemoryOutput(out.data(), uint32_t(out.size()));
    decoder.ExpectedSize = random() % 2 ? int64_t(random() % out.size()) : int64_t(1) << 40;
    decoder.DecodeFile(29, solid);
    ASSERT_LE(decoder.WritePos, kWindowMask);
    ASSERT_LE(decoder.FlushedPos, kWindowMask);
  }
}

}  // namespace
