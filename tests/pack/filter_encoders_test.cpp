// The packer's filters: each transform undone by the decoder's native filter, the choice of
// filters by file kind, and whole files packed with filter records and decoded again.
#include "pack/filter_encoders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "crypt/crc32.h"
#include "pack/filter_code.h"
#include "pack/filter_planner.h"
#include "pack/lz_encoder.h"
#include "support/lz_memory_decoder.h"
#include "support/test_bytes.h"
#include "unpack/filter_machine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian stores; Put32 writes the low half at at and the high half at at + 2.
void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// Code-like bytes behind a PE header: short instruction runs and calls to 300 functions.
Bytes Executable(size_t size, uint32_t seed) {
  // A fixed seed, so the same size and seed always give the same bytes.
  std::mt19937 rng(seed);
  Bytes b(size, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 0x3C, 0x80);
  std::memcpy(b.data() + 0x80, "PE\0\0", 4);
  Put16(b, 0x84, 0x14C);
  std::vector<uint32_t> functions(300);
  // Targets lie from 0x400 up to size, so size must exceed 0x400.
  for (uint32_t& f : functions) f = 0x400 + rng() % uint32_t(size - 0x400);
  static const uint8_t kRuns[][4] = {{0x55, 0x8B, 0xEC, 0x53}, {0x83, 0xC4, 0x08, 0x90},
                                     {0x8B, 0x45, 0x08, 0x50}, {0x33, 0xC0, 0xC3, 0x56}};
  size_t p = 0x200;
  // Each step writes one four-byte run and then a five-byte instruction, nine bytes in all, and
  // stops before passing the end.
  while (p + 9 < size) {
    const uint8_t* run = kRuns[rng() % 4];
    std::memcpy(b.data() + p, run, 4);
    p += 4;
    uint32_t target = functions[rng() % functions.size()];
    // The first opcode byte is chosen three times in four, the second once.
    b[p] = rng() % 4 ? 0xE8 : 0xE9;
    // The operand is stored relative to the position just past the five bytes, so the same target
    // gives a different operand at each place.
    Put32(b, p + 1, target - uint32_t(p + 5));
    p += 5;
  }
  return b;
}

Bytes Bitmap(int width, int height) {
  // Rows of width * 3 bytes follow a 54-byte header; at 64 pixels wide a row is 192 bytes.
  const size_t stride = size_t(width) * 3, pixels = 54;
  Bytes b(pixels + stride * size_t(height), 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, uint32_t(b.size()));
  Put32(b, 10, uint32_t(pixels));
  Put32(b, 14, 40);
  Put32(b, 18, uint32_t(width));
  Put32(b, 22, uint32_t(height));
  Put16(b, 26, 1);
  Put16(b, 28, 24);
  std::mt19937 rng(3);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      uint8_t* px = b.data() + pixels + size_t(y) * stride + size_t(x) * 3;
      // Smooth gradients plus noise of 0 to 4, so neighbouring pixels predict each other closely
      // but not exactly.
      int noise = int(rng() % 5);
      px[0] = uint8_t(x + y / 2 + noise);
      px[1] = uint8_t(2 * x + y + noise);
      px[2] = uint8_t(128 + std::sin(x / 20.0) * 60 + y / 4 + noise);
    }
  }
  return b;
}

Bytes Wave(size_t frames) {
  Bytes b(44 + frames * 4, 0);
  std::memcpy(b.data(), "RIFF", 4);
  Put32(b, 4, uint32_t(b.size() - 8));
  std::memcpy(b.data() + 8, "WAVEfmt ", 8);
  Put32(b, 16, 16);
  Put16(b, 20, 1);
  Put16(b, 22, 2);
  Put32(b, 24, 44100);
  Put32(b, 28, 44100 * 4);
  Put16(b, 32, 4);
  Put16(b, 34, 16);
  std::memcpy(b.data() + 36, "data", 4);
  Put32(b, 40, uint32_t(frames * 4));
  std::mt19937 rng(4);
  for (size_t i = 0; i < frames; i++) {
    // Two sine tones on the left, one on the right, each with noise of 0 to 63; the samples are
    // cut to 16 bits.
    int left = int(9000 * std::sin(i * 0.031) + 3000 * std::sin(i * 0.0071)) + int(rng() % 64);
    int right = int(7000 * std::sin(i * 0.027 + 1)) + int(rng() % 64);
    Put16(b, 44 + 4 * i, uint32_t(left) & 0xFFFF);
    Put16(b, 46 + 4 * i, uint32_t(right) & 0xFFFF);
  }
  return b;
}

