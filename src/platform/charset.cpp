// Character sets: conversions between the OEM and ANSI code pages, UTF-16, UTF-8 and
// little-endian UTF-16 bytes; the lead-byte table; case-insensitive comparison.
#include "platform/charset.h"

#include "platform/platform.h"
#include "platform/strings.h"

LeadByteTable leadByteTable;

namespace {
// Filled before main so that walks made during static initialisation already see it.
struct LeadByteTableAtStart {
  // This runs during static initialisation, so the table is filled before main starts.
  LeadByteTableAtStart() { InitLeadByteTable(leadByteTable); }
} leadByteTableAtStart;
}  // namespace

void InitLeadByteTable(LeadByteTable& table) {
  // There is one system query per byte value; multiByte tells whether the code page has characters
  // of more than one byte.
  for (int b = 0; b < 256; b++) table.isLead[b] = SysIsLeadByte(static_cast<unsigned char>(b));
  table.multiByte = SysMaxCharSize() > 1;
}

void OemToAnsi(const char* source, char* destination) { SysOemToAnsi(source, destination); }

const char* OemToAnsiStatic(const char* source) {
  // The result lives in one static buffer that the next call overwrites.
  static char converted[kNameBufferSize];
  SysOemToAnsi(source, converted);
  return converted;
}

void AnsiToOem(const char* source, char* destination) { SysAnsiToOem(source, destination); }

char UpperOemChar(char c) { return SysUpperOemChar(c); }

bool AnsiToWide(const char* text, WideChar* destination, int capacity) {
  return SysAnsiToWide(text, destination, capacity);
}

bool WideToAnsi(const WideChar* text, char* destination, int capacity) {
  return SysWideToAnsi(text, destination, capacity);
}

void WideToLeBytes(const WideChar* text, unsigned char* destination, int maxUnits) {
  // Each unit is written low byte first, so 'A' becomes 41 00. A terminator is copied and ends the
  // loop; with none within maxUnits, none is added, so destination needs 2 * maxUnits bytes.
  for (int i = 0; i < maxUnits; i++) {
    destination[2 * i] = static_cast<unsigned char>(text[i] & 0xFF);
    destination[2 * i + 1] = static_cast<unsigned char>(text[i] >> 8);
    if (text[i] == 0) break;
  }
}

void LeBytesToWide(const unsigned char* bytes, WideChar* destination, int maxUnits) {
  // The terminator ends the loop here as well; bytes are read in pairs, low byte first.
  for (int i = 0; i < maxUnits; i++) {
    destination[i] = static_cast<WideChar>(bytes[2 * i] + 256 * bytes[2 * i + 1]);
    if (destination[i] == 0) break;
  }
}

int DecodeUtf8Sequence(const char* text, int left, uint32_t* code) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  int following;
  uint32_t value;
  if (p[0] < 0x80) {
    *code = p[0];
    return 1;
  }
  // Worked: C3 A9 takes the two-byte branch with value 3, then (3 << 6) | 0x29 gives 0xE9, and 2
  // is returned.
  if ((p[0] & 0xE0) == 0xC0) {
    following = 1, value = p[0] & 0x1F;
  } else if ((p[0] & 0xF0) == 0xE0) {
    following = 2, value = p[0] & 0x0F;
  } else if ((p[0] & 0xF8) == 0xF0) {
    following = 3, value = p[0] & 0x07;
  } else {
    return 0;  // a stray continuation byte, or 0xF8 to 0xFF
  }
  // The lead byte and all its following bytes must fit within left, so a sequence cut off there
  // returns 0.
  if (following >= left) return 0;
  for (int i = 1; i <= following; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;  // also stops at the terminator
    value = (value << 6) | (p[i] & 0x3F);
  }
  *code = value;
  return following + 1;
}

bool IsStrictUtf8(uint32_t code, int length) {
  static const uint32_t kShortest[5] = {0, 0, 0x80, 0x800, 0x10000};
  // Each length has a smallest code it may carry, which rejects overlong forms: C0 80 decodes to 0
  // with length 2, below 0x80. Surrogates and codes past 0x10FFFF fail as well.
  return length >= 1 && length <= 4 && code >= kShortest[length] && code <= 0x10FFFF &&
         (code < 0xD800 || code > 0xDFFF);
}

int EncodeUtf8Char(uint32_t code, char* out) {
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code >> 12));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  // Every code from 0x10000 up takes the four-byte form, so out needs room for four bytes.
  out[0] = static_cast<char>(0xF0 | (code >> 18));
  out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}

