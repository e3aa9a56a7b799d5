// The program's small runtime: heap memory, string routines, formatting and the
// responsiveness check made while data flows.
#include "platform/runtime.h"

#include <cstring>

#include "extract/error_state.h"
#include "frontend/front_end.h"
#include "platform/platform.h"

// ---- Heap ----

void* MemAlloc(size_t size) { return SysHeapAlloc(size); }

// A null pointer is ignored, so SysHeapFree only ever receives a block the heap gave out.
void MemFree(void* pointer) {
  if (pointer != nullptr) SysHeapFree(pointer);
}

// As with realloc, a null pointer turns into a fresh allocation of size; any other pointer is
// resized by the system heap.
void* MemRealloc(void* pointer, size_t size) {
  if (pointer == nullptr) return MemAlloc(size);
  return SysHeapRealloc(pointer, size);
}

// ---- Byte ranges ----

void MemFill(void* destination, int value, size_t count) {
  // A zero count returns before the C routine is called, so an empty range may come with a null
  // pointer.
  if (count != 0) memset(destination, value, count);
}

void MemCopy(void* destination, const void* source, size_t count) {
  if (count != 0) memcpy(destination, source, count);
}

void MemMove(void* destination, const void* source, size_t count) {
  if (count != 0) memmove(destination, source, count);
}

// An empty range compares equal without reading either pointer.
int MemCompare(const void* a, const void* b, size_t count) {
  return count == 0 ? 0 : memcmp(a, b, count);
}

// ---- 8-bit strings ----

size_t StrLength(const char* text) { return strlen(text); }

// memmove rather than memcpy, so source and destination may overlap; strlen + 1 copies the
// terminator too.
char* StrCopy(char* destination, const char* source) {
  return static_cast<char*>(memmove(destination, source, strlen(source) + 1));
}

// Destination must already be terminated and have room for both strings together.
char* StrAppend(char* destination, const char* source) {
  StrCopy(destination + strlen(destination), source);
  return destination;
}

// Copying stops right after the terminator, and the rest of the n bytes are not zero-filled; a
// source of n or more characters leaves destination unterminated. Example: "ab" with n = 5 writes
// 'a', 'b', 0 and nothing more.
char* StrCopyN(char* destination, const char* source, size_t n) {
  for (size_t i = 0; i < n; i++) {
    destination[i] = source[i];
    if (source[i] == 0) break;
  }
  return destination;
}

// Bytes compare as unsigned, so 0xE9 sorts after 'z'. The result is the difference of the first
// bytes that differ: "ab" against "ac" gives 'b' - 'c' = -1.
int StrCompare(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  while (*x != 0 && *x == *y) {
    x++;
    y++;
  }
  return static_cast<int>(*x) - static_cast<int>(*y);
}

// Stops at n bytes or at a terminator both strings share; n = 0 always gives 0.
int StrCompareN(const char* a, const char* b, size_t n) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; i++) {
    if (x[i] != y[i]) return static_cast<int>(x[i]) - static_cast<int>(y[i]);
    if (x[i] == 0) break;
  }
  return 0;
}

// Searching for 0 gives null, not the terminator's address.
char* StrFindChar(const char* text, int c) {
  char wanted = static_cast<char>(c);
  if (wanted == 0) return nullptr;
  for (; *text != 0; text++)
    if (*text == wanted) return const_cast<char*>(text);
  return nullptr;
}

// Scans to the end and keeps the last match, so "a/b/c" with '/' returns the second slash.
char* StrFindLastChar(const char* text, int c) {
  char wanted = static_cast<char>(c);
  const char* found = nullptr;
  if (wanted == 0) return nullptr;
  for (; *text != 0; text++)
    if (*text == wanted) found = text;
  return const_cast<char*>(found);
}

// The byte passes through unsigned char, so one above 127 is matched the same way StrFindChar
// converts its own argument back to char.
char* StrFindAny(const char* text, const char* set) {
  for (; *text != 0; text++)
    if (StrFindChar(set, static_cast<unsigned char>(*text)) != nullptr)
      return const_cast<char*>(text);
  return nullptr;
}

// ---- UTF-16 strings ----

size_t WideLength(const WideChar* text) {
  // Counts 16-bit units, not characters: a surrogate pair counts as 2.
  size_t length = 0;
  while (text[length] != 0) length++;
  return length;
}

WideChar* WideCopy(WideChar* destination, const WideChar* source) {
  // The byte count includes the terminator: length 3 moves 8 bytes.
  MemMove(destination, source, (WideLength(source) + 1) * sizeof(WideChar));
  return destination;
}

WideChar* WideAppend(WideChar* destination, const WideChar* source) {
  WideCopy(destination + WideLength(destination), source);
  return destination;
}

// Same rule as StrCopyN: no zero-fill past the terminator, and no terminator when source reaches
// n.
WideChar* WideCopyN(WideChar* destination, const WideChar* source, size_t n) {
  for (size_t i = 0; i < n; i++) {
    destination[i] = source[i];
    if (source[i] == 0) break;
  }
  return destination;
}

// As in StrFindChar, a search for 0 returns null.
WideChar* WideFindChar(const WideChar* text, WideChar c) {
  if (c == 0) return nullptr;
  for (; *text != 0; text++)
    if (*text == c) return const_cast<WideChar*>(text);
  return nullptr;
}

WideChar* WideFindLastChar(const WideChar* text, WideChar c) {
  const WideChar* found = nullptr;
  if (c == 0) return nullptr;
  for (; *text != 0; text++)
    if (*text == c) found = text;
  return const_cast<WideChar*>(found);
}

WideChar* WideFindAny(const WideChar* text, const WideChar* set) {
  for (; *text != 0; text++)
    if (WideFindChar(set, *text) != nullptr) return const_cast<WideChar*>(text);
  return nullptr;
}

