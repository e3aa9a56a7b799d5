// CRC-32 (reflected, polynomial 0xEDB88320): one process-wide table and the table-driven update.
#include "crypt/crc32.h"

#include <cstring>

#include "crypt/cpu_features.h"
#include "crypt/crc32_fold.h"

namespace {

// Independent 8-byte lanes in the braided stretch: enough to hide the table-lookup latency.
constexpr int kLanes = 8;
constexpr uint32_t kBlockBytes = 8 * kLanes;

// Builds made for size copy first and fold after: folding while copying is a second copy of
// the folding loop.
#ifdef __OPTIMIZE_SIZE__
constexpr bool kFoldWhileCopying = false;
#else
constexpr bool kFoldWhileCopying = true;
#endif

uint32_t crcTable[256];
// Derived tables for the 8-byte stretches. sliceTable[b][v]: the state after byte v at
// position b of an 8-byte word, advanced to the end of that word. braidTable[b][v]: the same,
// advanced further over the other lanes' words to where this lane's next word begins.
uint32_t sliceTable[8][256];
uint32_t braidTable[8][256];

// The 8-byte stretches load words in host order; they are valid only on a little-endian host.
bool HostIsLittleEndian() {
  const uint32_t probe = 1;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 1;
}

// Builds the tables during static initialisation, before any caller can run.
struct Crc32TableBuilder {
  Crc32TableBuilder() { BuildCrc32Table(); }
} crc32TableBuilder;

inline uint32_t ZeroBytes(const uint32_t* table, uint32_t crc, int count) {
  for (int i = 0; i < count; i++) crc = table[crc & 0xFF] ^ (crc >> 8);
  return crc;
}

inline uint64_t LoadWord(const unsigned char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

inline uint32_t Fold(const uint32_t (&tables)[8][256], uint64_t x) {
  return tables[0][x & 0xFF] ^ tables[1][(x >> 8) & 0xFF] ^ tables[2][(x >> 16) & 0xFF] ^
         tables[3][(x >> 24) & 0xFF] ^ tables[4][(x >> 32) & 0xFF] ^
         tables[5][(x >> 40) & 0xFF] ^ tables[6][(x >> 48) & 0xFF] ^ tables[7][x >> 56];
}

}  // namespace

void BuildCrc32Table() {
  uint32_t table[256];
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[n] = c;
  }
  for (int b = 0; b < 8; b++) {
    for (int v = 0; v < 256; v++) {
      sliceTable[b][v] = ZeroBytes(table, table[v], 7 - b);
      braidTable[b][v] = ZeroBytes(table, table[v], 7 - b + 8 * (kLanes - 1));
    }
  }
  // The main table last: its entry 1 tells UpdateCrc32 that everything is built.
  std::memcpy(crcTable, table, sizeof table);
}

uint32_t UpdateCrc32(uint32_t crc, const void* data, uint32_t count) {
  // Folding needs four 16-byte blocks to start; shorter runs stay with the tables.
  if (count >= 64 && DetectedCpuFeatures().carrylessMultiply) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    const uint32_t blocks = count / 16;
    crc = FoldCrc32Blocks(crc, p, blocks);
    return UpdateCrc32Portable(crc, p + 16 * blocks, count - 16 * blocks);
  }
  return UpdateCrc32Portable(crc, data, count);
}

uint32_t UpdateCrc32Copying(uint32_t crc, const void* data, uint32_t count, void* destination) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  unsigned char* copy = static_cast<unsigned char*>(destination);
  uint32_t done = 0;
  if (kFoldWhileCopying && count >= 64 && DetectedCpuFeatures().carrylessMultiply) {
    const uint32_t blocks = count / 16;
    crc = FoldCrc32BlocksCopying(crc, p, blocks, copy);
    done = 16 * blocks;
  }
  std::memcpy(copy + done, p + done, count - done);
  return UpdateCrc32(crc, p + done, count - done);
}

uint32_t UpdateCrc32Portable(uint32_t crc, const void* data, uint32_t count) {
  // Entry 1 of a built table is nonzero; a caller running before our static initialiser
  // (another translation unit's constructor) finds it still zero.
  if (crcTable[1] == 0) BuildCrc32Table();
  const unsigned char* p = static_cast<const unsigned char*>(data);

  for (; count > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0; count--, p++)
    crc = crcTable[(crc ^ *p) & 0xFF] ^ (crc >> 8);

  if (HostIsLittleEndian()) {
    // Braided stretch: lane k takes words k, k + kLanes, ... of the data, each lane carrying
    // its own partial CRC; the last block folds the lanes back into one value in order.
    if (count >= 2 * kBlockBytes) {
      uint32_t blocks = count / kBlockBytes;
      count -= blocks * kBlockBytes;
      uint32_t lane[kLanes] = {crc};
      for (; blocks > 1; blocks--, p += kBlockBytes) {
        uint64_t x[kLanes];
        for (int k = 0; k < kLanes; k++) x[k] = lane[k] ^ LoadWord(p + 8 * k);
        for (int k = 0; k < kLanes; k++) lane[k] = Fold(braidTable, x[k]);
      }
      crc = 0;
      for (int k = 0; k < kLanes; k++, p += 8) crc = Fold(sliceTable, (crc ^ lane[k]) ^ LoadWord(p));
    }
    for (; count >= 8; count -= 8, p += 8) crc = Fold(sliceTable, crc ^ LoadWord(p));
  }

  for (; count > 0; count--, p++) crc = crcTable[(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t Crc32Of(const void* data, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t crc = 0xFFFFFFFF;
  // Pieces below 4 GiB, the most one update takes.
  while (size > 0) {
    const uint32_t piece = size > 0x40000000 ? 0x40000000u : static_cast<uint32_t>(size);
    crc = UpdateCrc32(crc, p, piece);
    p += piece;
    size -= piece;
  }
  return ~crc;
}
