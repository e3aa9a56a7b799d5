// PPM blocks through the LZ decoder: header fields (order, memory, restart, escape), solid
// continuation, LZ and PPM blocks in one file, round trips through the packer's PPM encoder, and
// damaged streams that must stop cleanly.
#include "unpack/ppm_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"
#include "support/test_bytes.h"
#include "unpack/lz_decoder.h"
#include "unpack/packed_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The LZ decoder with a context model over memory; one object keeps the solid state.
class PpmMemoryDecoder {
 public:
  PpmMemoryDecoder() : decoder_(new LzDecoder(&stream_)) { decoder_->SetContextModel(&model_); }

  Bytes Decode(const Bytes& packed, size_t expected, bool solid) {
    Bytes out(expected + 1, 0xEE);
    stream_.ResetStream();
    stream_.SetMemoryInput(packed.data(), packed.size());
    stream_.StartFile(StreamFile{static_cast<int64_t>(packed.size())});
    stream_.SetMemoryOutput(out.data(), static_cast<uint32_t>(expected));
    decoder_->DecodeFile(29, solid, static_cast<int64_t>(expected));
    out.resize(static_cast<size_t>(stream_.UnpackedWritten()));
    return out;
  }
  const PpmModel& Model() const { return model_; }
  const LzDecoder& Decoder() const { return *decoder_; }

 private:
  PackedStream stream_;
  PpmModel model_;
  std::unique_ptr<LzDecoder> decoder_;
};

Bytes TextLike(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"the ",    "model ", "context ", "escape ", "of ",
                                       "symbol ", "order ", "memory ",  "unit ",   "and ",
                                       "text\n",  "range ", ", ",       "file. ",  "code "};
  return TextOfWords(size, seed, kWords);
}

// Text with many distinct contexts: made-up words of skewed letters; fills a small model.
Bytes VariedText(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out;
  while (out.size() < size) {
    int length = 2 + int(random() % 7);
    for (int i = 0; i < length; i++)
      out.push_back(uint8_t('a' + (random() % 26) * (random() % 26) / 26));
    out.push_back(random() % 10 == 0 ? '\n' : ' ');
  }
  out.resize(size);
  return out;
}

Bytes Encode(PpmEncoder& encoder, const Bytes& data, bool solid) {
  Bytes packed;
  EXPECT_TRUE(encoder.EncodeFile(data.data(), data.size(), solid, &packed));
  return packed;
}

TEST(PpmModelTest, OrderFromFlagsCoversTheWholeRange) {
  const struct {
    uint32_t flags;
    int order;
  } cases[] = {{0x00, 1},  {0x01, 2},  {0x05, 6},  {0x0F, 16}, {0x10, 19},
               {0x11, 22}, {0x1F, 64}, {0x3F, 64}, {0x6F, 16}};
  for (const auto& c : cases) EXPECT_EQ(PpmModel::OrderFromFlags(c.flags), c.order) << c.flags;
}

struct RoundTripCase {
  const char* name;
  int order;
  int megabytes;
  size_t size;
  bool text;
};

class PpmRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(PpmRoundTripTest, PackerOutputDecodesToTheInput) {
  const RoundTripCase& c = GetParam();
  Bytes data = !c.text            ? RandomBytes(c.size, 7)
               : c.size > 1000000 ? VariedText(c.size, 7)
                                  : TextLike(c.size, 7);
  PpmEncoder encoder;
  encoder.Configure(c.order, c.megabytes);
  Bytes packed = Encode(encoder, data, false);
  if (c.text && c.size > 1000 && c.size <= 1000000) {
    EXPECT_LT(packed.size(), data.size() / 3);
  }
  PpmMemoryDecoder decoder;
  EXPECT_EQ(decoder.Decode(packed, data.size(), false), data);
  EXPECT_EQ(decoder.Model().Model().MemorySize(), uint32_t(c.megabytes) << 20);
  // Both sides restarted alike when the memory ran full.
  EXPECT_EQ(decoder.Model().Model().MemoryRestarts(), encoder.Model().MemoryRestarts());
}

INSTANTIATE_TEST_SUITE_P(Cases, PpmRoundTripTest,
                         ::testing::Values(RoundTripCase{"order2", 2, 1, 100000, true},
                                           RoundTripCase{"order6", 6, 2, 300000, true},
                                           RoundTripCase{"order16", 16, 1, 200000, true},
                                           RoundTripCase{"order19", 19, 1, 200000, true},
                                           RoundTripCase{"order64", 64, 1, 200000, true},
                                           RoundTripCase{"order8restarts", 8, 1, 1500000, true},
                                           RoundTripCase{"noise", 4, 1, 300000, false},
                                           RoundTripCase{"empty", 6, 1, 0, true}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                           return info.param.name;
                         });

TEST(PpmModelTest, MemoryFullRestartHappensOnLongInput) {
  Bytes data = VariedText(1500000, 3);
  PpmEncoder encoder;
  encoder.Configure(8, 1);
  Bytes packed = Encode(encoder, data, false);
  EXPECT_GT(encoder.Model().MemoryRestarts(), 0u);
  PpmMemoryDecoder decoder;
  EXPECT_EQ(decoder.Decode(packed, data.size(), false), data);
}

