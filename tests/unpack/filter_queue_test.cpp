// Filter records and the window flush: records read from LZ and PPM blocks, repeated and
// chained filters, ranges that wrap the window or are not complete yet, damaged records.
#include "unpack/filter_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "crypt/crc32.h"
#include "lz_stream_builder.h"
#include "pack/filter_code.h"
#include "pack/filter_encoders.h"
#include "pack/filter_planner.h"
#include "unpack/lz_decoder.h"

namespace {

using A = AsmOperand;

// The bytes vary unevenly (i*i/7 plus i%5) so delta filters see changing differences; for seed 1
// and i = 3 the byte is 1 + 1 + 3 = 5, and larger values wrap modulo 256.
std::vector<uint8_t> Ramp(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = uint8_t(seed + i * i / 7 + (i % 5));
  return v;
}

// Returns what the byte delta filter must turn back into data, the same size as the input, so
// tests can place it in the window and expect the original after filtering.
std::vector<uint8_t> DeltaEncoded(const std::vector<uint8_t>& data, uint32_t channels) {
  std::vector<uint8_t> out(data.size());
  EncodeByteDelta(data.data(), uint32_t(data.size()), channels, out.data());
  return out;
}

// A record as the stream carries it. number < 0: no number (the most recent one); code: the
// byte code of a new filter number.
struct RecordFields {
  int number = -1;
  uint32_t start = 0;
  int64_t length = -1;  // -1: the length remembered for the number
  uint32_t r0 = 0;
  std::vector<uint8_t> code;
  std::vector<uint8_t> data;
};

// The flag byte marks which fields follow: 0x80 number, 0x20 length, 0x10 r0, 0x08 global data.
// Code bytes carry no flag and are written whenever the vector is non-empty. The low three bits
// give the body size.
std::vector<uint8_t> Record(const RecordFields& r) {
  BitWriter body;
  uint8_t first = 0;
  if (r.number >= 0) {
    first |= 0x80;
    WriteVarNumber(body, uint32_t(r.number));
  }
  WriteVarNumber(body, r.start);
  if (r.length >= 0) {
    first |= 0x20;
    WriteVarNumber(body, uint32_t(r.length));
  }
  if (r.r0 != 0) {
    first |= 0x10;
    // A 7-bit field of value 1 comes before the r0 value.
    body.PutBits(1, 7);
    WriteVarNumber(body, r.r0);
  }
  if (!r.code.empty()) {
    WriteVarNumber(body, uint32_t(r.code.size()));
    for (uint8_t b : r.code) body.PutBits(b, 8);
  }
  if (!r.data.empty()) {
    first |= 0x08;
    WriteVarNumber(body, uint32_t(r.data.size()));
    for (uint8_t b : r.data) body.PutBits(b, 8);
  }
  std::vector<uint8_t> bytes = body.Finish();
  std::vector<uint8_t> out;
  size_t n = bytes.size();
  // For a body of up to 6 bytes the low bits hold n - 1; for 7 to 262 they hold 6 and one byte
  // holds n - 7 (10 bytes give 6, then 3); for larger bodies they hold 7 and n follows in two
  // big-endian bytes. The start number keeps n at 1 or more.
  if (n <= 6) {
    out.push_back(uint8_t(first | (n - 1)));
  } else if (n <= 262) {
    out.push_back(uint8_t(first | 6));
    out.push_back(uint8_t(n - 7));
  } else {
    out.push_back(uint8_t(first | 7));
    out.push_back(uint8_t(n >> 8));
    out.push_back(uint8_t(n));
  }
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

// The function-local static builds the standard delta code once and every test shares the same
// bytes.
const std::vector<uint8_t>& DeltaCode() {
  static const std::vector<uint8_t> code = StandardFilterCode(StandardFilter::ByteDelta);
  return code;
}

class FilterStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildCrc32Table();
    b.BlockHeader(LzStreamBuilder::FullLengths());
  }
  void Literals(const std::vector<uint8_t>& bytes) {
    for (uint8_t c : bytes) b.Literal(c);
  }
  // The filter symbol in the main code tells the decoder that a record follows; its bytes are then
  // written 8 bits at a time.
  void PutRecord(const std::vector<uint8_t>& record) {
    b.Main(kSymbolFilter);
    for (uint8_t c : record) b.Bits(c, 8);
  }
  std::vector<uint8_t> Decode(int64_t expectedSize) {
    b.EndOfFile(false);
    packed = b.Finish();
    // 0x40000 bytes of slack beyond the expected size let the tests see that writing stops at the
    // expected size instead of running past the buffer; the result is then cut to what the stream
    // reports as written.
    std::vector<uint8_t> out(size_t(expectedSize) + 0x40000);
    stream.ResetStream();
    stream.SetMemoryInput(packed.data(), packed.size());
    stream.StartFile(StreamFile{int64_t(packed.size())});
    stream.SetMemoryOutput(out.data(), uint32_t(out.size()));
    decoder.DecodeFile(29, false, expectedSize);
    out.resize(size_t(stream.UnpackedWritten()));
    return out;
  }

