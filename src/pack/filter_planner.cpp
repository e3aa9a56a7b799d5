// Filter choice and the filtered feed of a file into the LZ encoder.
#include "pack/filter_planner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pack/bit_writer.h"
#include "pack/filter_code.h"
#include "pack/filter_encoders.h"
#include "pack/lz_encoder.h"

namespace {

// Blocks of the in-place filters stay below the machine's global area.
constexpr uint32_t kInPlaceChunk = 0x38000;
// Filters that write their output after the input take blocks below half of that.
constexpr uint32_t kSplitChunk = 0x1D000;
// Case markers may double their input.
constexpr uint32_t kCaseChunk = 0xE000;
// The part of a candidate packed both ways to decide, and the level of that trial, for the
// fast levels and for the others. Filters gain most from addresses and values that recur far
// apart: a sample much smaller than this misjudges executables.
constexpr size_t kFastTrialSize = 0x40000;
constexpr int kFastTrialLevel = 1;
constexpr size_t kTrialSize = 0x80000;
constexpr int kTrialLevel = 3;

uint32_t Get16(const uint8_t* p) { return uint32_t{p[0]} | (uint32_t{p[1]} << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (Get16(p + 2) << 16); }

bool IsX86Executable(const uint8_t* d, size_t n) {
  if (n >= 0x40 && d[0] == 'M' && d[1] == 'Z') {
    uint32_t pe = Get32(d + 0x3C);
    if (uint64_t(pe) + 6 <= n && std::memcmp(d + pe, "PE\0\0", 4) == 0) {
      uint32_t machine = Get16(d + pe + 4);
      return machine == 0x14C || machine == 0x8664;
    }
  }
  if (n >= 20 && std::memcmp(d, "\x7f" "ELF", 4) == 0) {
    uint32_t machine = Get16(d + 18);
    return machine == 3 || machine == 62;
  }
  return false;
}

bool FindBmp(const uint8_t* d, size_t n, FilterSegment* s) {
  if (n < 54 || d[0] != 'B' || d[1] != 'M') return false;
  uint32_t pixels = Get32(d + 10);
  int32_t width = int32_t(Get32(d + 18));
  int32_t height = int32_t(Get32(d + 22));
  if (Get16(d + 28) != 24 || Get32(d + 30) != 0 || width <= 0 || height == 0) return false;
  uint64_t stride = uint64_t(width) * 3;
  // Rows padded to four bytes would shift the colour channels from row to row.
  if (stride % 4 != 0 || stride > kSplitChunk / 2 || pixels >= n) return false;
  uint64_t bytes = stride * uint64_t(height < 0 ? -int64_t(height) : height);
  s->offset = pixels;
  s->length = size_t(std::min<uint64_t>(bytes, n - pixels));
  s->filter = StandardFilter::RgbPredictor;
  s->r0 = uint32_t(stride) + 3;
  s->unit = uint32_t(stride);
  return true;
}

bool FindWav(const uint8_t* d, size_t n, FilterSegment* s) {
  if (n < 44 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0)
    return false;
  uint32_t blockAlign = 0;
  bool pcm = false;
  for (size_t at = 12; at + 8 <= n;) {
    uint32_t size = Get32(d + at + 4);
    if (std::memcmp(d + at, "fmt ", 4) == 0 && at + 8 + 16 <= n) {
      pcm = Get16(d + at + 8) == 1;
      blockAlign = Get16(d + at + 20);
    } else if (std::memcmp(d + at, "data", 4) == 0) {
      if (!pcm || blockAlign == 0 || blockAlign > 32) return false;
      s->offset = at + 8;
      s->length = std::min<size_t>(size, n - s->offset);
      s->filter = StandardFilter::AudioPredictor;
      s->r0 = blockAlign;
      s->unit = blockAlign;
      return true;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

double Entropy(const uint8_t* d, size_t n) {
  uint32_t counts[256] = {};
  for (size_t i = 0; i < n; i++) counts[d[i]]++;
  double bits = 0;
  for (uint32_t c : counts)
    if (c) bits -= double(c) * std::log2(double(c) / double(n));
  return bits;
}

// Records of a fixed size whose fields change slowly: the stride whose byte differences
// carry clearly less information than the bytes.
bool FindRecords(const uint8_t* d, size_t n, FilterSegment* s) {
  size_t sample = std::min<size_t>(n, 0x10000);
  if (sample < 4096) return false;
  double raw = Entropy(d, sample);
  double best = raw * 0.75;
  uint32_t bestStride = 0;
  std::vector<uint8_t> delta(sample);
  static const uint32_t kStrides[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32};
  for (uint32_t k : kStrides) {
    for (size_t i = 0; i < sample; i++) delta[i] = uint8_t(d[i] - (i >= k ? d[i - k] : 0));
    double e = Entropy(delta.data(), sample);
    if (e < best) {
      best = e;
      bestStride = k;
    }
  }
  if (bestStride == 0) return false;
  s->offset = 0;
  s->length = n;
  s->filter = StandardFilter::ByteDelta;
  s->r0 = bestStride;
  s->unit = bestStride;
  return true;
}

bool LooksLikeText(const uint8_t* d, size_t n, FilterSegment* s) {
  size_t sample = std::min<size_t>(n, 0x10000);
  if (sample < 1024) return false;
  size_t printable = 0, capitals = 0;
  for (size_t i = 0; i < sample; i++) {
    uint8_t b = d[i];
    if ((b >= 0x20 && b < 0x7F) || b == '\n' || b == '\r' || b == '\t') printable++;
    if (b >= 'A' && b <= 'Z') capitals++;
  }
  if (printable * 100 < sample * 98 || capitals * 50 < sample) return false;
  s->offset = 0;
  s->length = n;
  s->filter = StandardFilter::CaseMarkers;
  s->unit = 1;
  return true;
}

uint32_t ChunkLimit(const FilterSegment& s) {
  switch (s.filter) {
    case StandardFilter::CallAddresses:
    case StandardFilter::CallJumpAddresses:
      return kInPlaceChunk;
    case StandardFilter::CaseMarkers:
      return kCaseChunk;
    default:
      return kSplitChunk / s.unit * s.unit;
  }
}

// The bytes the window holds for one block of a segment.
void EncodeBlock(const FilterSegment& s, const uint8_t* in, uint32_t length, uint32_t offset,
                 std::vector<uint8_t>* out) {
  switch (s.filter) {
    case StandardFilter::CallAddresses:
    case StandardFilter::CallJumpAddresses:
      out->assign(in, in + length);
      EncodeCallAddresses(out->data(), length, offset,
                          s.filter == StandardFilter::CallJumpAddresses);
      break;
    case StandardFilter::ByteDelta:
      out->resize(length);
      EncodeByteDelta(in, length, s.r0, out->data());
      break;
    case StandardFilter::RgbPredictor:
      out->resize(length);
      EncodeRgb(in, length, s.r0, 0, out->data());
      break;
    case StandardFilter::AudioPredictor:
      out->resize(length);
      EncodeAudio(in, length, s.r0, out->data());
      break;
    case StandardFilter::CaseMarkers:
      EncodeCaseMarkers(in, length, out);
      break;
    default:
      out->assign(in, in + length);
      break;
  }
}

size_t PackedSize(const uint8_t* data, size_t size, const std::vector<FilterSegment>& plan,
                  int level) {
  LzEncoder encoder;
  std::vector<uint8_t> out;
  encoder.BeginFile(level, false);
  AddFilteredData(encoder, data, size, plan);
  encoder.FinishFile(&out);
  return out.size();
}

}  // namespace

std::vector<FilterSegment> FindFilterCandidates(const uint8_t* data, size_t size) {
  std::vector<FilterSegment> found;
  FilterSegment s;
  if (IsX86Executable(data, size)) {
    s.offset = 0;
    s.length = size;
    s.filter = StandardFilter::CallJumpAddresses;
    found.push_back(s);
  } else if (FindBmp(data, size, &s) || FindWav(data, size, &s) || FindRecords(data, size, &s) ||
             LooksLikeText(data, size, &s)) {
    found.push_back(s);
  } else {
    // Code without a known header: calls are common enough to be worth a trial.
    size_t sample = std::min<size_t>(size, 0x10000), calls = 0;
    for (size_t i = 0; i < sample; i++) calls += data[i] == 0xE8;
    if (sample >= 4096 && calls * 200 > sample) {
      s.offset = 0;
      s.length = size;
      s.filter = StandardFilter::CallJumpAddresses;
      found.push_back(s);
    }
  }
  return found;
}

std::vector<FilterSegment> ChooseFilters(const uint8_t* data, size_t size, int level) {
  std::vector<FilterSegment> chosen;
  for (const FilterSegment& c : FindFilterCandidates(data, size)) {
    // A sample from the segment's start, with what precedes it, packed with and without the
    // filter. The fast levels try at the fastest level on a smaller sample, so that the trial
    // costs little next to packing the file: the filter's gain hardly depends on the level.
    const bool fast = level <= 3;
    const int trialLevel = fast ? kFastTrialLevel : kTrialLevel;
    size_t end = std::min(size, c.offset + std::min(c.length, fast ? kFastTrialSize : kTrialSize));
    FilterSegment trial = c;
    trial.length = end - c.offset;
    if (PackedSize(data, end, {trial}, trialLevel) < PackedSize(data, end, {}, trialLevel))
      chosen.push_back(c);
  }
  return chosen;
}

std::vector<uint8_t> MakeFilterRecord(StandardFilter filter, bool define, uint32_t length,
                                      uint32_t r0) {
  BitWriter body;
  uint8_t first = 0x20;  // the block length is given
  if (define) {
    first |= 0x80;
    WriteVarNumber(body, 0);  // number 0: forget earlier filters, define filter 0
  }
  WriteVarNumber(body, 0);  // the block starts at the current position
  WriteVarNumber(body, length);
  if (r0 != 0) {
    first |= 0x10;
    body.PutBits(1, 7);  // R0 only
    WriteVarNumber(body, r0);
  }
  if (define) {
    std::vector<uint8_t> code = StandardFilterCode(filter);
    WriteVarNumber(body, uint32_t(code.size()));
    for (uint8_t b : code) body.PutBits(b, 8);
  }
  std::vector<uint8_t> bytes = body.Finish();
  std::vector<uint8_t> record;
  size_t n = bytes.size();
  if (n <= 6) {
    record.push_back(uint8_t(first | (n - 1)));
  } else if (n <= 255 + 7) {
    record.push_back(uint8_t(first | 6));
    record.push_back(uint8_t(n - 7));
  } else {
    record.push_back(uint8_t(first | 7));
    record.push_back(uint8_t(n >> 8));
    record.push_back(uint8_t(n));
  }
  record.insert(record.end(), bytes.begin(), bytes.end());
  return record;
}

void AddFilteredData(LzEncoder& encoder, const uint8_t* data, size_t size,
                     const std::vector<FilterSegment>& plan) {
  size_t at = 0;
  bool defined = false;
  std::vector<uint8_t> block;
  for (const FilterSegment& s : plan) {
    if (s.offset < at || s.offset > size) continue;
    encoder.AddData(data + at, s.offset - at);
    at = s.offset;
    const size_t end = std::min(size, s.offset + s.length);
    const uint32_t limit = ChunkLimit(s);
    while (at < end) {
      uint32_t length = uint32_t(std::min<size_t>(limit, end - at));
      // Offsets past 1 GiB no longer fit the call filter's arithmetic.
      if (length < 16 || at >= 0x40000000u) break;
      EncodeBlock(s, data + at, length, uint32_t(at), &block);
      std::vector<uint8_t> record =
          MakeFilterRecord(s.filter, !defined, uint32_t(block.size()), s.r0);
      defined = true;
      encoder.AddFilterRecord(record.data(), record.size());
      encoder.AddData(block.data(), block.size());
      at += length;
    }
  }
  if (at < size) encoder.AddData(data + at, size - at);
}