TEST(PpmModelTest, EscapeByteInTheDataIsALiteral) {
  // Every byte value occurs, so whichever escape is chosen, it occurs as data too.
  Bytes data;
  for (int round = 0; round < 40; round++)
    for (int b = 0; b < 256; b++) data.push_back(uint8_t(b * (round + 1)));
  PpmEncoder encoder;
  encoder.Configure(4, 1);
  Bytes packed = Encode(encoder, data, false);
  PpmMemoryDecoder decoder;
  EXPECT_EQ(decoder.Decode(packed, data.size(), false), data);
}

TEST(PpmModelTest, MemoryByteZeroAndMaximum) {
  const struct {
    uint8_t memoryByte;
    uint32_t bytes;
  } cases[] = {{0, 1u << 20}, {255, 256u << 20}};
  for (const auto& c : cases) {
    // Restart, order 6, then the memory byte; no data follows but the end command.
    PpmEncoder encoder;
    encoder.Configure(6, c.memoryByte + 1);
    Bytes packed = Encode(encoder, Bytes{'a', 'b'}, false);
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(packed[0], 0x80 | 0x20 | 5);  // the escape stays 2
    EXPECT_EQ(packed[1], c.memoryByte);
    PpmMemoryDecoder decoder;
    EXPECT_EQ(decoder.Decode(packed, 2, false), (Bytes{'a', 'b'}));
    EXPECT_EQ(decoder.Model().Model().MemorySize(), c.bytes);
  }
}

TEST(PpmModelTest, SolidFilesContinueTheModelAndARestartOfTheSameSizeKeepsTheBlock) {
  Bytes first = TextLike(50000, 1);
  Bytes second = TextLike(50000, 2);
  PpmEncoder encoder;
  encoder.Configure(6, 1);
  Bytes packed1 = Encode(encoder, first, false);
  Bytes packed2 = Encode(encoder, second, true);
  EXPECT_EQ(packed2[0] & 0x20, 0);  // no restart: the model goes on
  // The continued model knows the text already: the second file packs smaller.
  Bytes alone = Encode(*std::make_unique<PpmEncoder>(), second, false);
  EXPECT_LT(packed2.size(), alone.size());

  PpmMemoryDecoder decoder;
  EXPECT_EQ(decoder.Decode(packed1, first.size(), false), first);
  const uint32_t size = decoder.Model().Model().MemorySize();
  const uint8_t* block = decoder.Model().Model().MemoryBlock();
  EXPECT_EQ(decoder.Decode(packed2, second.size(), true), second);
  // A non-solid file restarting with the same size: same block, fresh model.
  PpmEncoder other;
  other.Configure(6, 1);
  Bytes packed3 = Encode(other, second, false);
  EXPECT_EQ(decoder.Decode(packed3, second.size(), false), second);
  EXPECT_EQ(decoder.Model().Model().MemorySize(), size);
  EXPECT_EQ(decoder.Model().Model().MemoryBlock(), block);

  // Without the first file the continuation has no model to continue: nothing comes out.
  PpmMemoryDecoder fresh;
  EXPECT_TRUE(fresh.Decode(packed2, second.size(), true).empty());
}

TEST(PpmModelTest, EscapeSetByAHeaderStaysForTheNextSolidFile) {
  // The first file lacks byte 0, which becomes its escape; the second file also lacks it (so
  // its header keeps it) but holds byte 2, the escape of a fresh start.
  Bytes first = TextLike(20000, 5);
  for (size_t i = 0; i < first.size(); i += 100) first[i] = 2;
  Bytes second = TextLike(20000, 6);
  for (size_t i = 0; i < second.size(); i += 50) second[i] = 2;
  PpmEncoder encoder;
  encoder.Configure(5, 1);
  Bytes packed1 = Encode(encoder, first, false);
  ASSERT_EQ(encoder.Escape(), 0);
  EXPECT_NE(packed1[0] & 0x40, 0);
  Bytes packed2 = Encode(encoder, second, true);
  EXPECT_EQ(packed2[0] & 0x40, 0);

  PpmMemoryDecoder decoder;
  EXPECT_EQ(decoder.Decode(packed1, first.size(), false), first);
  EXPECT_EQ(decoder.Decoder().State().PpmEscape, 0);
  EXPECT_EQ(decoder.Decode(packed2, second.size(), true), second);
  EXPECT_EQ(decoder.Decoder().State().PpmEscape, 0);
}

