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

  const unsigned highByte = next();
  unsigned flags = 0;
  int flagBits = 0;
  while (in < length && out < capacity) {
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
  output[out >= capacity ? capacity - 1 : out] = 0;
}

int EncodeUtf8(const WideChar* text, char* output, int capacity) {
  if (capacity <= 0) return 0;
  int out = 0;
  for (const WideChar* p = text; *p != 0; ++p) {
    uint32_t code = *p;
    if (code >= 0xD800 && code <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    unsigned char bytes[4];
    int count;
    if (code < 0x80) {
      bytes[0] = static_cast<unsigned char>(code);
      count = 1;
    } else if (code < 0x800) {
      bytes[0] = static_cast<unsigned char>(0xC0 | (code >> 6));
      bytes[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
      count = 2;
    } else if (code < 0x10000) {
      bytes[0] = static_cast<unsigned char>(0xE0 | (code >> 12));
      bytes[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
      count = 3;
    } else {
      bytes[0] = static_cast<unsigned char>(0xF0 | (code >> 18));
      bytes[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
      bytes[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
      count = 4;
    }
    if (out + count >= capacity) break;
    for (int i = 0; i < count; ++i) output[out++] = static_cast<char>(bytes[i]);
  }
  output[out] = 0;
  return out;
}
