// Code pages on POSIX systems. Choices made here:
// - The "ANSI" code page, in which names live in memory, is UTF-8. It is reported as a
//   single-byte code page (no lead bytes, maximum character size 1), so 8-bit walks step
//   through UTF-8 sequences byte by byte. That is safe because no byte of a multi-byte UTF-8
//   sequence is '\', '/', ':' or '.', the bytes those walks look for.
// - ANSI <-> UTF-16 is therefore UTF-8 <-> UTF-16, with surrogate pairs.
// - The "OEM" code page of 8-bit names stored in archives is CP437, converted to and from
//   UTF-8 with a fixed table; characters CP437 lacks become '?'.
// - Case-insensitive comparison decodes UTF-8 and folds ASCII, Latin-1, Latin Extended-A,
//   Greek and Cyrillic letters, then compares code points.
#include "platform/charset.h"
#include "platform/platform.h"

namespace {

// Unicode for CP437 bytes 0x80 to 0xFF; bytes below 0x80 are ASCII.
const uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Decodes one UTF-8 character at p (not at the terminator) within at most left bytes.
// Malformed input (bad lead, missing continuation, overlong, surrogate, beyond U+10FFFF)
// yields U+FFFD for one byte. Returns the bytes consumed.
int DecodeOne(const unsigned char* p, int left, uint32_t* code) {
  int used = DecodeUtf8Sequence(reinterpret_cast<const char*>(p), left, code);
  if (used == 0 || !IsStrictUtf8(*code, used)) {
    *code = kReplacementCharacter;
    return 1;
  }
  return used;
}

int Length(const char* text) {
  int length = 0;
  while (text[length] != 0) length++;
  return length;
}

uint32_t OemToUnicode(unsigned char c) { return c < 0x80 ? c : kCp437High[c - 0x80]; }

// The CP437 byte for code, or '?' when CP437 has none.
char UnicodeToOem(uint32_t code) {
  if (code < 0x80) return static_cast<char>(code);
  for (int i = 0; i < 128; i++)
    if (kCp437High[i] == code) return static_cast<char>(0x80 + i);
  return '?';
}

// Simple lower-case mapping for the scripts European names use.
uint32_t FoldCase(uint32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;  // Latin-1
  if (c >= 0x100 && c <= 0x17F) {                             // Latin Extended-A
    if (c == 0x130) return 'i';
    if (c == 0x178) return 0xFF;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c & 1) ? c : c + 1;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;                // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

// Upper-case counterpart of FoldCase for the characters it lowers.
uint32_t UpperCase(uint32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
      c != 0x17F && FoldCase(c) == c && FoldCase(c - 1) == c)
    return c - 1;
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

}  // namespace

bool SysAnsiToWide(const char* text, WideChar* out, int capacity) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  int left = Length(text);
  int written = 0;
  for (;;) {
    uint32_t code = 0;
    int used = left > 0 ? DecodeOne(p, left, &code) : 1;  // the terminator is converted too
    if (written + (code > 0xFFFF ? 2 : 1) > capacity) return false;
    written += EncodeUtf16(code, out + written);
    if (left == 0) return true;
    p += used;
    left -= used;
  }
}

bool SysWideToAnsi(const WideChar* text, char* out, int capacity) {
  int written = 0;
  for (const WideChar* p = text;;) {
    uint32_t code = NextUtf16CodePoint(p);  // an unpaired surrogate gives U+FFFD
    char bytes[4];
    int count = EncodeUtf8Char(code, bytes);
    if (written + count > capacity) return false;
    for (int i = 0; i < count; i++) out[written++] = bytes[i];
    if (code == 0) return true;
  }
}

void SysOemToAnsi(const char* text, char* out) {
  // CP437 grows into up to three UTF-8 bytes per character, so convert through a temporary
  // (out may be text) and keep whole characters within 1023 bytes.
  char converted[kNameBufferSize];
  int written = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; p++) {
    char bytes[4];
    int count = EncodeUtf8Char(OemToUnicode(*p), bytes);
    if (written + count > kNameBufferSize - 1) break;
    for (int i = 0; i < count; i++) converted[written++] = bytes[i];
  }
  for (int i = 0; i < written; i++) out[i] = converted[i];
  out[written] = 0;
}

void SysAnsiToOem(const char* text, char* out) {
  // Every UTF-8 character becomes one byte, so writing never overtakes reading.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  int left = Length(text);
  int written = 0;
  while (left > 0) {
    uint32_t code;
    int used = DecodeOne(p, left, &code);
    out[written++] = UnicodeToOem(code);
    p += used;
    left -= used;
  }
  out[written] = 0;
}

char SysUpperOemChar(char c) {
  uint32_t upper = UpperCase(OemToUnicode(static_cast<unsigned char>(c)));
  char result = UnicodeToOem(upper);
  // An upper case CP437 cannot hold (as for y with diaeresis) leaves the character alone.
  return result == '?' && upper != '?' ? c : result;
}

bool SysIsLeadByte(unsigned char) { return false; }

int SysMaxCharSize() { return 1; }

int SysCompareNoCase(const char* a, int lengthA, const char* b, int lengthB) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  int leftA = lengthA < 0 ? Length(a) : lengthA;
  int leftB = lengthB < 0 ? Length(b) : lengthB;
  for (;;) {
    if (leftA == 0 || leftB == 0) {
      if (leftA == leftB) return 2;
      return leftA == 0 ? 1 : 3;
    }
    uint32_t codeA, codeB;
    int usedA = DecodeOne(x, leftA, &codeA);
    int usedB = DecodeOne(y, leftB, &codeB);
    // Undecodable bytes compare by their own value, not all as one replacement character.
    if (codeA == kReplacementCharacter && usedA == 1) codeA = 0x110000 + *x;
    if (codeB == kReplacementCharacter && usedB == 1) codeB = 0x110000 + *y;
    codeA = FoldCase(codeA);
    codeB = FoldCase(codeB);
    if (codeA != codeB) return codeA < codeB ? 1 : 3;
    x += usedA, leftA -= usedA;
    y += usedB, leftB -= usedB;
  }
}
