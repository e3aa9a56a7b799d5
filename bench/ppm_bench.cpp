// PPM benchmark on the text files of the corpus (see bench/corpus/README.md): packed size of our
// PPM blocks next to xz -6 (liblzma) and 7zz's PPMd with the same order and memory, and the
// decoding speed of our model (in process) against `7zz x -so` of the same data (a process; its
// start-up time is measured on a one-byte archive and subtracted). Times are processor time
// (ours from clock(), theirs from the children's resource usage), so that other work on a
// shared machine disturbs them less; the best of a few runs counts.
//   ppm_bench [corpus folder] [order] [megabytes] [decode RUNS]   (defaults build/corpus, 6, 16)
// With "decode RUNS" it only decodes the text stream RUNS times, for a profiler.
#include <lzma.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench_corpus.h"
#include "pack/ppm_encoder.h"
#include "unpack/lz_decoder.h"
#include "unpack/packed_stream.h"
#include "unpack/ppm_model.h"

namespace {


bool WriteFile(const std::string& path, const Bytes& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

size_t Xz6Size(const Bytes& in) {
  Bytes out(lzma_stream_buffer_bound(in.size()));
  size_t written = 0;
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC32, nullptr, in.data(), in.size(), out.data(),
                              &written, out.size()) != LZMA_OK)
    return 0;
  return written;
}

bool HaveSevenZip() { return std::system("7zz i >/dev/null 2>&1") == 0; }

// Packs a file with 7zz's PPMd; the size of its packed stream (0 on failure).
size_t SevenZipPack(const std::string& input, const std::string& archive, int order,
                    int megabytes) {
  std::remove(archive.c_str());
  std::string command = "7zz a -t7z -m0=PPMd:mem=" + std::to_string(megabytes) +
                        "m:o=" + std::to_string(order) + " -mhc=off -ms=off -mf=off '" + archive +
                        "' '" + input + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return 0;
  Bytes file;
  if (!ReadFile(archive, &file) || file.size() < 32) return 0;
  uint64_t n = 0;
  for (int i = 7; i >= 0; i--) n = (n << 8) | file[12 + i];
  return size_t(n);
}

double ChildSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor seconds of the fastest of `runs` runs of `7zz x` on the archive, its output
// thrown away (the shell around it costs the same for both archives and cancels out).
double SevenZipTestSeconds(const std::string& archive, int runs) {
  double best = 1e30;
  std::string command = "7zz x -so '" + archive + "' >/dev/null 2>&1";
  for (int i = 0; i < runs; i++) {
    double before = ChildSeconds();
    if (std::system(command.c_str()) != 0) return -1;
    best = std::min(best, ChildSeconds() - before);
  }
  return best;
}

class Decoder {
 public:
  Decoder() : decoder_(new LzDecoder(&stream_)) { decoder_->SetContextModel(&model_); }
  Bytes Decode(const Bytes& packed, size_t expected) {
    Bytes out(expected);
    out.resize(DecodeInto(packed, &out));
    return out;
  }
  // Decodes into a buffer of the expected size; the bytes written.
  size_t DecodeInto(const Bytes& packed, Bytes* out) {
    stream_.ResetStream();
    stream_.SetMemoryInput(packed.data(), packed.size());
    stream_.StartFile(StreamFile{static_cast<int64_t>(packed.size())});
    stream_.SetMemoryOutput(out->data(), static_cast<uint32_t>(out->size()));
    decoder_->DecodeFile(29, false, static_cast<int64_t>(out->size()));
    return size_t(stream_.UnpackedWritten());
  }

 private:
  PackedStream stream_;
  PpmModel model_;
  std::unique_ptr<LzDecoder> decoder_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string folder = argc > 1 ? argv[1] : "build/corpus";
  int order = argc > 2 ? std::atoi(argv[2]) : 6;
  int megabytes = argc > 3 ? std::atoi(argv[3]) : 16;
  if (!PpmOrderValid(order) || megabytes < 1 || megabytes > 256) {
    std::fprintf(stderr, "ppm_bench: order or memory out of range\n");
    return 2;
  }
  const char* const kTextFiles[] = {"GPL-3", "zlib.h", "stl_algo.h", "basic_string.h",
                                    "cmake-modules.tar"};
  if (argc > 5 && std::string(argv[4]) == "decode") {
    Bytes all;
    for (const char* name : kTextFiles) {
      Bytes data;
      if (!ReadFile(folder + "/" + name, &data)) return 2;
      all.insert(all.end(), data.begin(), data.end());
    }
    PpmEncoder encoder;
    encoder.Configure(order, megabytes);
    Bytes packed;
    if (!encoder.EncodeFile(all.data(), all.size(), false, &packed)) return 1;
    Bytes out(all.size());
    double best = 1e30;
    for (int run = std::atoi(argv[5]); run > 0; run--) {
      std::clock_t start = std::clock();
      size_t written = std::make_unique<Decoder>()->DecodeInto(packed, &out);
      best = std::min(best, double(std::clock() - start) / CLOCKS_PER_SEC);
      if (written != all.size() || out != all) return 1;
    }
    std::printf("decoding %.1f MB: %.1f MB/s (best run)\n", double(all.size()) / 1e6,
                double(all.size()) / 1e6 / best);
    return 0;
  }
  const bool sevenZip = HaveSevenZip();
  const std::string scratch = "/tmp/ppm_bench." + std::to_string(getpid());
  std::system(("mkdir -p '" + scratch + "'").c_str());