// Sixteen-byte records whose fields count up slowly.
Bytes Records(size_t count) {
  Bytes b(count * 16);
  std::mt19937 rng(5);
  uint32_t time = 1700000000, value = 5000;
  for (size_t i = 0; i < count; i++) {
    // Time grows by 900 to 1099 per record and the value wanders by up to 10 either way, so the
    // bytes change little from record to record.
    time += 900 + rng() % 200;
    value += rng() % 21 - 10;
    Put32(b, i * 16, uint32_t(i));
    Put32(b, i * 16 + 4, time);
    Put32(b, i * 16 + 8, value);
    Put32(b, i * 16 + 12, 0x00010000u | (rng() % 4));
  }
  return b;
}

class FilterPackTest : public ::testing::Test {
 protected:
  // The CRC table and the filter machine are readied before Native or any decoder uses them.
  void SetUp() override {
    BuildCrc32Table();
    machine.Prepare();
  }

  // The decoder's native filter over one encoded block.
  Bytes Native(StandardFilter filter, const Bytes& block, uint32_t r0, uint32_t fileOffset) {
    // The decoder's own machine compiles and runs the filter code, so the encoder is checked
    // against exactly what the decoder executes.
    Bytes code = StandardFilterCode(filter);
    FilterProgram program;
    machine.CompileFilter(code.data(), uint32_t(code.size()), &program);
    uint8_t global[64] = {};
    FilterRun run;
    // r0 carries each filter's parameter (the channel count, or the value handed to EncodeRgb),
    // register 4 the block size, and register 6 the file offset given to EncodeCallAddresses.
    run.StartRegisters[0] = r0;
    run.StartRegisters[4] = uint32_t(block.size());
    run.StartRegisters[6] = fileOffset;
    WriteLe32(global + kGlobalBlockLength, uint32_t(block.size()));
    run.GlobalData = global;
    run.GlobalSize = 64;
    run.Commands = program.Commands.Data();
    run.CommandCount = program.Commands.Size();
    // The block is loaded at address 0. RunFilter yields a pointer to the output and its length,
    // which are copied out before the next run.
    machine.LoadMemory(0, block.data(), uint32_t(block.size()));
    const uint8_t* out;
    uint32_t length;
    machine.RunFilter(run, &out, &length);
    return Bytes(out, out + length);
  }

  // Packs one file, not solid, at the given level with the plan's filter records; an empty plan
  // packs the data without filters.
  Bytes Pack(const Bytes& data, const std::vector<FilterSegment>& plan, int level) {
    LzEncoder encoder;
    Bytes out;
    encoder.BeginFile(level, false);
    AddFilteredData(encoder, data.data(), data.size(), plan);
    EXPECT_TRUE(encoder.FinishFile(&out));
    return out;
  }

  FilterMachine machine;
};

TEST_F(FilterPackTest, NativeFiltersUndoTheTransforms) {
  Bytes exe = Executable(60000, 1);
  for (bool jumps : {false, true}) {
    // Offsets up to 0x1000000 check that the native filter applies the same file offset as the
    // encoder.
    for (uint32_t offset : {0u, 4096u, 0x1000000u}) {
      Bytes block = exe;
      EncodeCallAddresses(block.data(), uint32_t(block.size()), offset, jumps);
      // Encoding must change the block, or the round trip would pass without proving anything.
      EXPECT_NE(block, exe);
      StandardFilter f = jumps ? StandardFilter::CallJumpAddresses : StandardFilter::CallAddresses;
      EXPECT_EQ(Native(f, block, 0, offset), exe) << jumps << " " << offset;
    }
  }
  Bytes table = Records(4000);
  // Caps the table at 0x1D000 / 16 * 16 = 118784 bytes; Records(4000) is only 64000 bytes, so
  // nothing is cut here.
  table.resize(0x1D000 / 16 * 16 < table.size() ? 0x1D000 / 16 * 16 : table.size());
  // 64000 divides by 1 and 16 but not by 3, so the three-channel case also covers channels of
  // unequal length.
  for (uint32_t channels : {1u, 3u, 16u}) {
    Bytes block(table.size());
    EncodeByteDelta(table.data(), uint32_t(table.size()), channels, block.data());
    EXPECT_EQ(Native(StandardFilter::ByteDelta, block, channels, 0), table) << channels;
  }
  Bytes picture = Bitmap(64, 100);
  Bytes pixels(picture.begin() + 54, picture.end());
  Bytes rgb(pixels.size());
  // 64 * 3 + 3 = 195 goes both to EncodeRgb and to the native filter's r0. Only the pixel bytes
  // after the 54-byte header are filtered.
  EncodeRgb(pixels.data(), uint32_t(pixels.size()), 64 * 3 + 3, 0, rgb.data());
  EXPECT_EQ(Native(StandardFilter::RgbPredictor, rgb, 64 * 3 + 3, 0), pixels);
  Bytes wave = Wave(5000);
  Bytes samples(wave.begin() + 44, wave.end());
  for (uint32_t channels : {1u, 2u, 4u}) {
    Bytes audio(samples.size());
    EncodeAudio(samples.data(), uint32_t(samples.size()), channels, audio.data());
    EXPECT_EQ(Native(StandardFilter::AudioPredictor, audio, channels, 0), samples) << channels;
  }
  // The byte 0x02 appears twice, next to capitalised words, and must come back unchanged.
  const char* text = "Hello World, \x02 THE END\x02";
  Bytes plain(text, text + std::strlen(text)), marked;
  EncodeCaseMarkers(plain.data(), plain.size(), &marked);
  EXPECT_EQ(Native(StandardFilter::CaseMarkers, marked, 0, 0), plain);
}