  LzStreamBuilder b;
  std::vector<uint8_t> packed;
  PackedStream stream;
  LzDecoder decoder{&stream};
};

TEST_F(FilterStreamTest, RecordFiltersTheBytesAfterIt) {
  std::vector<uint8_t> head = {'h', 'e', 'a', 'd'}, data = Ramp(300, 1), tail = {'t', '!'};
  Literals(head);
  // The record's range starts right after the four head bytes, so only the 300 encoded bytes are
  // filtered and the tail passes as written.
  PutRecord(MakeFilterRecord(StandardFilter::ByteDelta, true, 300, 2));
  Literals(DeltaEncoded(data, 2));
  Literals(tail);
  std::vector<uint8_t> expected = head;
  expected.insert(expected.end(), data.begin(), data.end());
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(Decode(int64_t(expected.size())), expected);
}

TEST_F(FilterStreamTest, FilterOutputStopsAtTheExpectedSize) {
  // A program that names 0x30000 bytes of output for a range of 4 bytes: only what the file
  // still expects is written.
  FilterAssembler f;
  f.Op(kOpMove, false, A::Abs(kFilterGlobalAddress + kGlobalBlockLength), A::Imm(0x30000));
  f.Op(kOpReturn);
  // Number 0 defines the program for bytes 0..4; the next record reuses it for bytes 4..8 through
  // the most recent number.
  PutRecord(Record({0, 0, 4, 0, f.Finish(), {}}));
  PutRecord(Record({-1, 4, 4, 0, {}, {}}));
  Literals({1, 2, 3, 4, 5, 6, 7, 8});
  std::vector<uint8_t> out = Decode(100);
  EXPECT_EQ(out.size(), 100u);
  EXPECT_EQ(stream.UnpackedWritten(), 100u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), std::vector<uint8_t>({1, 2, 3, 4}));
  // The decoder counts more delivered bytes than the 100 the stream took, which shows the extra
  // filter output was cut at the file's expected size.
  EXPECT_GT(decoder.State().DeliveredSize, 100);
}

TEST_F(FilterStreamTest, RepeatedNumberReusesCodeAndLength) {
  std::vector<uint8_t> a = Ramp(120, 3), c = Ramp(120, 9), expected;
  PutRecord(Record({0, 0, 120, 3, DeltaCode(), {}}));
  Literals(DeltaEncoded(a, 3));
  // Its start 0 counts from the write position after the first 120 bytes, so this range covers the
  // second block.
  PutRecord(Record({-1, 0, -1, 3, {}, {}}));  // no length: 120 again
  Literals(DeltaEncoded(c, 3));
  expected = a;
  expected.insert(expected.end(), c.begin(), c.end());
  EXPECT_EQ(Decode(240), expected);
  // Reuse adds no definition: one code serves both ranges.
  EXPECT_EQ(decoder.Filters().DefinitionCount(), 1);
}

TEST_F(FilterStreamTest, SecondFilterOnTheSameRangeTakesTheFirstOutput) {
  std::vector<uint8_t> data = Ramp(200, 5);
  // Runs in queue order: delta 1 on the window, then delta 2 on its output.
  PutRecord(Record({0, 0, 200, 1, DeltaCode(), {}}));
  // After number 0 the table holds one definition; number 2 adds a second, as the count of 2 below
  // shows, while number 5 in the damaged cases lies beyond it.
  PutRecord(Record({2, 0, 200, 2, DeltaCode(), {}}));
  // The data is encoded with 2 channels and then with 1, so the filters undo 1 first and then 2.
  Literals(DeltaEncoded(DeltaEncoded(data, 2), 1));
  EXPECT_EQ(Decode(200), data);
  EXPECT_EQ(decoder.Filters().DefinitionCount(), 2);
}

