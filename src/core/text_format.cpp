// Formatting with the %s %c %d %u %x subset, like wvsprintfA.
#include "core/text_format.h"

#include <cstdint>
#include <cstring>

#include "core/short_division.h"

namespace {

// The formatting call this mirrors writes at most this many bytes.
constexpr size_t kFormatLimit = 1024;

// Appends to a fixed buffer, dropping what does not fit (one byte stays for the terminator).
struct FormatSink {
  // Capacity in bytes, terminator included; never 0 here because FormatTextNV returns first in
  // that case.
  char* buffer;
  size_t size;
  // Bytes stored so far; it stays below size, so buffer[length] is always a valid place for the
  // terminator.
  size_t length;

  // With size 4 at most 3 characters are kept. Later characters are dropped, but formatting
  // continues, so every argument is still consumed.
  void Put(char c) {
    if (length + 1 < size) buffer[length++] = c;
  }
  void Repeat(char c, int count) {
    for (int i = 0; i < count; i++) Put(c);
  }
};

// Digits of value in base 10 or 16 into digits (reversed); returns their count.
int ToDigits(uint64_t value, unsigned base, bool upper, char* digits) {
  // Digits come out least significant first, so 255 in base 16 gives "ff" and 10 gives "01"
  // (printed reversed). The do-while makes 0 produce the single digit "0". The largest 64-bit
  // value has 20 decimal digits, which fits the callers' 24-byte array.
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  int count = 0;
  do {
    uint32_t digit;
    value = DivideShort(value, base, &digit);
    digits[count++] = set[digit];
  } while (value != 0);
  return count;
}

}  // namespace

// Returns the number of bytes stored, not the length the full output would need. A size of 0
// writes nothing, not even a terminator.
int FormatTextNV(char* buffer, size_t size, const char* format, va_list arguments) {
  if (size == 0) return 0;
  FormatSink out{buffer, size, 0};
  for (const char* p = format; *p != 0; p++) {
    if (*p != '%') {
      out.Put(*p);
      continue;
    }
    p++;
    bool leftAlign = false, zeroPad = false;
    // Any mix of '-' and '0' flags in any order; repeats are harmless.
    for (;; p++) {
      if (*p == '-')
        leftAlign = true;
      else if (*p == '0')
        zeroPad = true;
      else
        break;
    }
    // Width and precision stop growing at 10000, which keeps them far from int overflow.
    int width = 0;
    while ((*p >= '0' && *p <= '9') && width < 10000) width = width * 10 + (*p++ - '0');
    int precision = -1;
    // A lone "." means precision 0: "%.s" prints nothing of the string.
    if (*p == '.') {
      p++;
      precision = 0;
      while ((*p >= '0' && *p <= '9') && precision < 10000) precision = precision * 10 + (*p++ - '0');
    }
    // Size prefixes: 'l' and 'h' change nothing (int and long are both 32 bits where this
    // format originates); "ll" and "I64" take a 64-bit argument.
    bool wide64 = false;
    if (p[0] == 'l' && p[1] == 'l') {
      wide64 = true;
      p += 2;
    } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      wide64 = true;
      p += 3;
    } else if (*p == 'l' || *p == 'h') {
      p++;
    }
    // A format ending right after '%' or a size prefix stops here, and the terminator is still
    // written below.
    if (*p == 0) break;

    char digits[24];
    const char* text = nullptr;
    int textLength = 0;
    bool negative = false;
    bool numeric = false;
    // Holds the %c character so that text can point at it like a string.
    char single;
    switch (*p) {
      case 's': {
        text = va_arg(arguments, const char*);
        // A null %s argument prints "(null)" instead of being dereferenced.
        if (text == nullptr) text = "(null)";
        while (text[textLength] != 0 && (precision < 0 || textLength < precision)) textLength++;
        break;
      }
      case 'c':
        single = static_cast<char>(va_arg(arguments, int));
        text = &single;
        textLength = 1;
        break;
      case 'd':
      case 'i': {
        int64_t value = wide64 ? va_arg(arguments, int64_t) : va_arg(arguments, int);
        negative = value < 0;
        // Negating in unsigned arithmetic covers the most negative value: -2^63 becomes 2^63
        // without overflow.
        uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        textLength = ToDigits(magnitude, 10, false, digits);
        numeric = true;
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        uint64_t value = wide64 ? va_arg(arguments, uint64_t) : va_arg(arguments, unsigned);
        textLength = ToDigits(value, *p == 'u' ? 10 : 16, *p == 'X', digits);
        numeric = true;
        break;
      }
      default:
        // Unknown conversions (and "%%") print the character itself.
        out.Put(*p);
        // No argument is consumed here, so later conversions still read their own arguments.
        continue;
    }
    if (numeric) {
      // Example: "%06d" with -42 gives textLength 2, zeros 0, total 3 and pad 3. The '0' flag
      // moves the pad into zeros, giving "-00042". "%-6.3d" with -5 gives zeros 2, total 4 and pad
      // 2, giving "-005  ". A precision turns the '0' flag off.
      int zeros = precision > textLength ? precision - textLength : 0;
      int total = textLength + zeros + (negative ? 1 : 0);
      int pad = width > total ? width - total : 0;
      if (zeroPad && !leftAlign && precision < 0) {
        zeros += pad;
        pad = 0;
      }
      if (!leftAlign) out.Repeat(' ', pad);
      if (negative) out.Put('-');
      out.Repeat('0', zeros);
      for (int i = textLength - 1; i >= 0; i--) out.Put(digits[i]);
      if (leftAlign) out.Repeat(' ', pad);
    } else {
      int pad = width > textLength ? width - textLength : 0;
      // For %s and %c the '0' flag pads with zeros on the left too.
      if (!leftAlign) out.Repeat(zeroPad ? '0' : ' ', pad);
      for (int i = 0; i < textLength; i++) out.Put(text[i]);
      if (leftAlign) out.Repeat(' ', pad);
    }
  }
  buffer[out.length] = 0;
  return static_cast<int>(out.length);
}

int FormatTextN(char* buffer, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int length = FormatTextNV(buffer, size, format, arguments);
  va_end(arguments);
  return length;
}

// The caller's buffer must hold kFormatLimit bytes; no smaller size is known here.
int FormatTextV(char* buffer, const char* format, va_list arguments) {
  return FormatTextNV(buffer, kFormatLimit, format, arguments);
}

int FormatText(char* buffer, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int length = FormatTextNV(buffer, kFormatLimit, format, arguments);
  va_end(arguments);
  return length;
}
