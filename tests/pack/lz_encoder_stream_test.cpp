// The LZ encoder fed piece by piece writes the same stream as in one call, whatever the pieces.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pack/lz_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(LzEncoderStreamTest, PiecesGiveTheSameStreamAsOneCall) {
  // 4.5 MiB: more than a window, so pieces cross the point where the encoder parses. Copies of
  // a random block with changes here and there: quick to make and to compress.
  std::mt19937 rng(5);
  Bytes data(9 << 19);
  for (size_t i = 0; i < data.size(); i++)
    data[i] = i < 100000 ? uint8_t(rng()) : data[i - 100000] + (i % 10007 == 0 ? 1 : 0);
  for (int level : {1}) {
    SCOPED_TRACE("level " + std::to_string(level));
    LzEncoder whole;
    Bytes expected;
    ASSERT_TRUE(whole.Compress(data.data(), data.size(), level, false, &expected));
    for (size_t piece : {size_t(1000003)}) {
      LzEncoder encoder;
      encoder.BeginFile(level, false);
      Bytes out;
      for (size_t at = 0; at < data.size(); at += piece) {
        encoder.AddData(data.data() + at, std::min(piece, data.size() - at));
        encoder.TakeOutput(&out);
      }
      ASSERT_TRUE(encoder.FinishFile(&out));
      EXPECT_TRUE(out == expected) << "pieces of " << piece;
    }
  }
}

}  // namespace
