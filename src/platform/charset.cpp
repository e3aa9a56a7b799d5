// Character sets: conversions between the OEM and ANSI code pages, UTF-16, UTF-8 and
// little-endian UTF-16 bytes; the lead-byte table; case-insensitive comparison.
#include "platform/charset.h"

#include "platform/platform.h"

LeadByteTable leadByteTable;

namespace {
// Filled before main so that walks made during static initialisation already see it.
struct LeadByteTableAtStart {
  LeadByteTableAtStart() { InitLeadByteTable(leadByteTable); }
} leadByteTableAtStart;
}  // namespace

void InitLeadByteTable(LeadByteTable& table) {
  for (int b = 0; b < 256; b++) table.isLead[b] = SysIsLeadByte(static_cast<unsigned char>(b));
  table.multiByte = SysMaxCharSize() > 1;
}

void OemToAnsi(const char* source, char* destination) { SysOemToAnsi(source, destination); }

const char* OemToAnsiStatic(const char* source) {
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
  for (int i = 0; i < maxUnits; i++) {
    destination[2 * i] = static_cast<unsigned char>(text[i] & 0xFF);
    destination[2 * i + 1] = static_cast<unsigned char>(text[i] >> 8);
    if (text[i] == 0) break;
  }
}

void LeBytesToWide(const unsigned char* bytes, WideChar* destination, int maxUnits) {
  for (int i = 0; i < maxUnits; i++) {
    destination[i] = static_cast<WideChar>(bytes[2 * i] + 256 * bytes[2 * i + 1]);
    if (destination[i] == 0) break;
  }
}

void DecodeUtf8(const char* text, WideChar* destination, int capacity) {
  if (capacity <= 0) return;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  int written = 0;
  int left = capacity - 1;  // one unit stays for the terminator
  while (*p != 0) {
    uint32_t code;
    int following;
    if (*p < 0x80) {
      code = *p;
      following = 0;
    } else if ((*p & 0xE0) == 0xC0) {
      code = *p & 0x1F;
      following = 1;
    } else if ((*p & 0xF0) == 0xE0) {
      code = *p & 0x0F;
      following = 2;
    } else if ((*p & 0xF8) == 0xF0) {
      code = *p & 0x07;
      following = 3;
    } else {
      break;  // a stray continuation byte, or 0xF8 to 0xFF
    }
    int i = 1;
    for (; i <= following; i++) {
      if ((p[i] & 0xC0) != 0x80) break;  // also stops at the terminator
      code = (code << 6) | (p[i] & 0x3F);
    }
    if (i <= following) break;
    if (code <= 0xFFFF) {
      if (left < 1) break;
      destination[written++] = static_cast<WideChar>(code);
      left--;
    } else {
      if (left < 2 || code > 0x10FFFF) break;
      destination[written++] = static_cast<WideChar>(0xD800 + ((code - 0x10000) >> 10));
      destination[written++] = static_cast<WideChar>(0xDC00 + (code & 0x3FF));
      left -= 2;
    }
    p += 1 + following;
  }
  destination[written] = 0;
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
    if (!table.isLead[static_cast<unsigned char>(*p)] && *p == c) return p;
  }
  return nullptr;
}

const char* FindLastCharMb(const LeadByteTable& table, const char* text, char c) {
  const char* found = nullptr;
  if (c == 0) return nullptr;
  for (const char* p = text; *p != 0; p = NextChar(table, p)) {
    if (!table.isLead[static_cast<unsigned char>(*p)] && *p == c) found = p;
  }
  return found;
}

int NtMajorVersion() { return SysNtMajorVersion(); }
