// The context model against streams of an independent program, `7zz`, run only as a black box
// that writes files: its PPMd method is the same model with an LZMA-style range coder, so our
// model driven by such a coder must give the input back byte for byte. Skipped without it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "unpack/ppm_context_model.h"

namespace {

// The other program's range decoder: a leading 0 byte, four code bytes, Range from all ones,
// normalised by whole bytes below 2^24.
class LzmaStyleDecoder {
 public:
  // Skips the leading byte and loads the next four big-endian into code_.
  explicit LzmaStyleDecoder(const std::vector<uint8_t>& bytes) : bytes_(bytes) {
    pos_ = 1;
    for (int i = 0; i < 4; i++) code_ = (code_ << 8) | Next();
  }
  // Returns where the code falls in units of total. The caller must follow with Consume on the
  // same range_.
  uint32_t GetCount(uint32_t total) {
    range_ /= total;
    return code_ / range_;
  }
  // Narrows to the chosen interval [start, start+size) and renormalises.
  void Consume(uint32_t start, uint32_t size) {
    code_ -= start * range_;
    range_ *= size;
    Normalize();
  }
  // probability is in units of range_/16384; true picks the lower part of the range.
  bool DecodeBit(uint32_t probability) {
    uint32_t bound = (range_ >> 14) * probability;
    bool first = code_ < bound;
    if (first) {
      range_ = bound;
    } else {
      code_ -= bound;
      range_ -= bound;
    }
    Normalize();
    return first;
  }
  // Next feeds zeros past the end. Reading more than four of them means the model consumed input
  // the stream does not hold.
  bool Overrun() const { return pos_ > bytes_.size() + 4; }

