// Unicode forms of entry names.
#include "archive/name_forms.h"

void DecodePackedWideName(const char* narrow, const unsigned char* packed, int length,
                          WideChar* output, int capacity) {
  if (capacity <= 0) return;
  int out = 0;
  if (length <= 0) {
    output[0] = 0;
    return;
  }
  // Narrow bytes are only read up to its terminator; past it they count as zero.
  int narrowLength = 0;
  while (narrow[narrowLength] != 0) ++narrowLength;
  auto narrowAt = [&](int position) -> unsigned {
    return position < narrowLength ? static_cast<unsigned char>(narrow[position]) : 0u;
  };
  // A byte past the end of the packed bytes reads as zero, so truncated input stays inside.
  int in = 0;
  auto next = [&]() -> unsigned { return in < length ? packed[in++] : (++in, 0u); };

  // The first packed byte is the high byte that ops 1 and 3 share.
  const unsigned highByte = next();
  unsigned flags = 0;
  int flagBits = 0;
  while (in < length && out < capacity) {
    // Each flag byte carries four 2-bit ops, top bits first: 0 is one low byte, 1 a low byte with
    // the shared high byte, 2 a full two-byte unit, 3 a run taken from the narrow name at the same
    // positions.
    if (flagBits == 0) {
      flags = next();
      flagBits = 8;
    }
    switch (flags >> 6) {
      case 0:
        output[out++] = static_cast<WideChar>(next());
        break;
      case 1:
        output[out++] = static_cast<WideChar>(next() | (highByte << 8));
        break;
      case 2: {
        unsigned low = next();
        unsigned high = next();
        output[out++] = static_cast<WideChar>(low | (high << 8));
        break;
      }
      default: {
        unsigned code = next();
        // The run is the low seven bits plus 2, or code plus 2 without the 0x80 bit; with a
        // correction each narrow byte is shifted by it modulo 256 and gets the shared high byte.
        if (code & 0x80) {
          unsigned correction = next();
          for (int run = static_cast<int>(code & 0x7F) + 2; run > 0 && out < capacity; --run) {
            output[out] = static_cast<WideChar>(((narrowAt(out) + correction) & 0xFF) |
                                                (highByte << 8));
            ++out;
          }
        } else {
          for (int run = static_cast<int>(code) + 2; run > 0 && out < capacity; --run) {
            output[out] = static_cast<WideChar>(narrowAt(out));
            ++out;
          }
        }
        break;
      }
    }
    flags = (flags << 2) & 0xFF;
    flagBits -= 2;
  }
  // Example: packed bytes 04 40 41 give high byte 04, op 1 and the unit 0441; once capacity is
  // reached the terminator replaces the last unit.
  output[out >= capacity ? capacity - 1 : out] = 0;
}