  std::printf("PPM order %d, %d MiB; packed sizes in bytes\n", order, megabytes);
  std::printf("%-20s %10s %10s %10s %10s  %s\n", "file", "size", "ours", "xz -6", "7zz PPMd",
              "ours/xz  ours/7zz");
  Bytes all;
  size_t totalOurs = 0, totalXz = 0, totalSeven = 0, totalIn = 0;
  for (const char* name : kTextFiles) {
    Bytes data;
    if (!ReadFile(folder + "/" + name, &data)) {
      std::fprintf(stderr, "ppm_bench: no %s in %s (build it with scripts/make-corpus)\n", name,
                   folder.c_str());
      return 2;
    }
    all.insert(all.end(), data.begin(), data.end());
    PpmEncoder encoder;
    encoder.Configure(order, megabytes);
    Bytes packed;
    if (!encoder.EncodeFile(data.data(), data.size(), false, &packed)) return 1;
    Decoder check;
    if (check.Decode(packed, data.size()) != data) {
      std::fprintf(stderr, "ppm_bench: %s does not decode back\n", name);
      return 1;
    }
    size_t xz = Xz6Size(data);
    size_t seven = 0;
    if (sevenZip) seven = SevenZipPack(folder + "/" + name, scratch + "/one.7z", order, megabytes);
    std::printf("%-20s %10zu %10zu %10zu %10zu  %6.3f  %6.3f\n", name, data.size(), packed.size(),
                xz, seven, double(packed.size()) / double(xz),
                seven ? double(packed.size()) / double(seven) : 0.0);
    totalIn += data.size();
    totalOurs += packed.size();
    totalXz += xz;
    totalSeven += seven;
  }
  std::printf("%-20s %10zu %10zu %10zu %10zu  %6.3f  %6.3f\n", "total", totalIn, totalOurs, totalXz,
              totalSeven, double(totalOurs) / double(totalXz),
              totalSeven ? double(totalOurs) / double(totalSeven) : 0.0);

  // Decoding speed on all text files in one stream.
  PpmEncoder encoder;
  encoder.Configure(order, megabytes);
  Bytes packed;
  if (!encoder.EncodeFile(all.data(), all.size(), false, &packed)) return 1;
  const double mb = double(all.size()) / 1e6;
  std::printf("\ndecoding %.1f MB of text (best of 7 runs, ours and theirs taken in turn):\n", mb);
  if (sevenZip) {
    WriteFile(scratch + "/all.txt", all);
    WriteFile(scratch + "/tiny.txt", Bytes{'x'});
    SevenZipPack(scratch + "/all.txt", scratch + "/all.7z", order, megabytes);
    SevenZipPack(scratch + "/tiny.txt", scratch + "/tiny.7z", order, megabytes);
  }
  double ours = 1e30, whole = 1e30, startup = 1e30;
  Bytes out(all.size());
  // Each run's times too: other work on the machine comes and goes, and a ratio of two runs
  // taken one after the other suffers less from it than the ratio of two bests.
  std::vector<double> oursRuns, theirRuns;
  for (int run = 0; run < 7; run++) {
    // Both sides alike: a fresh decoder pays for touching its model memory and window, as the
    // other program's process does; the output goes to one buffer used again, as theirs goes
    // through one buffer to /dev/null.
    std::fill(out.begin(), out.end(), 0);
    std::clock_t start = std::clock();
    size_t written = std::make_unique<Decoder>()->DecodeInto(packed, &out);
    oursRuns.push_back(double(std::clock() - start) / CLOCKS_PER_SEC);
    ours = std::min(ours, oursRuns.back());
    if (written != all.size() || out != all) {
      std::fprintf(stderr, "ppm_bench: the text stream does not decode back\n");
      return 1;
    }
    if (sevenZip) {
      theirRuns.push_back(SevenZipTestSeconds(scratch + "/all.7z", 1));
      whole = std::min(whole, theirRuns.back());
      startup = std::min(startup, SevenZipTestSeconds(scratch + "/tiny.7z", 1));
    }
  }
  std::printf("  ours (in process)    %8.1f MB/s\n", mb / ours);
  if (sevenZip) {
    double theirs = whole - startup;
    std::printf(
        "  7zz x (a process)    %8.1f MB/s  (%.3f s, less %.3f s start-up on a one-byte "
        "archive)\n",
        mb / theirs, whole, startup);
    std::printf("  ratio ours/7zz       %8.2fx\n", theirs / ours);
    std::vector<double> ratios;
    for (size_t i = 0; i < oursRuns.size(); i++)
      ratios.push_back((theirRuns[i] - startup) / oursRuns[i]);
    std::sort(ratios.begin(), ratios.end());
    std::printf("  ratio, median of the runs in pairs %.2fx (lowest %.2fx, highest %.2fx)\n",
                ratios[ratios.size() / 2], ratios.front(), ratios.back());
  } else {
    std::printf("  7zz not installed: no comparison\n");
  }
  std::system(("rm -rf '" + scratch + "'").c_str());
  return 0;
}
