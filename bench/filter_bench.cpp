// Filter benchmark: packed size of the corpus executables (see bench/corpus/README.md) with and
// without the call/jump filter next to xz -6 and xz --x86 -6; delta, picture and sound filters
// on generated data; decoding speed of filtered data against the same data unfiltered, in the
// same run. Every packed file is decoded and compared; a mismatch makes the run fail.
//   filter_bench [corpus folder]   (default build/corpus)
#if __has_include(<lzma.h>)
#include <lzma.h>
// Defined only when the liblzma header is found; without it Xz returns 0 and both xz columns print
// 0.
#define HAVE_XZ 1
#endif

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_corpus.h"
#include "crypt/crc32.h"
#include "pack/filter_planner.h"
#include "pack/lz_encoder.h"
#include "unpack/lz_decoder.h"
#include "unpack/packed_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall-clock seconds since a start point that the caller took from the same steady clock.
double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}


// Returns the packed size of in at xz preset 6, or 0 on failure or without liblzma. With x86 set,
// the chain is the x86 branch filter, then LZMA2, then the LZMA_VLI_UNKNOWN end marker, which is
// why the array holds three entries.
size_t Xz(const Bytes& in, bool x86) {
#ifdef HAVE_XZ
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  lzma_filter filters[3];
  int n = 0;
  if (x86) filters[n++] = {LZMA_FILTER_X86, nullptr};
  filters[n++] = {LZMA_FILTER_LZMA2, &options};
  filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
  // Sizing the output to lzma_stream_buffer_bound keeps the one-call encoder from running out of
  // room; pos ends at the count of bytes written.
  Bytes out(lzma_stream_buffer_bound(in.size()));
  size_t pos = 0;
  if (lzma_stream_buffer_encode(filters, LZMA_CHECK_CRC64, nullptr, in.data(), in.size(),
                                out.data(), &pos, out.size()) != LZMA_OK)
    return 0;
  return pos;
#else
  (void)in;
  (void)x86;
  return 0;
#endif
}

// Packs one file at level, feeding the bytes through AddFilteredData with plan. main passes an
// empty plan for the unfiltered column, so both columns take the same encoder path.
Bytes Pack(const Bytes& data, const std::vector<FilterSegment>& plan, int level) {
  LzEncoder encoder;
  Bytes out;
  encoder.BeginFile(level, false);
  AddFilteredData(encoder, data.data(), data.size(), plan);
  encoder.FinishFile(&out);
  return out;
}

// Decode resets the stream, points it at packed, and writes into out, which must already be the
// original size. It returns true only when exactly out->size() bytes came out; the caller compares
// the content.
class Decoder {
 public:
  // decoder_ keeps a pointer to stream_, which works because stream_ is declared first and so is
  // constructed before it.
  Decoder() : decoder_(new LzDecoder(&stream_)) {}
  bool Decode(const Bytes& packed, Bytes* out) {
    stream_.ResetStream();
    stream_.SetMemoryInput(packed.data(), packed.size());
    stream_.StartFile(StreamFile{static_cast<int64_t>(packed.size())});
    stream_.SetMemoryOutput(out->data(), static_cast<uint32_t>(out->size()));
    decoder_->DecodeFile(29, false, static_cast<int64_t>(out->size()));
    return stream_.UnpackedWritten() == out->size();
  }

 private:
  PackedStream stream_;
  std::unique_ptr<LzDecoder> decoder_;
};

// Little-endian stores. Put32 writes the low half first, so Put32(b, 10, 54) gives the bytes 0x36,
// 0, 0, 0.
void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

Bytes Picture(int w, int h) {
  const size_t stride = size_t(w) * 3;
  Bytes b(54 + stride * size_t(h));
  b[0] = 'B', b[1] = 'M';
  // BMP header fields: pixel data at offset 54, a 40-byte info header, width, height, then one
  // plane and 24 bits per pixel.
  Put32(b, 10, 54), Put32(b, 14, 40), Put32(b, 18, uint32_t(w)), Put32(b, 22, uint32_t(h));
  Put16(b, 26, 1), Put16(b, 28, 24);
  // A fixed seed makes every run generate the same image, so the sizes can be compared across
  // runs.
  std::mt19937 rng(1);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = b.data() + 54 + size_t(y) * stride + size_t(x) * 3;
      int n = int(rng() % 6);
      p[0] = uint8_t(100 + 80 * std::sin(x / 37.0 + y / 53.0) + n);
      p[1] = uint8_t(x / 3 + y / 5 + n);
      p[2] = uint8_t(128 + 90 * std::cos(std::hypot(x - w / 2, y - h / 2) / 40.0) + n);
    }
  return b;
}

