// CRC-32 (reflected, polynomial 0xEDB88320): one process-wide table and the table-driven update.
#include "crypt/crc32.h"

#include <cstring>

namespace {

uint32_t crcTable[256];

// The word-wise stretch loads words in host order; it is valid only on a little-endian host.
bool HostIsLittleEndian() {
  const uint32_t probe = 1;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 1;
}

// Builds the table during static initialisation, before any caller can run.
struct Crc32TableBuilder {
  Crc32TableBuilder() { BuildCrc32Table(); }
} crc32TableBuilder;

}  // namespace

void BuildCrc32Table() {
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    crcTable[n] = c;
  }
}

uint32_t UpdateCrc32(uint32_t crc, const void* data, uint32_t count) {
  // Entry 1 of a built table is nonzero; a caller running before our static initialiser
  // (another translation unit's constructor) finds it still zero.
  if (crcTable[1] == 0) BuildCrc32Table();
  const unsigned char* p = static_cast<const unsigned char*>(data);

  for (; count > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0; count--, p++)
    crc = crcTable[(crc ^ *p) & 0xFF] ^ (crc >> 8);

  if (HostIsLittleEndian()) {
    for (; count >= 8; count -= 8, p += 8) {
      uint32_t word;
      std::memcpy(&word, p, 4);
      crc ^= word;
      crc = crcTable[crc & 0xFF] ^ (crc >> 8);
      crc = crcTable[crc & 0xFF] ^ (crc >> 8);
      crc = crcTable[crc & 0xFF] ^ (crc >> 8);
      crc = crcTable[crc & 0xFF] ^ (crc >> 8);
      std::memcpy(&word, p + 4, 4);
      crc ^= word;
      crc = crcTable[crc & 0xFF] ^ (crc >> 8);
      crc = crcTable[crc & 0xFF] ^ (crc >> 8);
      crc = crcTable[crc & 0xFF] ^ (crc >> 8);
      crc = crcTable[crc & 0xFF] ^ (crc >> 8);
    }
  }

  for (; count > 0; count--, p++) crc = crcTable[(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}
