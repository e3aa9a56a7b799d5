#include "unpack/lz_decoder.h"
#include "unpack/window_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "crypt/crc32.h"
#include "lz_stream_builder.h"

namespace {

// Writes a stream through LzStreamBuilder and keeps the bytes it must decode to. The history
// runs on across the files of a solid stream.
class Script {
 public:
  LzStreamBuilder b;
  std::vector<uint8_t> history;
  size_t fileStart = 0;
  uint32_t recent[4] = {};
  uint32_t prevLength = 0;
  uint32_t prevDistance = 0;

  void Header(const std::vector<uint8_t>& lengths = LzStreamBuilder::FullLengths(),
              bool delta = false, bool runs = false) {
    b.BlockHeader(lengths, delta, runs);
  }
  void Literal(uint8_t c) {
    b.Literal(c);
    history.push_back(c);
  }
  void Literals(const char* text) {
    while (*text) Literal(uint8_t(*text++));
  }
  void RandomLiterals(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    for (size_t i = 0; i < count; i++) Literal(uint8_t(random()));
  }
  void Long(uint32_t length, uint32_t distance, bool lowRepeat = false) {
    b.LongMatch(length, distance, lowRepeat);
    Remember(distance, length);
  }
  void LongWithLowRepeatCode(uint32_t length, uint32_t distance) {
    b.LongMatchLowRepeat(length, distance);
    Remember(distance, length);
  }
  void Short(uint32_t distance) {
    b.ShortMatch(distance);
    Remember(distance, 2);
  }
  void Recent(int index, uint32_t length) {
    b.RecentMatch(index, length);
    uint32_t distance = recent[index];
    for (int j = index; j > 0; j--) recent[j] = recent[j - 1];
    recent[0] = distance;
    prevDistance = distance;
    prevLength = length;
    Copy(length, distance);
  }
  void RepeatLast() {
    b.RepeatLast();
    if (prevLength != 0) Copy(prevLength, prevDistance);
  }
  // Ends the file; the next file's expected bytes start here.
  void EndOfFile(bool keepTables) { b.EndOfFile(keepTables); }
  std::vector<uint8_t> FileBytes() {
    std::vector<uint8_t> bytes(history.begin() + long(fileStart), history.end());
    fileStart = history.size();
    return bytes;
  }
  void ResetState() {
    std::memset(recent, 0, sizeof(recent));
    prevLength = prevDistance = 0;
  }

 private:
  void Remember(uint32_t distance, uint32_t length) {
    recent[3] = recent[2];
    recent[2] = recent[1];
    recent[1] = recent[0];
    recent[0] = distance;
    prevDistance = distance;
    prevLength = length;
    Copy(length, distance);
  }
  void Copy(uint32_t length, uint32_t distance) {
    ASSERT_LE(distance, history.size());
    for (uint32_t i = 0; i < length; i++) history.push_back(history[history.size() - distance]);
  }
};

class LzDecoderTest : public ::testing::Test {
 protected:
  // Decodes one file into memory and returns what was delivered.
  std::vector<uint8_t> Decode(const std::vector<uint8_t>& packed, int64_t expectedSize,
                              bool solid, int version = 29) {
    std::vector<uint8_t> out(static_cast<size_t>(expectedSize));
    stream.ResetStream();
    stream.SetMemoryInput(packed.data(), packed.size());
    stream.StartFile(StreamFile{int64_t(packed.size())});
    stream.SetMemoryOutput(out.data(), uint32_t(out.size()));
    decoder.DecodeFile(version, solid, expectedSize);
    out.resize(size_t(stream.UnpackedWritten()));
    return out;
  }

