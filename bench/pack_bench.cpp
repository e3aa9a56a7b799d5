// Packing speed of one level against gzip -9 on the corpus, both the LZ encoder alone and the
// way kubpack packs a file (filter choice by trial, then the filtered feed), with round trips.
//   pack_bench [corpus folder] [level] [passes]   (default build/corpus, level 3, 3 passes)
// Every pass packs the whole corpus with each contender in turn; each file's best pass counts.
// Times are the process's processor time, which other programs on a busy machine disturb less
// than the clock on the wall.
#include <dirent.h>
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_corpus.h"
#include "crypt/crc32.h"
#include "pack/filter_planner.h"
#include "pack/lz_encoder.h"
#include "unpack/lz_decoder.h"
#include "unpack/packed_stream.h"

namespace {


template <typename F>
double Seconds(F&& run) {
  timespec a, b;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
  run();
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
  return double(b.tv_sec - a.tv_sec) + 1e-9 * double(b.tv_nsec - a.tv_nsec);
}


size_t Gzip9(const Bytes& in, Bytes* out) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
  out->resize(deflateBound(&z, in.size()) + 64);
  z.next_in = const_cast<Bytes::value_type*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out->data();
  z.avail_out = static_cast<uInt>(out->size());
  deflate(&z, Z_FINISH);
  out->resize(z.total_out);
  deflateEnd(&z);
  return out->size();
}

// As kubpack's LZ packer does with filters on: the whole file, its filters chosen first, with
// the one encoder an archive keeps from file to file.
void PackLikeKubpack(LzEncoder& encoder, const Bytes& in, int level, Bytes* out) {
  out->clear();
  encoder.BeginFile(level, false);
  AddFilteredData(encoder, in.data(), in.size(), ChooseFilters(in.data(), in.size(), level));
  encoder.FinishFile(out);
}

bool RoundTrip(const Bytes& packed, const Bytes& original) {
  PackedStream stream;
  LzDecoder decoder(&stream);
  Bytes out(original.size());
  stream.SetMemoryInput(packed.data(), packed.size());
  stream.StartFile(StreamFile{static_cast<int64_t>(packed.size())});
  stream.SetMemoryOutput(out.data(), static_cast<uint32_t>(out.size()));
  decoder.DecodeFile(29, false, static_cast<int64_t>(out.size()));
  return stream.UnpackedWritten() == out.size() && out == original;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = argc > 1 ? argv[1] : "build/corpus";
  const int level = argc > 2 ? std::atoi(argv[2]) : 3;
  const int passes = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  std::vector<CorpusFile> files = ReadCorpus(folder);
  if (files.empty()) {
    std::fprintf(stderr, "pack_bench: no corpus in %s (build it with scripts/make-corpus)\n",
                 folder.c_str());
    return 2;
  }
  BuildCrc32Table();

  const size_t n = files.size();
  std::vector<Bytes> gz(n), lz(n), kp(n);
  std::vector<double> gzTime(n, 1e30), lzTime(n, 1e30), kpTime(n, 1e30);
  LzEncoder archiveEncoder;
  for (int pass = 0; pass < passes; pass++) {
    for (size_t i = 0; i < n; i++) {
      const Bytes& data = files[i].data;
      gzTime[i] = std::min(gzTime[i], Seconds([&] { Gzip9(data, &gz[i]); }));
      lzTime[i] = std::min(lzTime[i], Seconds([&] {
                             LzEncoder encoder;
                             encoder.Compress(data.data(), data.size(), level, false, &lz[i]);
                           }));
      kpTime[i] = std::min(kpTime[i],
                           Seconds([&] { PackLikeKubpack(archiveEncoder, data, level, &kp[i]); }));
    }
  }

  std::printf("%-18s %10s %16s %16s %16s   (packed %%, MB/s)\n", "file", "bytes", "gzip -9",
              ("LZ -m" + std::to_string(level)).c_str(),
              ("kubpack -m" + std::to_string(level)).c_str());
  size_t total = 0, gzTotal = 0, lzTotal = 0, kpTotal = 0;
  double gzAll = 0, lzAll = 0, kpAll = 0;
  bool ok = true;
  for (size_t i = 0; i < n; i++) {
    const Bytes& data = files[i].data;
    total += data.size();
    gzTotal += gz[i].size();
    lzTotal += lz[i].size();
    kpTotal += kp[i].size();
    gzAll += gzTime[i];
    lzAll += lzTime[i];
    kpAll += kpTime[i];
    double mb = data.size() / 1e6;
    std::printf("%-18s %10zu %7.2f%% %7.1f %7.2f%% %7.1f %7.2f%% %7.1f\n", files[i].name.c_str(),
                data.size(), 100.0 * gz[i].size() / data.size(), mb / gzTime[i],
                100.0 * lz[i].size() / data.size(), mb / lzTime[i],
                100.0 * kp[i].size() / data.size(), mb / kpTime[i]);
    if (!RoundTrip(lz[i], data) || !RoundTrip(kp[i], data)) {
      std::printf("ROUND TRIP FAILED: %s\n", files[i].name.c_str());
      ok = false;
    }
  }
  double mb = total / 1e6;
  std::printf("%-18s %10zu %7.2f%% %7.1f %7.2f%% %7.1f %7.2f%% %7.1f\n", "total", total,
              100.0 * gzTotal / total, mb / gzAll, 100.0 * lzTotal / total, mb / lzAll,
              100.0 * kpTotal / total, mb / kpAll);
  std::printf(
      "speed against gzip -9: LZ -m%d %.2fx, kubpack -m%d %.2fx; size against gzip -9: "
      "LZ %.3f, kubpack %.3f\n",
      level, gzAll / lzAll, level, gzAll / kpAll, double(lzTotal) / gzTotal,
      double(kpTotal) / gzTotal);
  std::printf("round trips: %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