TEST_F(FilterStreamTest, SecondFilterWithAnotherLengthWaitsForItsOwnRange) {
  std::vector<uint8_t> data = Ramp(200, 5);
  PutRecord(Record({0, 0, 100, 1, DeltaCode(), {}}));
  PutRecord(Record({2, 0, 200, 1, DeltaCode(), {}}));
  Literals(DeltaEncoded(data, 1));
  // Only 200 bytes exist, so asking for 300 lets the test see everything that was written.
  std::vector<uint8_t> out = Decode(300);
  // The first filter delivers its 100 bytes; the second range then starts behind the border.
  std::vector<uint8_t> expected(data.begin(), data.begin() + 100);
  std::vector<uint8_t> window = DeltaEncoded(data, 1);
  // Bytes 100..200 are still delta-encoded, because the second range began at 0, which the first
  // flush had already passed.
  expected.insert(expected.end(), window.begin() + 100, window.end());
  EXPECT_EQ(out, expected);
}

TEST_F(FilterStreamTest, NumberZeroForgetsEveryFilter) {
  std::vector<uint8_t> a = Ramp(50, 1), c = Ramp(50, 2), expected;
  PutRecord(Record({0, 0, 50, 1, DeltaCode(), {}}));
  // Start 100 places this range on the bytes where c lands later.
  PutRecord(Record({2, 100, 50, 1, DeltaCode(), {}}));
  Literals(DeltaEncoded(a, 1));
  Literals(std::vector<uint8_t>(50, 'x'));
  // Nothing was flushed yet: both pending filters are dropped with their definitions.
  PutRecord(Record({0, 0, 50, 1, DeltaCode(), {}}));
  Literals(DeltaEncoded(c, 1));
  expected = DeltaEncoded(a, 1);
  expected.insert(expected.end(), 50, 'x');
  expected.insert(expected.end(), c.begin(), c.end());
  EXPECT_EQ(Decode(150), expected);
  EXPECT_EQ(decoder.Filters().DefinitionCount(), 1);
}

TEST_F(FilterStreamTest, GlobalDataReachesTheProgram) {
  // A program that copies global data byte 64 into the block's first byte.
  FilterAssembler f;
  // Global data from the record lands at offset 64 of the global area; the program copies that
  // byte into the block's first byte.
  f.Op(kOpMove, true, A::Reg(0), A::Abs(kFilterGlobalAddress + 64));
  f.Op(kOpMove, true, A::Abs(0), A::Reg(0));
  f.Op(kOpReturn);
  PutRecord(Record({0, 0, 4, 0, f.Finish(), {0x5A}}));
  Literals({1, 2, 3, 4});
  EXPECT_EQ(Decode(4), std::vector<uint8_t>({0x5A, 2, 3, 4}));
}

struct DamagedCase {
  const char* name;
  std::vector<uint8_t> record;
};

TEST_F(FilterStreamTest, DamagedRecordsStopTheFile) {
  const DamagedCase cases[] = {
      {"number beyond the table", Record({5, 0, 10, 0, DeltaCode(), {}})},
      {"new number without code", Record({0, 0, 10, 0, {}, {}})},
      {"recent number with nothing defined", {0x20, 0x00}},
  };
  for (const DamagedCase& c : cases) {
    LzStreamBuilder fresh;
    // Each case needs a fresh builder, because the fixture's builder already holds the last case's
    // stream.
    b = fresh;
    b.BlockHeader(LzStreamBuilder::FullLengths());
    Literals({'o', 'k'});
    PutRecord(c.record);
    Literals(std::vector<uint8_t>(40, 'z'));
    // A refused record ends the file: the 40 'z' bytes after it never reach the output.
    EXPECT_EQ(Decode(42), std::vector<uint8_t>({'o', 'k'})) << c.name;
  }
}

// Context-model bytes from a script, each literal 2 (the escape) doubled as escape, 1.
class ScriptedPpm : public PpmSource {
 public:
  bool StartBlock(LzDecoder&, int32_t* escape) override {
    *escape = 2;
    return true;
  }
  // Returns -1 once the script runs out.
  int32_t NextPpmByte() override { return at_ < bytes_.size() ? bytes_[at_++] : -1; }
  void Literal(uint8_t c) {
    bytes_.push_back(c);
    if (c == 2) bytes_.push_back(1);
  }
  void Escape(uint8_t code) {
    bytes_.push_back(2);
    bytes_.push_back(code);
  }
  void Raw(const std::vector<uint8_t>& v) { bytes_.insert(bytes_.end(), v.begin(), v.end()); }

