// Zero-terminated 8-bit and UTF-16 string routines and decimal numbers.
#include "platform/strings.h"

#include <cstring>

#include "platform/memory.h"

// ---- 8-bit strings ----

size_t StrLength(const char* text) { return strlen(text); }

// memmove rather than memcpy, so a source that overlaps the destination still copies correctly;
// the length includes the terminator, so "ab" moves 3 bytes.
char* StrCopy(char* destination, const char* source) {
  return static_cast<char*>(memmove(destination, source, strlen(source) + 1));
}

char* StrAppend(char* destination, const char* source) {
  // The copy starts on the destination's terminator and overwrites it with the source's first
  // character; the destination must already be terminated and have room for both texts.
  StrCopy(destination + strlen(destination), source);
  return destination;
}

char* StrCopyN(char* destination, const char* source, size_t n) {
  for (size_t i = 0; i < n; i++) {
    destination[i] = source[i];
    // Checked after the copy so the terminator itself is copied; with source "ab" and n 5, three
    // bytes are written and the rest of destination is left alone.
    if (source[i] == 0) break;
  }
  return destination;
}

int StrCompare(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  // Bytes compare as unsigned, so a character above 0x7F sorts after any ASCII one; the loop ends
  // at a's terminator or the first difference, and "a" against "b" gives -1.
  while (*x != 0 && *x == *y) {
    x++;
    y++;
  }
  return static_cast<int>(*x) - static_cast<int>(*y);
}

int StrCompareN(const char* a, const char* b, size_t n) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; i++) {
    if (x[i] != y[i]) return static_cast<int>(x[i]) - static_cast<int>(y[i]);
    // Equal terminators end the comparison, so no byte past the shorter text is read; "ab" against
    // "abc" with n 5 stops at index 2 and gives 0 - 'c'.
    if (x[i] == 0) break;
  }
  return 0;
}

char* StrFindChar(const char* text, int c) {
  char wanted = static_cast<char>(c);
  // Searching for zero gives null instead of a pointer to the terminator.
  if (wanted == 0) return nullptr;
  for (; *text != 0; text++)
    if (*text == wanted) return const_cast<char*>(text);
  return nullptr;
}

char* StrFindLastChar(const char* text, int c) {
  char wanted = static_cast<char>(c);
  const char* found = nullptr;
  if (wanted == 0) return nullptr;
  for (; *text != 0; text++)
    if (*text == wanted) found = text;
  return const_cast<char*>(found);
}

char* StrFindAny(const char* text, const char* set) {
  for (; *text != 0; text++)
    if (StrFindChar(set, static_cast<unsigned char>(*text)) != nullptr)
      return const_cast<char*>(text);
  return nullptr;
}

// ---- Names ----

namespace {
template <typename Char>
size_t CopyNameOf(Char* out, const Char* text, size_t count) {
  size_t length = 0;
  if (text != nullptr)
    while (length < count && length + 1 < kNameBufferSize && text[length] != 0) length++;
  // MemMove lets text and out overlap; a zero length skips the move, which also covers a null
  // text.
  if (length > 0) MemMove(out, text, length * sizeof(Char));
  out[length] = 0;
  return length;
}
}  // namespace

size_t CopyName(char* out, const char* text, size_t count) {
  return CopyNameOf(out, text, count);
}

size_t CopyName(WideChar* out, const WideChar* text, size_t count) {
  return CopyNameOf(out, text, count);
}

// ---- UTF-16 strings ----

size_t WideLength(const WideChar* text) {
  size_t length = 0;
  while (text[length] != 0) length++;
  return length;
}

WideChar* WideCopy(WideChar* destination, const WideChar* source) {
  MemMove(destination, source, (WideLength(source) + 1) * sizeof(WideChar));
  return destination;
}

WideChar* WideAppend(WideChar* destination, const WideChar* source) {
  WideCopy(destination + WideLength(destination), source);
  return destination;
}

WideChar* WideCopyN(WideChar* destination, const WideChar* source, size_t n) {
  for (size_t i = 0; i < n; i++) {
    destination[i] = source[i];
    if (source[i] == 0) break;
  }
  return destination;
}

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

uint32_t ParseDecimal(const char* text) {
  uint32_t value = 0;
  for (; IsDecimalDigit(static_cast<unsigned char>(*text)); text++)
    value = value * 10 + static_cast<uint32_t>(*text - '0');
  return value;
}

uint32_t ParseDecimal(const WideChar* text) {
  uint32_t value = 0;
  // Units of 0x80 and above end the number at once; "42x" gives 4, then 42, and stops at 'x'.
  for (; *text < 0x80 && IsDecimalDigit(*text); text++)
    value = value * 10 + static_cast<uint32_t>(*text - '0');
  return value;
}