 private:
  // Past the end, Next returns 0 but still advances pos_, which Overrun measures.
  uint32_t Next() { return pos_ < bytes_.size() ? bytes_[pos_++] : (pos_++, 0u); }
  void Normalize() {
    while (range_ < (1u << 24)) {
      code_ = (code_ << 8) | Next();
      range_ <<= 8;
    }
  }
  const std::vector<uint8_t>& bytes_;
  size_t pos_ = 0;
  uint32_t code_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
};

// Runs `7zz i` once and caches the result in a static for all tests.
bool HaveOracle() {
  static const int found = std::system("7zz i >/dev/null 2>&1") == 0 ? 1 : 0;
  return found == 1;
}

// Uses KUB_TEST_TMP when set and non-empty, otherwise /tmp.
std::string TempFolder() {
  const char* configured = std::getenv("KUB_TEST_TMP");
  std::string folder = configured != nullptr && configured[0] != 0 ? configured : "/tmp";
  return folder + "/ppm-oracle";
}

// Packs data with the other program; the packed stream of the one file, or empty on failure.
std::vector<uint8_t> PackWithOracle(const std::vector<uint8_t>& data, int order, int megabytes) {
  std::string folder = TempFolder();
  std::string input = folder + "/input.bin";
  std::string archive = folder + "/packed.7z";
  // Removes any old archive so a failed pack cannot return a stale stream.
  if (std::system(("mkdir -p '" + folder + "' && rm -f '" + archive + "'").c_str()) != 0) return {};
  {
    std::ofstream out(input, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }
  // Header compression, solid mode and filters are off, so the archive holds one plain PPMd stream
  // followed by a plain header.
  std::string command = "7zz a -t7z -m0=PPMd:mem=" + std::to_string(megabytes) +
                        "m:o=" + std::to_string(order) + " -mhc=off -ms=off -mf=off '" +
                        archive + "' '" + input + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(archive, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < 32) return {};
  uint64_t packedSize = 0;
  // Reads the 7z start header's little-endian next-header offset at byte 12. In this layout it
  // equals the length of the packed stream that starts after the 32-byte start header.
  for (int i = 7; i >= 0; i--) packedSize = (packedSize << 8) | file[12 + i];
  if (32 + packedSize > file.size()) return {};
  return std::vector<uint8_t>(file.begin() + 32, file.begin() + 32 + long(packedSize));
}

uint32_t g_seed = 12345;
// A linear congruential step whose low 8 bits are dropped. Each test resets g_seed, so data
// depends only on the case.
uint32_t NextRandom() {
  g_seed = g_seed * 1103515245u + 12345u;
  return g_seed >> 8;
}

// Random words with occasional punctuation, plus a newline and a number after every 12 words.
std::vector<uint8_t> TextData(size_t size) {
  static const char* const kWords[] = {
      "the",    "model",  "context", "of",     "a",       "symbol", "escape",   "frequency",
      "range",  "coder",  "memory",  "unit",   "order",   "text",   "window",   "block",
      "and",    "to",     "is",      "in",     "archive", "file",   "decoder",  "restart",
      "state",  "suffix", "binary",  "table",  "with",    "for",    "when",     "data"};
  std::vector<uint8_t> out;
  size_t line = 0;
  while (out.size() < size) {
    const char* w = kWords[NextRandom() % 32];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
    uint32_t r = NextRandom() % 16;
    out.push_back(r == 0 ? '.' : r == 1 ? ',' : ' ');
    if (++line % 12 == 0) {
      out.push_back('\n');
      std::string number = std::to_string(NextRandom() % 100000);
      out.insert(out.end(), number.begin(), number.end());
      out.push_back(' ');
    }
  }
  out.resize(size);
  return out;
}

// Records of little-endian numbers, small counters and a few flag bytes.
std::vector<uint8_t> BinaryData(size_t size) {
  std::vector<uint8_t> out;
  uint32_t counter = 0;
  while (out.size() < size) {
    uint32_t value = counter * 37 + (NextRandom() & 0xFF);
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(value >> (8 * i)));
    out.push_back(uint8_t(counter & 7));
    out.push_back(NextRandom() % 4 == 0 ? 0xFF : 0x00);
    counter++;
  }
  out.resize(size);
  return out;
}

std::vector<uint8_t> RandomData(size_t size) {
  std::vector<uint8_t> out(size);
  for (uint8_t& b : out) b = uint8_t(NextRandom());
  return out;
}

struct OracleCase {
  const char* kind;
  size_t size;
  int order;
  int megabytes;
  // When true, the case also demands that the model's memory filled up and restarted.
  bool expectRestarts;
};

class PpmOracleTest : public ::testing::TestWithParam<OracleCase> {};

TEST_P(PpmOracleTest, OurModelDecodesTheOtherProgramsStream) {
  if (!HaveOracle()) GTEST_SKIP() << "7zz is not installed";
  const OracleCase& c = GetParam();
  g_seed = 777u + uint32_t(c.order);
  std::string kind = c.kind;
  std::vector<uint8_t> data = kind == "text"     ? TextData(c.size)
                              : kind == "binary" ? BinaryData(c.size)
                                                 : RandomData(c.size);
  std::vector<uint8_t> packed = PackWithOracle(data, c.order, c.megabytes);
  ASSERT_FALSE(packed.empty());

  PpmContextModel model;
  // Uses the same memory size and order as the packer, since the model must match it to decode.
  ASSERT_TRUE(model.Reserve(uint32_t(c.megabytes) << 20));
  model.Start(c.order);
  LzmaStyleDecoder coder(packed);
  size_t i = 0;
  // Stops at the first wrong symbol so the failure names its position.
  for (; i < data.size(); i++) {
    int symbol = model.DecodeSymbol(coder);
    if (symbol != data[i]) break;
  }
  EXPECT_EQ(i, data.size()) << "first difference at byte " << i;
  EXPECT_FALSE(coder.Overrun());
  if (c.expectRestarts) {
    EXPECT_GT(model.MemoryRestarts(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, PpmOracleTest,
    ::testing::Values(OracleCase{"text", 200000, 2, 1, false},
                      OracleCase{"text", 200000, 6, 1, false},
                      OracleCase{"text", 3000000, 8, 1, true},
                      OracleCase{"text", 400000, 16, 2, false},
                      OracleCase{"text", 1500000, 24, 1, true},
                      OracleCase{"text", 400000, 32, 1, false},
                      OracleCase{"binary", 1000000, 4, 1, true},
                      OracleCase{"binary", 300000, 12, 3, false},
                      OracleCase{"random", 400000, 2, 1, true},
                      OracleCase{"random", 300000, 16, 1, true}),
    [](const ::testing::TestParamInfo<OracleCase>& info) {
      // Names such as text_o6_1m_200000 keep the parameterised cases apart.
      return std::string(info.param.kind) + "_o" + std::to_string(info.param.order) + "_" +
             std::to_string(info.param.megabytes) + "m_" + std::to_string(info.param.size);
    });

}  // namespace