 private:
  // Stored as int32_t so that values match NextPpmByte's return type, which uses -1 for the end.
  std::vector<int32_t> bytes_;
  size_t at_ = 0;
};

TEST(FilterPpmTest, RecordsFromPpmBlocksFeedTheSameQueue) {
  BuildCrc32Table();
  std::vector<uint8_t> data = Ramp(500, 2);
  std::vector<uint8_t> window = DeltaEncoded(data, 4);
  ScriptedPpm ppm;
  ppm.Literal('p');
  ppm.Escape(3);
  // After escape code 3, the record bytes follow unescaped, as the decoder reads them.
  ppm.Raw(MakeFilterRecord(StandardFilter::ByteDelta, true, 500, 4));
  for (uint8_t c : window) ppm.Literal(c);
  ppm.Escape(2);
  std::vector<uint8_t> packed(64, 0);
  packed[0] = 0x80;  // a PPM block header
  PackedStream stream;
  LzDecoder decoder(&stream);
  decoder.SetContextModel(&ppm);
  std::vector<uint8_t> out(600);
  stream.SetMemoryInput(packed.data(), packed.size());
  stream.StartFile(StreamFile{int64_t(packed.size())});
  stream.SetMemoryOutput(out.data(), uint32_t(out.size()));
  // 501 covers the 'p' plus the 500 filtered bytes.
  decoder.DecodeFile(29, false, 501);
  out.resize(size_t(stream.UnpackedWritten()));
  std::vector<uint8_t> expected = {'p'};
  expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_EQ(out, expected);
}

// The queue on its own, over a window of our making.
class CollectingSink : public FilterSink {
 public:
  // The sink keeps a reference, so the window must outlive it.
  explicit CollectingSink(const std::vector<uint8_t>& window) : window_(window) {}
  void DeliverRange(uint32_t start, uint32_t end) override {
    // Masking makes a range with start > end wrap through the window end; start == end delivers
    // nothing.
    for (uint32_t p = start; p != end; p = (p + 1) & kWindowMask) Take(window_[p]);
  }
  void DeliverFiltered(const uint8_t* data, uint32_t size) override {
    for (uint32_t i = 0; i < size; i++) Take(data[i]);
  }
  int64_t DeliveredSize() const override { return int64_t(out.size()); }
  std::vector<uint8_t> out;

 private:
  void Take(uint8_t c) { out.push_back(c); }
  const std::vector<uint8_t>& window_;
};

class FilterQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildCrc32Table(); }
  bool Add(const RecordFields& fields, uint32_t writePos, uint32_t flushedPos) {
    std::vector<uint8_t> r = Record(fields);
    // The header length follows the same rule as Record: low bits 6 mean one extra size byte and 7
    // mean two, so the body begins after 2 or 3 bytes, otherwise after 1.
    size_t skip = (r[0] & 7) == 6 ? 2 : (r[0] & 7) == 7 ? 3 : 1;
    return queue.AddFilter(r[0], r.data() + skip, uint32_t(r.size() - skip), writePos, flushedPos);
  }
  void Put(uint32_t at, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); i++) window[(at + i) & kWindowMask] = bytes[i];
  }

  // 0xEE marks bytes no test wrote, so a stray delivery shows up in the output.
  std::vector<uint8_t> window = std::vector<uint8_t>(kWindowSize, 0xEE);
  FilterQueue queue;
};

TEST_F(FilterQueueTest, RangeAcrossTheWindowEndIsFilteredAsOneBlock) {
  std::vector<uint8_t> data = Ramp(64, 7);
  // The 64 bytes take the last 16 slots of the window and the first 48, so the flush must join
  // both pieces before filtering.
  const uint32_t at = kWindowSize - 16;
  ASSERT_TRUE(Add({0, 0, 64, 1, DeltaCode(), {}}, at, at));
  Put(at, DeltaEncoded(data, 1));
  CollectingSink sink(window);
  uint32_t flushed = at;
  queue.FlushWindow(window.data(), 48, &flushed, sink);
  EXPECT_EQ(sink.out, data);
  EXPECT_EQ(flushed, 48u);
  EXPECT_FALSE(queue.HasPending());
}