struct KindCase {
  const char* name;
  Bytes data;
  StandardFilter expected;
};

// For each kind, ChooseFilters at level 3 must put the expected filter first, and the packed
// result must decode back. Where a filter was chosen, the file must also pack smaller than without
// one.
TEST_F(FilterPackTest, FilesGetTheFilterOfTheirKindWhereItHelps) {
  const KindCase cases[] = {
      {"executable", Executable(400000, 2), StandardFilter::CallJumpAddresses},
      {"picture", Bitmap(320, 240), StandardFilter::RgbPredictor},
      {"sound", Wave(100000), StandardFilter::AudioPredictor},
      {"table", Records(20000), StandardFilter::ByteDelta},
      {"noise", RandomBytes(100000, 6), StandardFilter::None},
  };
  for (const KindCase& c : cases) {
    std::vector<FilterSegment> plan = ChooseFilters(c.data.data(), c.data.size(), 3);
    // An empty plan counts as None, which is what the noise case expects.
    StandardFilter chosen = plan.empty() ? StandardFilter::None : plan[0].filter;
    EXPECT_EQ(chosen, c.expected) << c.name;
    Bytes filtered = Pack(c.data, plan, 3);
    LzMemoryDecoder decoder;
    EXPECT_EQ(decoder.Decode(filtered, c.data.size(), false), c.data) << c.name;
    // Noise gets no plan, so there is no size to compare.
    if (!plan.empty()) {
      Bytes plain = Pack(c.data, {}, 3);
      EXPECT_LT(filtered.size(), plain.size()) << c.name;
    }
  }
}

// One encoder and one decoder serve three files. The first is packed not solid and the next two
// solid, while each file's filter plan is chosen and passed afresh.
TEST_F(FilterPackTest, SolidFilesEachDefineTheirFilterAgain) {
  Bytes first = Bitmap(160, 300), second = Executable(300000, 3), third = Bitmap(128, 200);
  LzEncoder encoder;
  LzMemoryDecoder decoder;
  bool solid = false;
  for (const Bytes* data : {&first, &second, &third}) {
    Bytes out;
    encoder.BeginFile(4, solid);
    AddFilteredData(encoder, data->data(), data->size(),
                    ChooseFilters(data->data(), data->size(), 4));
    ASSERT_TRUE(encoder.FinishFile(&out));
    EXPECT_EQ(decoder.Decode(out, data->size(), solid), *data);
    // From the second file on, both the encoder and the decoder work in solid mode.
    solid = true;
  }
}

// ChooseFilters is bypassed: a single segment over the whole text forces CaseMarkers at level 2.
TEST_F(FilterPackTest, CaseMarkersRoundTripWhenForced) {
  std::string text;
  // 3000 copies of a sentence of capitalised words that also holds the byte 0x02.
  for (int i = 0; i < 3000; i++) text += "The Quick Brown Fox \x02 Jumps Over The Lazy Dog. ";
  Bytes data(text.begin(), text.end());
  FilterSegment s;
  s.length = data.size();
  s.filter = StandardFilter::CaseMarkers;
  LzMemoryDecoder decoder;
  EXPECT_EQ(decoder.Decode(Pack(data, {s}, 2), data.size(), false), data);
}

}  // namespace