  PackedStream stream;
  LzDecoder decoder{&stream};
};

TEST_F(LzDecoderTest, EverySymbolKindDecodes) {
  Script s;
  s.Header();
  s.RepeatLast();  // no match yet: produces nothing
  s.Literal('a');
  s.Long(10, 1);  // ten more 'a'
  s.Literals("The quick brown fox jumps over the lazy dog. ");
  s.RandomLiterals(700, 1);
  s.Long(30, 600);       // low-distance table
  s.Long(7, 20);         // short slot with plain extra bits
  s.Long(3, 3);          // slot without extra bits
  s.Short(1);
  s.Short(256);
  s.Short(77);
  s.RepeatLast();
  s.Recent(0, 2);
  s.Recent(3, 257);
  s.Recent(2, 9);
  s.Recent(1, 40);
  s.RepeatLast();
  s.Long(258, 500);
  s.EndOfFile(false);
  std::vector<uint8_t> expected = s.FileBytes();
  ASSERT_EQ(std::vector<uint8_t>(expected.begin(), expected.begin() + 11),
            std::vector<uint8_t>(11, 'a'));

  EXPECT_EQ(Decode(s.b.Finish(), int64_t(expected.size()), false), expected);
  EXPECT_EQ(decoder.State().PrevMatchLength, 258u);
  EXPECT_EQ(decoder.State().PrevMatchDistance, 500u);
  EXPECT_EQ(stream.UnpackedCrc(), ~UpdateCrc32(0xFFFFFFFF, expected.data(), expected.size()));
  EXPECT_FALSE(decoder.State().TablesValid);  // the file ended asking for new tables
}

TEST_F(LzDecoderTest, RecentDistanceMovesToTheFront) {
  Script s;
  s.Header();
  s.RandomLiterals(50, 2);
  for (uint32_t d : {40u, 30u, 20u, 10u}) s.Short(d);
  s.Recent(1, 5);
  s.EndOfFile(true);
  std::vector<uint8_t> expected = s.FileBytes();
  EXPECT_EQ(Decode(s.b.Finish(), int64_t(expected.size()), false), expected);
  EXPECT_EQ(std::vector<uint32_t>(decoder.State().RecentDistances, decoder.State().RecentDistances + 4),
            (std::vector<uint32_t>{20, 10, 30, 40}));
  EXPECT_TRUE(decoder.State().TablesValid);
}

TEST_F(LzDecoderTest, FarMatchesGetLongerButRecentMatchesDoNot) {
  Script s;
  s.Header();
  s.RandomLiterals(0x40010, 3);
  s.Long(10, 0x1FFF);
  EXPECT_EQ(s.prevLength, 10u);
  s.Long(10, 0x2000);  // sent as 9
  s.Long(12, 0x40000);  // sent as 10
  s.Recent(0, 5);       // distance 0x40000, no addition
  s.Long(260, 0x40005);  // the longest match
  s.EndOfFile(false);
  std::vector<uint8_t> expected = s.FileBytes();
  EXPECT_EQ(Decode(s.b.Finish(), int64_t(expected.size()), false), expected);
  EXPECT_EQ(decoder.State().PrevMatchLength, 260u);
}

TEST_F(LzDecoderTest, LowDistanceRepeatCoversTheNextFifteenLongDistances) {
  Script s;
  s.Header();
  s.RandomLiterals(700, 4);
  // Distances of 7 mod 16 share their low 4 bits (6) in slots 10 and up.
  s.Long(5, 0x107);
  s.LongWithLowRepeatCode(6, 0x117);
  for (int k = 0; k < 15; k++) {
    s.Long(4 + k, 0x127 + 16 * k, true);
    if (k == 7) s.Long(4, 20);  // a slot below 10 takes no low bits and no repeat
  }
  s.Long(9, 0x203);  // the repeat is used up: low bits are read again
  s.Long(9, 0x207);
  s.EndOfFile(false);
  std::vector<uint8_t> expected = s.FileBytes();
  EXPECT_EQ(Decode(s.b.Finish(), int64_t(expected.size()), false), expected);
  EXPECT_EQ(decoder.State().LowRepeatsLeft, 0);
  EXPECT_EQ(decoder.State().RepeatedLowBits, 6u);
}

TEST_F(LzDecoderTest, TableHeaderForms) {
  Script s;
  s.Header();
  s.Literals("fresh ");
  // New tables as changes to the previous ones.
  std::vector<uint8_t> second = LzStreamBuilder::FullLengths();
  for (int c = 'a'; c <= 'z'; c++) second[c] = 6;
  for (int i = 0; i < 32; i++) second[i] = 0;
  second[kDistanceLengthsStart + 59] = 0;
  s.b.NextBlock();
  s.Header(second, true);
  s.Literals("delta form ");
  s.Long(6, 11);
  // Plain lengths sent with the repeat and zero-run codes.
  std::vector<uint8_t> third(kTableLengthsTotal, 0);
  for (int c = ' '; c <= 'z'; c++) third[c] = 7;
  for (int i = 0; i < 5; i++) third[200 + i] = 5;
  third[kSymbolEndOfBlock] = 7;
  third[kSymbolLongMatch + 3] = 8;
  for (int i = 0; i < kDistanceSymbols; i++) third[kDistanceLengthsStart + i] = 6;
  s.b.NextBlock();
  s.Header(third, false, true);
  s.Literals("runs of lengths ");
  s.Long(6, 16);
  // Level lengths with a zero run and a length of 15.
  std::vector<uint8_t> levels(kLevelSymbols, 5);
  levels[1] = levels[2] = levels[3] = 0;
  levels[4] = 15;
  s.b.NextBlock();
  s.b.SetLevelLengths(levels);
  std::vector<uint8_t> fourth = LzStreamBuilder::FullLengths();
  fourth['q'] = 4;
  s.Header(fourth);
  s.Literals("quiet end");
  s.EndOfFile(false);
  std::vector<uint8_t> expected = s.FileBytes();
  EXPECT_EQ(Decode(s.b.Finish(), int64_t(expected.size()), false), expected);
  EXPECT_EQ(decoder.State().PreviousLengths['q'], 4);
}

TEST_F(LzDecoderTest, SolidFilesContinueWindowDistancesAndTables) {
  Script s;
  s.Header();
  s.Literals("solid streams share one window. ");
  s.Long(12, 7);
  s.EndOfFile(true);  // tables stay
  std::vector<uint8_t> first = s.FileBytes();
  std::vector<uint8_t> firstPacked = s.b.Finish();

  // No header: symbols start at once; matches reach into the first file; recent distances
  // carry over.
  s.Recent(0, 4);
  s.Long(20, 40);
  s.Literals("!");
  s.EndOfFile(false);  // the next file brings new tables
  std::vector<uint8_t> second = s.FileBytes();
  std::vector<uint8_t> secondPacked = s.b.Finish();

  std::vector<uint8_t> thirdLengths = LzStreamBuilder::FullLengths();
  thirdLengths['!'] = 3;
  s.Header(thirdLengths, true);
  s.Literals("!!");
  s.Recent(1, 6);
  s.EndOfFile(true);
  std::vector<uint8_t> third = s.FileBytes();
  std::vector<uint8_t> thirdPacked = s.b.Finish();

  EXPECT_EQ(Decode(firstPacked, int64_t(first.size()), false), first);
  EXPECT_EQ(Decode(secondPacked, int64_t(second.size()), true), second);
  EXPECT_FALSE(decoder.State().TablesValid);
  EXPECT_EQ(Decode(thirdPacked, int64_t(third.size()), true), third);
  EXPECT_TRUE(decoder.State().TablesValid);

  // The same second file decoded without the solid flag has no tables and no history.
  EXPECT_NE(Decode(secondPacked, int64_t(second.size()), false), second);
}

TEST_F(LzDecoderTest, ExpectedSizeClipsDelivery) {
  Script s;
  s.Header();
  s.RandomLiterals(1000, 5);
  s.EndOfFile(false);
  std::vector<uint8_t> expected = s.FileBytes();
  std::vector<uint8_t> packed = s.b.Finish();
  expected.resize(600);
  EXPECT_EQ(Decode(packed, 600, false), expected);
  EXPECT_EQ(decoder.State().DeliveredSize, 1000);
  EXPECT_EQ(stream.UnpackedWritten(), 600u);
}

// More than the window: the flush delivers the window's tail before its head, matches cross
// the window end, and a match at the full window distance reads the oldest byte.
TEST_F(LzDecoderTest, OutputLargerThanTheWindow) {
  Script s;
  s.Header();
  s.RandomLiterals(251, 6);
  while (s.history.size() < kWindowSize + 100000) s.Long(258, 251);
  s.RandomLiterals(300, 7);
  s.Long(100, kWindowSize);
  s.Long(200, kWindowSize - 5);
  s.RandomLiterals(3, 8);
  s.EndOfFile(false);
  std::vector<uint8_t> expected = s.FileBytes();
  std::vector<uint8_t> packed = s.b.Finish();
  std::vector<uint8_t> out = Decode(packed, int64_t(expected.size()), false);
  ASSERT_EQ(out.size(), expected.size());
  EXPECT_TRUE(out == expected);

  // A small ExpectedSize: decoding returns after the first window flush passes it.
  out = Decode(packed, 1000, false);
  EXPECT_EQ(out, std::vector<uint8_t>(expected.begin(), expected.begin() + 1000));
  EXPECT_GT(decoder.State().DeliveredSize, int64_t(kWindowSize) - 300);
  EXPECT_LT(decoder.State().DeliveredSize, int64_t(expected.size()));
  EXPECT_EQ(decoder.State().WritePos, uint32_t(decoder.State().DeliveredSize));  // stopped at that flush
}

// With exactly 260 bytes free the format's flush check does not fire; a 260-byte match then
// ends where undelivered data begins. All of the window must still be delivered.
TEST_F(LzDecoderTest, AMatchThatFillsTheWindowStillDeliversIt) {
  Script s;
  s.Header();
  s.RandomLiterals(0x40010, 10);
  const size_t target = kWindowSize - kMaxLzMatchLength;
  while (s.history.size() < target) {
    size_t left = target - s.history.size();
    s.Long(uint32_t(left >= 258 + 5 ? 258 : left > 258 ? 100 : left), 0x40000);
  }
  ASSERT_EQ(s.history.size(), target);
  s.Long(kMaxLzMatchLength, 0x40001);
  s.Literals("end");
  s.EndOfFile(false);
  std::vector<uint8_t> expected = s.FileBytes();
  std::vector<uint8_t> out = Decode(s.b.Finish(), int64_t(expected.size()), false);
  ASSERT_EQ(out.size(), expected.size());
  EXPECT_TRUE(out == expected);
}

TEST(WindowCopy, IsAForwardByteCopyModuloTheWindow) {
  std::mt19937 random(9);
  std::vector<uint8_t> reference(kWindowSize);
  for (uint8_t& byte : reference) byte = uint8_t(random());
  std::vector<uint8_t> window(reference);
  window.resize(kWindowSize + kWindowSpare);
  const uint32_t distances[] = {0, 1, 2, 3, 7, 8, 9, 15, 16, 200, 0x3FFFFF, kWindowSize,
                                kWindowSize - 3, kWindowSize - 8};
  for (int round = 0; round < 4000; round++) {
    uint32_t wp = round % 3 == 0 ? kWindowSize - 1 - random() % 300 : random() % kWindowSize;
    uint32_t length = 1 + random() % kMaxPpmMatchLength;
    uint32_t distance = round % 2 ? distances[random() % 14] : random() % (kWindowSize + 1);
    uint32_t expectedPos = wp;
    uint32_t src = (wp - distance) & kWindowMask;
    for (uint32_t i = 0; i < length; i++) {
      reference[expectedPos] = reference[src];
      expectedPos = (expectedPos + 1) & kWindowMask;
      src = (src + 1) & kWindowMask;
    }
    ASSERT_EQ(CopyMatchInWindow(window.data(), wp, length, distance), expectedPos);
    for (uint32_t i = 0; i < length + 16; i++) {
      uint32_t p = (wp - 8 + i) & kWindowMask;
      ASSERT_EQ(window[p], reference[p])
          << "round " << round << " length " << length << " distance " << distance;
    }
  }
  EXPECT_EQ(std::memcmp(window.data(), reference.data(), kWindowSize), 0);
}

TEST_F(LzDecoderTest, FilterRecordAndPpmBlockStopTheFileAfterWhatCameBefore) {
  {
    Script s;
    s.Header();
    s.Literals("before a filter");
    s.b.Main(kSymbolFilter);
    s.b.Bits(0xFFFF, 16);
    std::vector<uint8_t> expected = s.FileBytes();
    EXPECT_EQ(Decode(s.b.Finish(), 100, false), expected);
  }
  {
    Script s;
    s.Header();
    s.Literals("before a PPM block");
    s.b.NextBlock();
    s.b.Writer().AlignToByte();
    s.b.Bits(0xA0, 8);  // PPM marker with restart
    s.b.Bits(0x10, 8);
    std::vector<uint8_t> expected = s.FileBytes();
    EXPECT_EQ(Decode(s.b.Finish(), 100, false), expected);
    EXPECT_EQ(decoder.State().BlockMode, BlockKind::Ppm);
  }
  // A file that starts with a PPM block delivers nothing.
  EXPECT_TRUE(Decode({0xE0, 0x05, 0x02, 0x00, 0x00, 0x00, 0x00}, 100, false).empty());
}

TEST_F(LzDecoderTest, OtherVersionsProduceNothing) {
  Script s;
  s.Header();
  s.Literals("version");
  s.EndOfFile(false);
  std::vector<uint8_t> expected = s.FileBytes();
  std::vector<uint8_t> packed = s.b.Finish();
  EXPECT_TRUE(Decode(packed, 100, false, 20).empty());
  EXPECT_TRUE(Decode(packed, 100, false, 30).empty());
  EXPECT_EQ(Decode(packed, 100, false, 36), expected);
}

TEST_F(LzDecoderTest, BadTableHeadersStopBeforeAnyOutput) {
  // A repeat code as the very first length has nothing to repeat; the rest of the stream
  // would decode if it were taken as a copy of 0.
  std::vector<uint8_t> lengths = LzStreamBuilder::FullLengths();
  lengths[0] = lengths[1] = lengths[2] = 0;
  LzStreamBuilder b;
  b.Bits(0, 2);
  for (int i = 0; i < kLevelSymbols; i++) b.Bits(5, 4);
  b.Bits(16, 5);  // level symbol 16 (20 codes of 5 bits: each code is its symbol)
  b.Bits(0, 3);   // three copies
  for (int i = 3; i < kTableLengthsTotal; i++) b.Bits(lengths[i], 5);
  b.SetTables(lengths);
  b.Literal('A');
  b.EndOfFile(false);
  EXPECT_TRUE(Decode(b.Finish(), 100, false).empty());

  // Headers cut short. Far too short: the refill fails inside the table.
  lengths = LzStreamBuilder::FullLengths();
  for (int i = kTableLengthsTotal - 20; i < kTableLengthsTotal; i++) lengths[i] = 0;
  LzStreamBuilder h;
  h.BlockHeader(lengths, false, true);
  uint64_t headerBits = h.Writer().BitCount();
  std::vector<uint8_t> header = h.Finish();
  EXPECT_TRUE(Decode(std::vector<uint8_t>(header.begin(), header.begin() + 5), 100, false).empty());
  EXPECT_FALSE(decoder.State().TablesValid);
  // Short by the last byte, whose bits the final item (a zero run, 12 bits) needs: it is read
  // from the stale bytes past the fill level, which here still hold the complete header from
  // the previous decode. The tables count as read but came from beyond the data.
  Decode(header, 100, false);
  header.resize(size_t(headerBits / 8) - 1);
  EXPECT_TRUE(Decode(header, 100, false).empty());
  EXPECT_TRUE(decoder.State().TablesValid);
}

// PPM matches reach 287 bytes, beyond the flush margin: they must not overwrite bytes that
// were not delivered yet.
TEST_F(LzDecoderTest, LongPpmMatchesNeverOverwriteUndeliveredBytes) {
  PassThroughModel model(decoder);
  decoder.SetContextModel(&model);
  std::vector<uint8_t> expected;
  LzStreamBuilder b;
  auto put = [&](std::initializer_list<uint32_t> bytes) {
    for (uint32_t v : bytes) b.Bits(v, 8);
  };
  auto match = [&](uint32_t length, uint32_t distance) {
    put({7, 4, (distance - 2) >> 16, ((distance - 2) >> 8) & 0xFF, (distance - 2) & 0xFF,
         length - 32});
    for (uint32_t i = 0; i < length; i++) expected.push_back(expected[expected.size() - distance]);
  };
  put({0xE0, 7});
  for (int i = 0; i < 300; i++) {
    uint8_t c = uint8_t(8 + (i * 37) % 200);
    put({c});
    expected.push_back(c);
  }
  const size_t target = kWindowSize - 270;
  while (expected.size() < target) {
    size_t left = target - expected.size();
    match(uint32_t(left >= 287 + 32 ? 287 : left > 287 ? 100 : left), 300);
  }
  ASSERT_EQ(expected.size(), target);
  match(287, 299);
  put({'e', 7, 2});
  expected.push_back('e');
  std::vector<uint8_t> out = Decode(b.Finish(), int64_t(expected.size()), false);
  ASSERT_EQ(out.size(), expected.size());
  EXPECT_TRUE(out == expected);
}

// Literal runs of PPM blocks stop where the window could fill up with undelivered bytes: a
// stream of literals longer than the window, the escape byte among them, comes out whole.
TEST_F(LzDecoderTest, PpmLiteralsPastAWholeWindowComeOutWhole) {
  PassThroughModel model(decoder);
  decoder.SetContextModel(&model);
  std::vector<uint8_t> expected;
  LzStreamBuilder b;
  b.Bits(0xE0, 8);  // restart, escape byte 7
  b.Bits(7, 8);
  uint32_t seed = 12345;
  // Long runs between escape bytes, so that runs meet the flush point.
  while (expected.size() < 2 * kWindowSize + 5000) {
    seed = seed * 1103515245u + 12345u;
    uint8_t c = uint8_t(seed >> 24);
    if (c == 7) c = expected.size() % 40000 < 256 ? 7 : 8;
    b.Bits(c, 8);
    if (c == 7) b.Bits(1, 8);  // the escape byte as a literal
    expected.push_back(c);
  }
  EXPECT_TRUE(Decode(b.Finish(), int64_t(expected.size()), false) == expected);
}

TEST_F(LzDecoderTest, PpmEscapesAndModeSwitches) {
  PassThroughModel model(decoder);
  decoder.SetContextModel(&model);
  std::vector<uint8_t> expected;
  LzStreamBuilder b;
  auto put = [&](std::initializer_list<int> bytes) {
    for (int v : bytes) b.Bits(uint32_t(v), 8);
  };
  put({0xE0 | 0x40, 0x07});  // restart, escape byte 7
  for (int i = 0; i < 300; i++) {
    int c = i % 7 == 0 ? 7 : (i * 13) & 0xFF;
    if (c == 7) {
      put({7, 1});  // the escape byte as a literal
    } else {
      put({c});
    }
    expected.push_back(uint8_t(c));
  }
  put({7, 6, 'z'});  // an unknown command: the escape byte is the literal, 6 is dropped
  expected.push_back(7);
  expected.push_back('z');
  put({7, 4, 0x00, 0x01, 0x02, 0x03});  // 35 bytes from distance 260
  for (int i = 0; i < 35; i++) expected.push_back(expected[expected.size() - 260]);
  put({7, 5, 3});  // 7 bytes from distance 1
  for (int i = 0; i < 7; i++) expected.push_back(expected.back());
  put({7, 0});  // a new block: LZ
  b.BlockHeader(LzStreamBuilder::FullLengths());
  b.Literal('L');
  b.Literal('Z');
  expected.push_back('L');
  expected.push_back('Z');
  b.NextBlock();
  b.Writer().AlignToByte();
  put({0x80, 'p', 7, 2, 'x'});  // PPM again without restart; the escape stays 7; end of file
  expected.push_back('p');

  EXPECT_EQ(Decode(b.Finish(), int64_t(expected.size()), false), expected);
  EXPECT_EQ(decoder.State().PpmEscape, 7);
  EXPECT_EQ(decoder.State().PrevMatchLength, 0u);  // PPM matches leave the LZ match state alone
  EXPECT_EQ(decoder.State().RecentDistances[0], 0u);
}

}  // namespace