TEST_F(FilterQueueTest, IncompleteRangeHoldsTheFlushAtItsStart) {
  std::vector<uint8_t> data = Ramp(50, 3);
  std::vector<uint8_t> before(100, 'b');
  Put(0, before);
  // With start 0 at write position 100 the range is 100..150, while delivery has reached only 0.
  ASSERT_TRUE(Add({0, 0, 50, 1, DeltaCode(), {}}, 100, 0));
  Put(100, DeltaEncoded(data, 1));
  Put(150, std::vector<uint8_t>(50, 'a'));
  CollectingSink sink(window);
  uint32_t flushed = 0;
  // The write position of 120 lies inside the range, so the flush stops at its start: only the 100
  // 'b' bytes go out.
  queue.FlushWindow(window.data(), 120, &flushed, sink);
  EXPECT_EQ(sink.out, before);
  EXPECT_EQ(flushed, 100u);
  // Now the whole range is written: 50 filtered bytes go out, then the 50 'a' bytes unchanged.
  queue.FlushWindow(window.data(), 200, &flushed, sink);
  std::vector<uint8_t> expected = before;
  expected.insert(expected.end(), data.begin(), data.end());
  expected.insert(expected.end(), 50, 'a');
  EXPECT_EQ(sink.out, expected);
}

TEST_F(FilterQueueTest, RangeOnTheWindowsNextPassSkipsOneFlush) {
  // Written up to 100, delivered up to 50: a start 0x3FFFD0 ahead lies at 52 on the next pass.
  Put(0, Ramp(200, 1));
  ASSERT_TRUE(Add({0, 0x3FFFD0, 10, 1, DeltaCode(), {}}, 100, 50));
  CollectingSink sink(window);
  uint32_t flushed = 50;
  queue.FlushWindow(window.data(), 120, &flushed, sink);
  std::vector<uint8_t> ramp = Ramp(200, 1);
  EXPECT_EQ(sink.out, std::vector<uint8_t>(ramp.begin() + 50, ramp.begin() + 120));
  // The range waits for the window's next pass and stays in the queue.
  EXPECT_TRUE(queue.HasPending());
}

TEST_F(FilterQueueTest, WithoutTheSkipTheSameRangeIsFiltered) {
  Put(0, Ramp(200, 1));
  // Here delivery had reached the write position when the record was added, so 52 counts as part
  // of the current pass.
  ASSERT_TRUE(Add({0, 0x3FFFD0, 10, 1, DeltaCode(), {}}, 100, 100));
  CollectingSink sink(window);
  uint32_t flushed = 50;
  queue.FlushWindow(window.data(), 120, &flushed, sink);
  std::vector<uint8_t> ramp = Ramp(200, 1);
  // Bytes 50 and 51 as they stand, 52 to 61 through the delta filter, the rest as they stand.
  std::vector<uint8_t> expected(ramp.begin() + 50, ramp.begin() + 52);
  uint8_t prev = 0;
  // The expected delta output is built here: each byte is the previous output minus the input
  // byte, starting from 0.
  for (int i = 52; i < 62; i++) expected.push_back(prev = uint8_t(prev - ramp[size_t(i)]));
  expected.insert(expected.end(), ramp.begin() + 62, ramp.begin() + 120);
  EXPECT_EQ(sink.out, expected);
  EXPECT_FALSE(queue.HasPending());
}

TEST_F(FilterQueueTest, OversizedCodeOrDataIsRefused) {
  std::vector<uint8_t> body;
  BitWriter w;
  WriteVarNumber(w, 1);  // number 0
  WriteVarNumber(w, 0);
  WriteVarNumber(w, 10);
  WriteVarNumber(w, 0xFFFF);  // code larger than the body reader holds
  body = w.Finish();
  // 0xA0 sets the number and length flags.
  EXPECT_FALSE(queue.AddFilter(0xA0, body.data(), uint32_t(body.size()), 0, 0));
  BitWriter d;
  WriteVarNumber(d, 0);
  WriteVarNumber(d, 10);
  WriteVarNumber(d, 0x10000);  // global data of 64 KiB
  body = d.Finish();
  // 0x28 sets the length and data flags without a number; the data size is refused.
  EXPECT_FALSE(queue.AddFilter(0x28, body.data(), uint32_t(body.size()), 0, 0));
}

}  // namespace
