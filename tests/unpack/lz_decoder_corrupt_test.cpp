// Corrupt, truncated and random inputs: decoding must end, stay inside its buffers (run under
// the sanitizer build to check that) and give exactly what the plain decoding rules give.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "lz_stream_builder.h"
#include "pack/lz_encoder.h"
#include "lz_decoder_pair.h"
#include "plain_lz_decoder.h"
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
    stream.StartFile(StreamFile{int64_t(packed.size())});
    stream.SetMemoryOutput(out.data(), uint32_t(out.size()));
    decoder.DecodeFile(29, solid, random() % 2 ? int64_t(random() % out.size()) : int64_t(1) << 40);
    ASSERT_LE(decoder.State().WritePos, kWindowMask);
    ASSERT_LE(decoder.State().FlushedPos, kWindowMask);
  }
}

// Output of the packer for word salad: the table forms and symbol mix real archives have.
std::vector<uint8_t> PackedText(std::mt19937& random) {
  static const char* const kWords[] = {"window ", "match ", "table ", "of ", "the ", "solid ",
                                       "block\n", "decoder ", "distance ", "length, "};
  std::vector<uint8_t> text;
  for (size_t size = 2000 + random() % 60000; text.size() < size;) {
    const char* word = kWords[random() % 10];
    while (*word) text.push_back(uint8_t(*word++));
  }
  LzEncoder encoder;
  std::vector<uint8_t> packed;
  encoder.Compress(text.data(), text.size(), 1 + int(random() % 5), false, &packed);
  return packed;
}

// More output than the window: long matches, flushes that wrap, far distances.
std::vector<uint8_t> WindowFillingStream(std::mt19937& random) {
  LzStreamBuilder b;
  b.BlockHeader(LzStreamBuilder::FullLengths());
  for (int i = 0; i < 600; i++) b.Literal(uint8_t(random()));
  uint32_t written = 600;
  while (written < kWindowSize + 300000) {
    uint32_t length = random() % 8 == 0 ? 3 + random() % 255 : 258;
    b.LongMatch(length, 1 + random() % (written < 0x50000 ? 500 : 0x50000));
    written += length;
  }
  b.EndOfFile(random() % 2 == 0);
  return b.Finish();
}

void Flip(std::vector<uint8_t>& packed, std::mt19937& random, int most) {
  if (packed.empty()) return;
  for (int flips = 1 + int(random() % most); flips > 0; flips--) {
    packed[random() % packed.size()] ^= uint8_t(1u << (random() % 8));
  }
}

// The decoder's shortcuts (a lookup table for short codes, refill and flush checks batched over
// many steps, a bit register, wide match copies) must give what the plain rules give, to the
// byte and the bit, on sound and on damaged data, through chains of solid files.
TEST(LzDecoderCorruptTest, ShortcutsGiveWhatThePlainRulesGive) {
  for (LzDecoder::SymbolLoop loop : UsableSymbolLoops()) {
    SCOPED_TRACE(SymbolLoopName(loop));
    std::mt19937 random(77);
    LzDecoderPair pair(loop);
    for (int round = 0; round < 400; round++) {
      std::vector<uint8_t> packed;
      const bool big = round % 25 == 24;
      switch (big ? 4 : round % 4) {
        case 0:
          packed = ValidStream(random);
          if (random() % 2) Flip(packed, random, 4);
          break;
        case 1:
          packed = PackedText(random);
          if (random() % 3) Flip(packed, random, 3);
          break;
        case 2:
          packed = random() % 2 ? ValidStream(random) : PackedText(random);
          packed.resize(random() % (packed.size() + 1));
          break;
        case 3: {
          LzStreamBuilder b;
          b.BlockHeader(LzStreamBuilder::FullLengths(), false, random() % 2 == 0);
          packed = b.Finish();
          for (int i = int(random() % 30000); i > 0; i--) packed.push_back(uint8_t(random()));
          break;
        }
        default:
          packed = WindowFillingStream(random);
          if (random() % 2) Flip(packed, random, 2);
          break;
      }
      // Chains of three files; the later ones go on from whatever state the damage left.
      const bool solid = round % 3 != 0;
      int64_t expected = int64_t(1) << 40;
      if (random() % 3 == 0) expected = int64_t(random() % (big ? kWindowSize * 2 : 100000));
      pair.Decode(packed, solid, expected);
      SCOPED_TRACE(testing::Message() << "round " << round);
      ASSERT_NO_FATAL_FAILURE(pair.ExpectSameEnd(big || round % 20 == 0));
    }
  }
}

// PPM blocks through a model that hands out the input bytes: commands with any distance and
// length, block switches in both directions and filter escapes, as damaged data brings them.
TEST(LzDecoderCorruptTest, DamagedPpmCommandsStayInsideTheWindow) {
  std::mt19937 random(31);
  PackedStream stream;
  LzDecoder decoder(&stream);
  PassThroughModel model(decoder);
  decoder.SetContextModel(&model);
  std::vector<uint8_t> out(1 << 16);
  for (int round = 0; round < 300; round++) {
    const uint8_t escape = uint8_t(random() % 8);
    std::vector<uint8_t> packed = {uint8_t(0xC0 | random()), escape};
    for (int i = int(random() % 60000); i > 0; i--) {
      uint32_t kind = random() % 16;
      if (kind < 3) {
        packed.push_back(escape);
        // Now and then a command that ends the file (2), a filter (3) or a new block (0).
        uint32_t rare = random() % 300 == 0 ? random() % 4 : 1 + 5 * (random() % 2);
        packed.push_back(uint8_t(kind == 0 ? 4 : kind == 1 ? 5 : rare));
      } else if (kind == 3 && random() % 20 == 0) {
        // An LZ block in between, then back to PPM.
        packed.push_back(escape);
        packed.push_back(0);
        LzStreamBuilder b;
        b.BlockHeader(LzStreamBuilder::FullLengths());
        for (int j = int(random() % 200); j > 0; j--) {
          b.LongMatch(3 + random() % 250, 1 + random() % 5000);
        }
        b.NextBlock();
        b.Writer().AlignToByte();
        b.Bits(0x80 | (random() % 0x40), 8);  // the escape stays
        std::vector<uint8_t> lz = b.Finish();
        packed.insert(packed.end(), lz.begin(), lz.end());
      } else {
        packed.push_back(uint8_t(random()));
      }
    }
    stream.ResetStream();
    stream.SetMemoryInput(packed.data(), packed.size());
    stream.StartFile(StreamFile{int64_t(packed.size())});
    stream.SetMemoryOutput(out.data(), uint32_t(out.size()));
    decoder.DecodeFile(36, round % 4 != 0, random() % 2 ? int64_t(random() % out.size()) : int64_t(1) << 40);
    ASSERT_LE(decoder.State().WritePos, kWindowMask);
    ASSERT_LE(decoder.State().FlushedPos, kWindowMask);
    ASSERT_LT(decoder.InputBitPosition(), (decoder.InputFill() + 32) * 8);  // stopped near the data end
  }
}

}  // namespace
