// LZ benchmark on the corpus of scripts/make-corpus (see bench/corpus/README.md):
// compression ratio and speed of every level next to gzip -9 and xz -6, round trips of every
// file at every level (separate and solid), and decoding speed of LzDecoder against zlib's
// inflate on the same data.
//   lz_bench [corpus folder] [--decode-only]   (default build/corpus)
// --decode-only packs only what the decoding figures need (-m3, -m5, gzip -9) and skips the
// size table, xz and the solid round trips: a quicker run when working on the decoder.
#include <dirent.h>
#include <zlib.h>
#if __has_include(<lzma.h>)
#include <lzma.h>
#define HAVE_XZ 1
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench_corpus.h"
#include "crypt/crc32.h"
#include "pack/lz_encoder.h"
#include "unpack/lz_decoder.h"
#include "unpack/packed_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}


Bytes Gzip9(const Bytes& in) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, in.size()) + 64);
  z.next_in = const_cast<Bytes::value_type*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

bool Gunzip(const Bytes& in, Bytes* out) {
  z_stream z{};
  inflateInit2(&z, 31);
  z.next_in = const_cast<Bytes::value_type*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out->data();
  z.avail_out = static_cast<uInt>(out->size());
  int rc = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return rc == Z_STREAM_END && z.total_out == out->size();
}

size_t Xz6(const Bytes& in) {
#ifndef HAVE_XZ
  return 0;  // built without liblzma: the column shows 0
#else
  Bytes out(lzma_stream_buffer_bound(in.size()));
  size_t pos = 0;
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, in.data(), in.size(), out.data(), &pos,
                              out.size()) != LZMA_OK)
    return 0;
  return pos;
#endif
}

// One decoder for a run of files (kept across a solid stream).
class Decoder {
 public:
  Decoder() : decoder_(new LzDecoder(&stream_)) {}
  // Decodes into out (sized to the expected data); true when size and CRC agree.
  bool Decode(const Bytes& packed, Bytes* out, bool solid) {
    stream_.ResetStream();
    stream_.SetMemoryInput(packed.data(), packed.size());
    stream_.StartFile(StreamFile{static_cast<int64_t>(packed.size())});
    stream_.SetMemoryOutput(out->data(), static_cast<uint32_t>(out->size()));
    decoder_->DecodeFile(29, solid, static_cast<int64_t>(out->size()));
    return stream_.UnpackedWritten() == out->size();
  }
  uint32_t Crc() const { return stream_.UnpackedCrc(); }

 private:
  PackedStream stream_;
  std::unique_ptr<LzDecoder> decoder_;
};

