// CRC-32 throughput of UpdateCrc32 against zlib's crc32 over the same buffer.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "bench_timing.h"
#include "crypt/crc32.h"

int main() {
  const size_t size = 64u << 20;
  const int repetitions = 15;
  std::vector<unsigned char> buffer(size);
  std::mt19937_64 random(12345);
  for (size_t i = 0; i + 8 <= size; i += 8) {
    uint64_t v = random();
    for (int k = 0; k < 8; k++) buffer[i + k] = static_cast<unsigned char>(v >> (8 * k));
  }

  uint32_t ours = 0;
  unsigned long theirs = 0;
  // Alternate the two so that both see the same machine load; keep each one's best time.
  double oursSeconds = 1e30, zlibSeconds = 1e30;
  for (int r = 0; r < repetitions; r++) {
    oursSeconds = std::min(oursSeconds, Seconds([&] {
      ours = Crc32Of(buffer.data(), size);
    }));
    zlibSeconds = std::min(zlibSeconds, Seconds([&] {
      theirs = crc32(crc32(0L, Z_NULL, 0), buffer.data(), static_cast<uInt>(size));
    }));
  }

  const double mib = static_cast<double>(size) / (1 << 20);
  std::printf("buffer %.0f MiB, best of %d\n", mib, repetitions);
  std::printf("ours  %08x  %8.1f MiB/s\n", ours, mib / oursSeconds);
  std::printf("zlib  %08lx  %8.1f MiB/s\n", theirs, mib / zlibSeconds);
  std::printf("ratio ours/zlib %.2fx%s\n", zlibSeconds / oursSeconds,
              ours == theirs ? "" : "  (MISMATCH)");
  return ours == theirs ? 0 : 1;
}