TEST(PpmModelTest, OrderOneHeaderFreesTheModelAndStopsTheFile) {
  PpmEncoder encoder;
  encoder.Configure(6, 1);
  Bytes text = TextLike(1000, 9);
  PpmMemoryDecoder decoder;
  EXPECT_EQ(decoder.Decode(Encode(encoder, text, false), text.size(), false), text);
  EXPECT_NE(decoder.Model().Model().MemorySize(), 0u);
  // Flags: PPM, restart, order bits 0 (order 1); memory byte; four coder bytes.
  Bytes orderOne = {0xA0, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_TRUE(decoder.Decode(orderOne, 10, false).empty());
  EXPECT_EQ(decoder.Model().Model().MemorySize(), 0u);
  // A continuation then has no model.
  Bytes more = Encode(encoder, text, true);
  EXPECT_TRUE(decoder.Decode(more, text.size(), true).empty());
}

// A file of LZ block, PPM block, LZ block: the PPM part ends with the block-end command and the
// second LZ part copies from what the PPM part wrote.
TEST(PpmModelTest, LzAndPpmBlocksAlternateInOneFile) {
  Bytes lzText = TextLike(3000, 11);
  Bytes ppmText = TextLike(5000, 12);
  std::vector<LzToken> tokens;
  for (uint8_t b : lzText) tokens.push_back(LzToken::Literal(b));
  LzEncoder lz;
  Bytes packed;
  LzBlockPlan plan{LzTableMode::Fresh, tokens.size()};
  ASSERT_TRUE(lz.EncodeTokens(tokens.data(), &plan, 1, nullptr, LzFileEnd::NextBlock,
                              LzFileStart::Fresh, &packed));
  PpmEncoder ppm;
  ppm.Configure(6, 1);
  ppm.BeginFile(false);
  ASSERT_TRUE(ppm.EncodeBlock(ppmText.data(), ppmText.size(), PpmBlockEnd::NextBlock, &packed));
  // A 40-byte match 1000 bytes back lands inside the PPM part's output.
  std::vector<LzToken> tail = {LzToken::Literal('x'), LzToken::Match(40, 1000)};
  Bytes rest;
  LzBlockPlan tailPlan{LzTableMode::Fresh, tail.size()};
  ASSERT_TRUE(lz.EncodeTokens(tail.data(), &tailPlan, 1, nullptr, LzFileEnd::KeepTables,
                              LzFileStart::Fresh, &rest));
  packed.insert(packed.end(), rest.begin(), rest.end());

  Bytes expected = lzText;
  expected.insert(expected.end(), ppmText.begin(), ppmText.end());
  expected.push_back('x');
  for (int i = 0; i < 40; i++) expected.push_back(expected[expected.size() - 1000]);
  PpmMemoryDecoder decoder;
  EXPECT_EQ(decoder.Decode(packed, expected.size(), false), expected);
}

// Damaged streams: every kind of damage stops or gives wrong bytes, never more than expected,
// and nothing is touched outside the model (the sanitizer build checks that).
TEST(PpmModelTest, DamagedStreamsStopCleanly) {
  Bytes data = TextLike(200000, 21);
  PpmEncoder encoder;
  encoder.Configure(8, 1);
  Bytes packed = Encode(encoder, data, false);
  std::mt19937 random(5);
  int wrong = 0;
  for (int round = 0; round < 60; round++) {
    Bytes damaged = packed;
    if (round % 3 == 0) {
      damaged.resize(random() % damaged.size());  // truncated
    } else {
      // A few bytes changed after the header (a changed header names other settings).
      for (int k = 0; k < 1 + round % 4; k++)
        damaged[3 + random() % (damaged.size() - 3)] ^= uint8_t(1 + random() % 255);
    }
    PpmMemoryDecoder decoder;
    Bytes out = decoder.Decode(damaged, data.size(), false);
    EXPECT_LE(out.size(), data.size());
    if (out != data) wrong++;
  }
  EXPECT_GT(wrong, 50);
  // Garbage as a whole: random header and body.
  for (int round = 0; round < 40; round++) {
    Bytes garbage = RandomBytes(2000 + round * 100, 100 + round);
    garbage[0] = uint8_t(0x80 | garbage[0]);
    garbage[1] = uint8_t(garbage[1] & 3);  // keep the model memory small
    PpmMemoryDecoder decoder;
    EXPECT_LE(decoder.Decode(garbage, 50000, false).size(), 50000u);
  }
}

// A file that fails part-way, in the middle of an escape or anywhere else, leaves nothing
// behind that changes the next file once that file's header restarts the model.
TEST(PpmModelTest, RestartAfterADamagedFileDecodesTheNextFile) {
  Bytes first = TextLike(100000, 31);
  Bytes second = VariedText(60000, 32);
  PpmEncoder encoder;
  encoder.Configure(6, 1);
  Bytes packedFirst = Encode(encoder, first, false);
  PpmEncoder other;
  other.Configure(6, 1);
  Bytes packedSecond = Encode(other, second, false);
  std::mt19937 random(9);
  PpmMemoryDecoder decoder;
  for (int round = 0; round < 20; round++) {
    Bytes damaged = packedFirst;
    for (int k = 0; k < 3; k++)
      damaged[3 + random() % (damaged.size() - 3)] ^= uint8_t(1 + random() % 255);
    decoder.Decode(damaged, first.size(), false);
    ASSERT_EQ(decoder.Decode(packedSecond, second.size(), false), second) << round;
  }
}

}  // namespace