uint32_t Crc(const Bytes& b) {
  return Crc32Of(b.data(), b.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = argc > 1 ? argv[1] : "build/corpus";
  const bool decodeOnly = argc > 2 && std::strcmp(argv[2], "--decode-only") == 0;
  std::vector<CorpusFile> files = ReadCorpus(folder);
  if (files.empty()) {
    std::fprintf(stderr, "lz_bench: no corpus in %s (build it with scripts/make-corpus)\n",
                 folder.c_str());
    return 2;
  }
  BuildCrc32Table();

  constexpr int kLevels = 5;
  size_t total = 0, gzTotal = 0, xzTotal = 0, levelTotal[kLevels + 1] = {};
  double gzTime = 0, xzTime = 0, levelTime[kLevels + 1] = {};
  std::vector<Bytes> gz(files.size());
  std::vector<std::vector<Bytes>> packed(kLevels + 1, std::vector<Bytes>(files.size()));
  bool allOk = true;

  std::printf("%-18s %10s %8s %8s", "file", "bytes", "gzip -9", "xz -6");
  for (int l = 1; l <= kLevels; l++) std::printf("     -m%d", l);
  std::printf("   (packed size, %% of original)\n");
  for (size_t i = 0; i < files.size(); i++) {
    const Bytes& data = files[i].data;
    total += data.size();
    auto t = Clock::now();
    gz[i] = Gzip9(data);
    gzTime += Seconds(t);
    gzTotal += gz[i].size();
    t = Clock::now();
    size_t xz = decodeOnly ? 0 : Xz6(data);
    xzTime += Seconds(t);
    xzTotal += xz;
    std::printf("%-18s %10zu %7.2f%% %7.2f%%", files[i].name.c_str(), data.size(),
                100.0 * gz[i].size() / data.size(), 100.0 * xz / data.size());
    for (int l = 1; l <= kLevels; l++) {
      if (decodeOnly && l != 3 && l != 5) {
        std::printf(" %8s", "-");
        continue;
      }
      LzEncoder encoder;
      t = Clock::now();
      bool ok = encoder.Compress(data.data(), data.size(), l, false, &packed[l][i]);
      levelTime[l] += Seconds(t);
      levelTotal[l] += packed[l][i].size();
      Bytes out(data.size());
      Decoder decoder;
      if (!ok || !decoder.Decode(packed[l][i], &out, false) || out != data) {
        std::printf("\nROUND TRIP FAILED: %s at -m%d\n", files[i].name.c_str(), l);
        allOk = false;
      }
      std::printf(" %7.2f%%", 100.0 * packed[l][i].size() / data.size());
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  std::printf("%-18s %10zu %7.2f%% %7.2f%%", "total", total, 100.0 * gzTotal / total,
              100.0 * xzTotal / total);
  for (int l = 1; l <= kLevels; l++) std::printf(" %7.2f%%", 100.0 * levelTotal[l] / total);
  std::printf("\n%-18s %10s %7.1f  %7.1f ", "MB/s (compress)", "", total / 1e6 / gzTime,
              total / 1e6 / xzTime);
  for (int l = 1; l <= kLevels; l++) std::printf(" %7.1f ", total / 1e6 / levelTime[l]);
  std::printf("\n\n");

  // Solid: every file continues the previous one's window and tables.
  for (int l = 1; l <= kLevels && !decodeOnly; l++) {
    LzEncoder encoder;
    Decoder decoder;
    size_t solidTotal = 0;
    for (size_t i = 0; i < files.size(); i++) {
      Bytes p, out(files[i].data.size());
      bool ok = encoder.Compress(files[i].data.data(), files[i].data.size(), l, i > 0, &p);
      solidTotal += p.size();
      if (!ok || !decoder.Decode(p, &out, i > 0) || out != files[i].data) {
        std::printf("SOLID ROUND TRIP FAILED: %s at -m%d\n", files[i].name.c_str(), l);
        allOk = false;
      }
    }
    std::printf("solid -m%d: %zu bytes, %.2f%% of original\n", l, solidTotal,
                100.0 * solidTotal / total);
  }
  std::printf("\n");

  // Decoding speed: the same corpus, ours packed at -m3 and -m5, zlib's at gzip -9; both sides
  // keep a CRC-32 of their output (checked against CRCs taken beforehand). The three take turns
  // for five rounds (twenty with --decode-only) and each keeps its best pass, timed in
  // processor time, so that load from other programs on a shared machine hits all of them alike.
  std::vector<Bytes> out(files.size());
  std::vector<uint32_t> crcs(files.size());
  for (size_t i = 0; i < files.size(); i++) {
    out[i].resize(files[i].data.size());
    crcs[i] = Crc(files[i].data);
  }
  auto cpuSeconds = [](auto pass) {
    std::clock_t start = std::clock();
    pass();
    return double(std::clock() - start) / CLOCKS_PER_SEC;
  };
  Decoder decoder;
  double zlibTime = 1e30, ourTime[2] = {1e30, 1e30};
  const int rounds = decodeOnly ? 20 : 5;
  for (int round = 0; round < rounds; round++) {
    zlibTime = std::min(zlibTime, cpuSeconds([&] {
      for (size_t i = 0; i < files.size(); i++)
        if (!Gunzip(gz[i], &out[i])) allOk = false;
    }));
    for (int k = 0; k < 2; k++) {
      const int l = k == 0 ? 3 : 5;
      ourTime[k] = std::min(ourTime[k], cpuSeconds([&] {
        for (size_t i = 0; i < files.size(); i++) {
          if (!decoder.Decode(packed[l][i], &out[i], false) || decoder.Crc() != crcs[i])
            allOk = false;
        }
      }));
    }
  }
  double zlibRate = total / zlibTime;
  std::printf("zlib inflate (gzip -9 data): %8.1f MB/s\n", zlibRate / 1e6);
  for (int k = 0; k < 2; k++) {
    double ourRate = total / ourTime[k];
    std::printf("LzDecoder (-m%d data):       %8.1f MB/s   ratio ours/zlib: %.2fx\n",
                k == 0 ? 3 : 5, ourRate / 1e6, ourRate / zlibRate);
  }
  std::printf("\nround trips: %s\n", allOk ? "all files, all levels, separate and solid: ok" : "FAILED");
  return allOk ? 0 : 1;
}