Bytes Sound(size_t frames) {
  Bytes b(44 + frames * 4);
  std::memcpy(b.data(), "RIFF", 4);
  std::memcpy(b.data() + 8, "WAVEfmt ", 8);
  // WAV fields: PCM, two channels, 44100 Hz, 176400 bytes per second, 4-byte frames of 16-bit
  // samples. Sound(600000) carries 2400000 data bytes.
  Put32(b, 16, 16), Put16(b, 20, 1), Put16(b, 22, 2), Put32(b, 24, 44100);
  Put32(b, 28, 44100 * 4), Put16(b, 32, 4), Put16(b, 34, 16);
  std::memcpy(b.data() + 36, "data", 4);
  Put32(b, 40, uint32_t(frames * 4));
  std::mt19937 rng(2);
  for (size_t i = 0; i < frames; i++) {
    double t = double(i);
    // Negative sums are kept as two's complement in 16 bits through & 0xFFFF.
    Put16(b, 44 + 4 * i, uint32_t(int(8000 * std::sin(t * 0.02) + 4000 * std::sin(t * 0.13) +
                                      int(rng() % 128))) & 0xFFFF);
    Put16(b, 46 + 4 * i, uint32_t(int(6000 * std::sin(t * 0.017 + 2) + int(rng() % 128))) &
                             0xFFFF);
  }
  return b;
}

// Rows of 12 bytes. The time field rises by 60 to 64 per row, the price takes a step of −100 to
// +100 (the unsigned wrap cancels out), and the third field runs from 0 to 4999.
Bytes Table(size_t rows) {
  Bytes b(rows * 12);
  std::mt19937 rng(3);
  uint32_t time = 1600000000, price = 100000;
  for (size_t i = 0; i < rows; i++) {
    time += 60 + rng() % 5;
    price += rng() % 201 - 100;
    Put32(b, i * 12, time), Put32(b, i * 12 + 4, price), Put32(b, i * 12 + 8, rng() % 5000);
  }
  return b;
}

struct Item {
  std::string name;
  Bytes data;
};

}  // namespace

int main(int argc, char** argv) {
  BuildCrc32Table();
  std::string corpus = argc > 1 ? argv[1] : "build/corpus";
  std::vector<Item> items;
  // A missing executable is reported and skipped. The generated items are always added, so the
  // loop never runs empty.
  for (const char* name : {"bash", "ls", "cmake"}) {
    Item item{name, {}};
    if (ReadFile(corpus + "/" + name, &item.data)) items.push_back(std::move(item));
    else std::fprintf(stderr, "filter_bench: %s/%s missing\n", corpus.c_str(), name);
  }
  items.push_back({"picture.bmp (gen)", Picture(1024, 768)});
  items.push_back({"sound.wav (gen)", Sound(600000)});
  items.push_back({"table.dat (gen)", Table(300000)});

  const int level = 3;
  std::printf("%-20s %10s %10s %10s %7s %10s %10s  %s\n", "file", "size", "-m3", "-m3 filt",
              "gain", "xz -6", "xz -6 x86", "filter");
  int status = 0;
  double plainSeconds = 0, filteredSeconds = 0, plainBytes = 0;
  // In order: original bytes, unfiltered, filtered, xz -6, xz -6 with x86.
  size_t totals[5] = {};
  for (const Item& item : items) {
    std::vector<FilterSegment> plan = ChooseFilters(item.data.data(), item.data.size(), level);
    Bytes plain = Pack(item.data, {}, level);
    Bytes filtered = Pack(item.data, plan, level);
    size_t xz = Xz(item.data, false), xz86 = Xz(item.data, true);
    const char* kind = plan.empty() ? "none" : "";
    static const char* kNames[] = {"none", "call", "call+jump", "ia64", "rgb", "audio", "delta",
                                   "case"};
    // Only the first segment's filter is named. kNames must stay in the order of the filter values
    // it is indexed by.
    if (!plan.empty()) kind = kNames[int(plan[0].filter)];
    std::printf("%-20s %10zu %10zu %10zu %6.1f%% %10zu %10zu  %s\n", item.name.c_str(),
                item.data.size(), plain.size(), filtered.size(),
                100.0 * (double(plain.size()) - double(filtered.size())) / double(plain.size()),
                xz, xz86, kind);
    totals[0] += item.data.size(), totals[1] += plain.size(), totals[2] += filtered.size();
    totals[3] += xz, totals[4] += xz86;

    // Decoding speed: the same data, packed with and without filters, decoded in turn.
    Decoder decoder;
    Bytes out(item.data.size());
    const int rounds = 3;
    for (int r = 0; r < rounds; r++) {
      auto start = Clock::now();
      bool ok = decoder.Decode(plain, &out) && out == item.data;
      plainSeconds += Seconds(start);
      start = Clock::now();
      // ok is placed last so that the filtered decode still runs and is timed even after a failed
      // unfiltered one.
      ok = decoder.Decode(filtered, &out) && out == item.data && ok;
      filteredSeconds += Seconds(start);
      if (!ok) {
        std::printf("ROUND TRIP FAILED: %s\n", item.name.c_str());
        status = 1;
      }
    }
    // Both packings decode to these same bytes, so this one count serves for both rates.
    plainBytes += double(item.data.size()) * rounds;
  }
  std::printf("%-20s %10zu %10zu %10zu %6.1f%% %10zu %10zu\n", "total", totals[0], totals[1],
              totals[2], 100.0 * (double(totals[1]) - double(totals[2])) / double(totals[1]),
              totals[3], totals[4]);
  std::printf("decoding: unfiltered %.1f MB/s, filtered %.1f MB/s (filtered takes %.2fx the time)\n",
              plainBytes / plainSeconds / 1e6, plainBytes / filteredSeconds / 1e6,
              filteredSeconds / plainSeconds);
  return status;
}