// ---- Numbers ----

bool IsDecimalDigit(int c) { return c >= '0' && c <= '9'; }

// Reads leading digits only: no sign and no skipped spaces. "42x" gives 42 and "" gives 0, and a
// value past 2^32 - 1 wraps.
uint32_t ParseDecimal(const char* text) {
  uint32_t value = 0;
  for (; IsDecimalDigit(static_cast<unsigned char>(*text)); text++)
    value = value * 10 + static_cast<uint32_t>(*text - '0');
  return value;
}

uint32_t ParseDecimal(const WideChar* text) {
  uint32_t value = 0;
  // Only units below 0x80 can be digits, so the check stays within ASCII.
  for (; *text < 0x80 && IsDecimalDigit(*text); text++)
    value = value * 10 + static_cast<uint32_t>(*text - '0');
  return value;
}

// ---- Formatting ----

namespace {

// The formatting call this mirrors writes at most this many bytes.
constexpr size_t kFormatLimit = 1024;

// Appends to a fixed buffer, dropping what does not fit (one byte stays for the terminator).
struct FormatSink {
  char* buffer;
  size_t size;
  size_t length;

  // Keeps the last byte for the terminator: with size 4 at most 3 characters are stored, and the
  // rest is dropped.
  void Put(char c) {
    if (length + 1 < size) buffer[length++] = c;
  }
  void Repeat(char c, int count) {
    for (int i = 0; i < count; i++) Put(c);
  }
};

// Digits of value in base 10 or 16 into digits (reversed); returns their count.
int ToDigits(uint64_t value, unsigned base, bool upper, char* digits) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  int count = 0;
  // A do-while loop, so a zero value still yields the one digit "0". At most 20 digits are made
  // (2^64 - 1), within the caller's 24 bytes.
  do {
    digits[count++] = set[value % base];
    value /= base;
  } while (value != 0);
  return count;
}

}  // namespace

int FormatTextNV(char* buffer, size_t size, const char* format, va_list arguments) {
  // A zero size writes nothing, not even a terminator. Otherwise the result is the length stored,
  // not the length the whole text would need.
  if (size == 0) return 0;
  FormatSink out{buffer, size, 0};
  for (const char* p = format; *p != 0; p++) {
    if (*p != '%') {
      out.Put(*p);
      continue;
    }
    p++;
    bool leftAlign = false, zeroPad = false;
    // The '-' and '0' flags may come in any order and may repeat.
    for (;; p++) {
      if (*p == '-')
        leftAlign = true;
      else if (*p == '0')
        zeroPad = true;
      else
        break;
    }
    int width = 0;
    while (IsDecimalDigit(*p) && width < 10000) width = width * 10 + (*p++ - '0');
    int precision = -1;
    // A '.' with no digits after it means a precision of 0.
    if (*p == '.') {
      p++;
      precision = 0;
      while (IsDecimalDigit(*p) && precision < 10000) precision = precision * 10 + (*p++ - '0');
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
    // When the format ends inside a directive, nothing is printed for it.
    if (*p == 0) break;

    char digits[24];
    const char* text = nullptr;
    int textLength = 0;
    bool negative = false;
    bool numeric = false;
    char single;
    switch (*p) {
      case 's': {
        text = va_arg(arguments, const char*);
        // A null string prints as "(null)". A precision limits how many bytes are read.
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
        // The negation is done in unsigned arithmetic, so the most negative value still gets its
        // exact magnitude, 9223372036854775808.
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
        continue;
    }
    if (numeric) {
      // Example: "%05d" with -42 gives digits "24", total 3 and pad 2. The zero flag turns the pad
      // into zeros, so the output is "-0042". "%6.3d" with 7 gives 2 zeros and 3 spaces: "   007".
      int zeros = precision > textLength ? precision - textLength : 0;
      int total = textLength + zeros + (negative ? 1 : 0);
      int pad = width > total ? width - total : 0;
      // A precision turns off zero padding, so pad stays as spaces.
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
      // For strings and %c, the zero flag pads on the left with '0'.
      if (!leftAlign) out.Repeat(zeroPad ? '0' : ' ', pad);
      for (int i = 0; i < textLength; i++) out.Put(text[i]);
      if (leftAlign) out.Repeat(' ', pad);
    }
  }
  // There is always room for this byte, because Put kept it free.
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

int FormatTextV(char* buffer, const char* format, va_list arguments) {
  // The buffer must hold kFormatLimit bytes, because no size is passed.
  return FormatTextNV(buffer, kFormatLimit, format, arguments);
}

int FormatText(char* buffer, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int length = FormatTextNV(buffer, kFormatLimit, format, arguments);
  va_end(arguments);
  return length;
}

// ---- Process ----

void ExitProgram(int code) { SysExitProcess(code); }

namespace {
bool responsiveStarted = false;
uint32_t responsiveStartTick = 0;
}  // namespace

// The first call starts the grace. For the next 100 ticks calls return at once; after that, each
// call checks for a cancel and dispatches one message.
void KeepResponsive() {
  if (!responsiveStarted) {
    responsiveStarted = true;
    responsiveStartTick = SysTickCount();
  }
  // Unsigned difference, so a wrapping tick count still measures the grace correctly.
  if (SysTickCount() - responsiveStartTick <= 100) return;
  if (CurrentFrontEnd().cancelState != Running) {
    // The exit code is set before EndProgram is called, so it is recorded as the user break.
    SetExitCode(kExitUserBreak);
    EndProgram(kExitUserBreak);
  }
  CurrentFrontEnd().PumpOneMessage();
}

// The next KeepResponsive call begins a fresh 100-tick grace.
void ResetKeepResponsive() { responsiveStarted = false; }
