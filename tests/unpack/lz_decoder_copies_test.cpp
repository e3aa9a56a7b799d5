// The decoder copies matches in whole words that may spill past each copy, and puts back what
// the spill covered: short periods, copies across the window end, sources almost a window back,
// and refills between copies must all give what the plain rules give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lz_stream_builder.h"
#include "lz_decoder_pair.h"
#include "unpack/lz_decoder.h"
#include "unpack/window_copy.h"

namespace {

// The loose copy against a forward byte copy: every period up to 40, a long one, and sources
// ahead of the copy (a match from almost a whole window back, or a whole one), for every
// length a match can have and every alignment of the destination. Bytes before the copy stay,
// bytes inside it are exact; only the spill past it may differ.
TEST(LooseCopies, GiveTheForwardByteCopyInsideTheRange) {
  std::mt19937 random(5);
  std::vector<uint8_t> base(4096);
  for (uint8_t& byte : base) byte = uint8_t(random());
  std::vector<int32_t> offsets;  // of the source from the copy
  for (int32_t back = 1; back <= 40; back++) offsets.push_back(-back);
  offsets.push_back(-1000);
  for (int32_t ahead = 0; ahead <= 40; ahead++) offsets.push_back(ahead);
  for (int32_t offset : offsets) {
    // What the decoder passes: the distance modulo the window.
    const uint32_t back =
        offset < 0 ? uint32_t(-offset) : (kWindowSize - uint32_t(offset)) & kWindowMask;
    for (uint32_t length = 2; length <= kMaxPpmMatchLength; length++) {
      const uint32_t at = 1024 + (uint32_t(offset + 64) * 7 + length) % 16;
      std::vector<uint8_t> expected(base);
      for (uint32_t i = 0; i < length; i++) expected[at + i] = expected[at + offset + i];
      std::vector<uint8_t> window(base);
      CopyMatchLoose(window.data() + at, window.data() + at + offset, length, back);
      ASSERT_EQ(std::memcmp(window.data(), expected.data(), at + length), 0)
          << "offset " << offset << " length " << length;
      ASSERT_TRUE(std::equal(window.begin() + at + length + kLooseOverrun, window.end(),
                             expected.begin() + at + length + kLooseOverrun));
    }
  }
}

enum class Mix { ShortPeriods, AcrossTheWindowEnd, NearlyAWindowBack };

// One token of the dense part: a literal run of 0..20 bytes, then a match of the kind the mix
// stresses, or one of the other symbol kinds now and then.
void DenseToken(LzStreamBuilder& b, std::mt19937& random, Mix mix, uint32_t* written) {
  for (uint32_t n = random() % 21; n > 0; n--, (*written)++) b.Literal(uint8_t(random()));
  uint32_t length = 3 + random() % (random() % 4 == 0 ? 255 : 30);
  switch (random() % 8) {
    case 0:
      b.ShortMatch(1 + random() % 16);
      *written += 2;
      return;
    case 1:
      b.RecentMatch(int(random() % 4), 2 + random() % 40);
      *written += 2;  // at least; the exact count does not matter to the caller
      return;
    case 2:
      b.RepeatLast();
      return;
    default:
      break;
  }
  uint32_t distance = 1 + random() % 16;  // periods of 1 to 16 bytes
  if (mix == Mix::NearlyAWindowBack && random() % 2 == 0) {
    distance = random() % 3 == 0 ? kWindowSize : kWindowSize - random() % 20000;
  } else if (mix != Mix::ShortPeriods && random() % 3 == 0) {
    distance = 17 + random() % 0x50000;
  }
  if (distance >= kLongerMatchDistance2 && length < 5) length = 5;
  if (distance >= kLongerMatchDistance1 && length < 4) length = 4;
  if (length > kMaxLzMatchLength) length = kMaxLzMatchLength;
  if (distance < kLongerMatchDistance1 && length > kMaxLzMatchLength - 2) length -= 2;
  b.LongMatch(length, distance);
  *written += length;
}

std::vector<uint8_t> MixedStream(std::mt19937& random, Mix mix) {
  LzStreamBuilder b;
  b.BlockHeader(LzStreamBuilder::FullLengths());
  uint32_t written = 0;
  for (; written < 500; written++) b.Literal(uint8_t(random()));
  uint32_t dense = 60000;
  if (mix != Mix::ShortPeriods) {
    // Long matches up to a random point shortly before the window end, then the dense part
    // across it.
    uint32_t until = kWindowSize - 2000 - random() % 30000;
    while (written < until) {
      b.LongMatch(kMaxLzMatchLength - 2, 1 + random() % 300);  // the longest at that distance
      written += kMaxLzMatchLength - 2;
    }
  }
  for (uint32_t end = written + dense; written < end;) DenseToken(b, random, mix, &written);
  b.EndOfFile(random() % 2 == 0);
  return b.Finish();
}

class LzDecoderCopyTest : public testing::TestWithParam<Mix> {};

TEST_P(LzDecoderCopyTest, GivesWhatThePlainRulesGive) {
  for (LzDecoder::SymbolLoop loop : UsableSymbolLoops()) {
    SCOPED_TRACE(SymbolLoopName(loop));
    std::mt19937 random(1000 + int(GetParam()));
    LzDecoderPair pair(loop);
    const int rounds = GetParam() == Mix::ShortPeriods ? 24 : 6;
    for (int round = 0; round < rounds; round++) {
      std::vector<uint8_t> packed = MixedStream(random, GetParam());
      // Damage in every other round: the flipped bits land anywhere, mostly in the dense part.
      if (round % 2 == 1) {
        for (int flips = 1 + int(random() % 3); flips > 0; flips--) {
          size_t at = packed.size() - 1 - random() % (packed.size() / 8);
          packed[at] ^= uint8_t(1u << (random() % 8));
        }
      }
      // The second of a pair goes on solid from the first, so its window holds old data.
      const bool solid = round % 2 == 1;
      int64_t expected = int64_t(1) << 40;
      if (round % 3 == 2) expected = int64_t(random() % (kWindowSize + 50000));
      pair.Decode(packed, solid, expected);
      SCOPED_TRACE(testing::Message() << "round " << round);
      ASSERT_NO_FATAL_FAILURE(pair.ExpectSameEnd(true));
    }
  }
}

// Random incomplete codes up to 15 bits for every table, the symbols taken in a random order:
// many codes are longer than the short-code lookup and are followed by extra bits, which the
// decoder takes in one step with a short code and after the code with a long one.
std::vector<uint8_t> DeepLengths(std::mt19937& random) {
  std::vector<uint8_t> lengths(kTableLengthsTotal);
  const int starts[] = {kMainLengthsStart, kDistanceLengthsStart, kLowDistanceLengthsStart,
                        kRepeatLengthLengthsStart, kTableLengthsTotal};
  for (int t = 0; t < 4; t++) {
    std::vector<int> order;
    for (int i = starts[t]; i < starts[t + 1]; i++) order.push_back(i);
    std::shuffle(order.begin(), order.end(), random);
    uint32_t space = 1u << kMaxCodeLength;  // in units of a 15-bit code
    for (size_t j = 0; j < order.size(); j++) {
      const uint32_t others = uint32_t(order.size() - j - 1);  // each needs a unit at least
      int length = 1 + int(random() % kMaxCodeLength);
      while ((1u << (kMaxCodeLength - length)) > space - others) length++;
      lengths[order[j]] = uint8_t(length);
      space -= 1u << (kMaxCodeLength - length);
    }
  }
  return lengths;
}

TEST(LzDecoderLongCodes, ExtraBitsAfterCodesOfEveryLength) {
  for (LzDecoder::SymbolLoop loop : UsableSymbolLoops()) {
    SCOPED_TRACE(SymbolLoopName(loop));
    std::mt19937 random(4242);
    LzDecoderPair pair(loop);
    for (int round = 0; round < 40; round++) {
      LzStreamBuilder b;
      uint32_t written = 0;
      for (int block = 0; block < 3; block++) {
        if (block > 0) b.NextBlock();
        b.BlockHeader(DeepLengths(random), block == 2, block == 1);
        for (int i = 0; i < 3000; i++) {
          switch (random() % 7) {
            case 0:
            case 1: {
              // Distances of every slot that the data so far allows.
              uint32_t most = written < 2 ? 1 : std::min(written, kWindowSize);
              uint32_t distance = 1 + uint32_t(random() % 16 == 0 ? random() % most
                                                                    : random() % std::min(most, 300u));
              uint32_t length = 5 + random() % 250;
              if (random() % 5 == 0) b.LongMatchLowRepeat(length, distance);
              else b.LongMatch(length, distance);
              written += length;
              break;
            }
            case 2: b.ShortMatch(1 + random() % 256); written += 2; break;
            case 3: b.RecentMatch(int(random() % 4), 2 + random() % 255); written += 2; break;
            case 4: b.RepeatLast(); break;
            default:
              for (int n = int(random() % 40); n > 0; n--, written++) b.Literal(uint8_t(random()));
              break;
          }
        }
      }
      b.EndOfFile(random() % 2 == 0);
      std::vector<uint8_t> packed = b.Finish();
      if (round % 4 == 3) packed[random() % packed.size()] ^= uint8_t(1u << (random() % 8));
      pair.Decode(packed, round % 2 == 1, int64_t(1) << 40);
      SCOPED_TRACE(testing::Message() << "round " << round);
      ASSERT_NO_FATAL_FAILURE(pair.ExpectSameEnd(round % 8 == 0));
    }
  }
}

std::string MixName(const testing::TestParamInfo<Mix>& info) {
  static const char* const kNames[] = {"ShortPeriods", "AcrossTheWindowEnd", "NearlyAWindowBack"};
  return kNames[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Mixes, LzDecoderCopyTest,
                         testing::Values(Mix::ShortPeriods, Mix::AcrossTheWindowEnd,
                                         Mix::NearlyAWindowBack),
                         MixName);

}  // namespace