uint32_t NextUtf16CodePoint(const WideChar*& text) {
  uint32_t code = *text;
  // A high surrogate followed by a low one joins: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
  // 0x1F600. A terminator is no low surrogate, so a final high surrogate stays alone.
  if (code >= 0xD800 && code <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
    code = 0x10000 + ((code - 0xD800) << 10) + (text[1] - 0xDC00);
    text += 2;
    return code;
  }
  text++;
  // A lone surrogate yields the replacement character and advances one unit.
  return code >= 0xD800 && code <= 0xDFFF ? kReplacementCharacter : code;
}

int EncodeUtf16(uint32_t code, WideChar* out) {
  if (code <= 0xFFFF) {
    out[0] = static_cast<WideChar>(code);
    return 1;
  }
  // This reverses the joining: 0x1F600 gives D83D and DE00. The low unit can take code & 0x3FF
  // directly, because 0x10000 has no low bits.
  out[0] = static_cast<WideChar>(0xD800 + ((code - 0x10000) >> 10));
  out[1] = static_cast<WideChar>(0xDC00 + (code & 0x3FF));
  return 2;
}

void DecodeUtf8(const char* text, WideChar* destination, int capacity) {
  if (capacity <= 0) return;
  int remaining = static_cast<int>(StrLength(text));
  int written = 0;
  int left = capacity - 1;  // one unit stays for the terminator
  while (remaining > 0) {
    uint32_t code;
    int used = DecodeUtf8Sequence(text, remaining, &code);
    // Decoding stops at the first sequence it cannot read and keeps what came before; a character
    // that needs a pair is not split when only one unit is left.
    if (used == 0 || code > 0x10FFFF) break;
    if (left < (code > 0xFFFF ? 2 : 1)) break;
    int units = EncodeUtf16(code, destination + written);
    written += units;
    left -= units;
    text += used;
    remaining -= used;
  }
  // With any capacity above zero, the result is always terminated.
  destination[written] = 0;
}

int EncodeUtf8(const WideChar* text, char* output, int capacity) {
  if (capacity <= 0) return 0;
  int out = 0;
  while (*text != 0) {
    char bytes[4];
    int count = EncodeUtf8Char(NextUtf16CodePoint(text), bytes);
    // The >= keeps a byte for the terminator and drops only whole characters: with capacity 4 and
    // a two-byte character due at 2, 4 >= 4 stops. The count returned leaves out the terminator.
    if (out + count >= capacity) break;
    for (int i = 0; i < count; ++i) output[out++] = bytes[i];
  }
  output[out] = 0;
  return out;
}

bool IsPlainAscii(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; p++)
    if (*p < 0x20 || *p > 0x7F) return false;
  return true;
}

bool IsPlainAscii(const WideChar* text) {
  for (; *text != 0; text++)
    if (*text < 0x20 || *text > 0x7F) return false;
  return true;
}

int CompareNoCase(const char* a, const char* b) { return SysCompareNoCase(a, -1, b, -1) - 2; }

namespace {
int BoundedLength(const char* text, int n) {
  int length = 0;
  while (length < n && text[length] != 0) length++;
  return length;
}
}  // namespace

int CompareNoCaseN(const char* a, const char* b, int n) {
  // A counted comparison would read past the terminator of a shorter string; comparing only
  // up to it gives the same answer for equality without reading what is not there.
  if (n < 0) return CompareNoCase(a, b);
  // Each side is measured up to n or its terminator, whichever comes first: "abc" with n 10
  // compares three characters. A negative n compares the whole strings.
  return SysCompareNoCase(a, BoundedLength(a, n), b, BoundedLength(b, n)) - 2;
}

const char* NextChar(const LeadByteTable& table, const char* p) {
  // A lead byte right before the terminator does not take the terminator with it.
  if (table.isLead[static_cast<unsigned char>(*p)] && p[1] != 0) return p + 2;
  return p + 1;
}

char* NextChar(const LeadByteTable& table, char* p) {
  return const_cast<char*>(NextChar(table, static_cast<const char*>(p)));
}

const char* FindCharMb(const LeadByteTable& table, const char* text, char c) {
  if (c == 0) return nullptr;
  for (const char* p = text; *p != 0; p = NextChar(table, p)) {
    // A lead byte is never taken as c, and the walk steps over trail bytes, so a trail byte equal
    // to c is never found. A zero c finds nothing.
    if (!table.isLead[static_cast<unsigned char>(*p)] && *p == c) return p;
  }
  return nullptr;
}

const char* FindLastCharMb(const LeadByteTable& table, const char* text, char c) {
  const char* found = nullptr;
  if (c == 0) return nullptr;
  for (const char* p = text; *p != 0; p = NextChar(table, p)) {
    // This is the same walk, keeping the last match instead of the first.
    if (!table.isLead[static_cast<unsigned char>(*p)] && *p == c) found = p;
  }
  return found;
}

int NtMajorVersion() { return SysNtMajorVersion(); }
