// Bit reader buffer management and the tagged variable-length numbers.
#include "unpack/bit_reader.h"

#include "platform/dyn_array.h"
#include "platform/memory.h"

BitReader::BitReader() {
  Buffer = static_cast<uint8_t*>(MemAlloc(kBufferSize + kSpareBytes));
  if (Buffer == nullptr) ReportOutOfMemory();
  // Peeks past the owner's fill level read these; keep them defined.
  MemFill(Buffer, 0, kBufferSize + kSpareBytes);
}

BitReader::~BitReader() { MemFree(Buffer); }

uint32_t ReadVarNumber(BitReader& reader) {
  uint32_t w = reader.PeekBits16();
  switch (w & 0xC000) {
    case 0x0000:
      reader.SkipBits(6);
      return (w >> 10) & 0x0F;
    case 0x4000:
      if ((w & 0x3C00) == 0) {
        reader.SkipBits(14);
        return 0xFFFFFF00u | ((w >> 2) & 0xFF);
      }
      reader.SkipBits(10);
      return (w >> 6) & 0xFF;
    case 0x8000:
      reader.SkipBits(2);
      return reader.ReadBits(16);
    default: {
      reader.SkipBits(2);
      uint32_t high = reader.ReadBits(16);
      return (high << 16) | reader.ReadBits(16);
    }
  }
}
