// Code pages on Windows: the system's ANSI and OEM code pages through the user32 and
// kernel32 conversions, and the locale's case-insensitive comparison.
#include <windows.h>

#include "platform/platform.h"

bool SysAnsiToWide(const char* text, WideChar* out, int capacity) {
  return MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<wchar_t*>(out), capacity) != 0;
}

bool SysWideToAnsi(const WideChar* text, char* out, int capacity) {
  return WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(text), -1, out, capacity,
                             nullptr, nullptr) != 0;
}

void SysOemToAnsi(const char* text, char* out) {
  // Both code pages give one byte per character here, so the result is as long as the
  // source; a source too long for the 1024-byte destination is cut to 1023 characters.
  if (lstrlenA(text) < kNameBufferSize) {
    OemToCharA(text, out);
  } else {
    OemToCharBuffA(text, out, kNameBufferSize - 1);
    out[kNameBufferSize - 1] = 0;
  }
}

void SysAnsiToOem(const char* text, char* out) { CharToOemA(text, out); }

char SysUpperOemChar(char c) {
  char ansi = c;
  OemToCharBuffA(&c, &ansi, 1);
  // CharUpperA takes a single character in the low word of the pointer argument.
  LPSTR upper = CharUpperA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<unsigned char>(ansi))));
  char ansiUpper = static_cast<char>(reinterpret_cast<uintptr_t>(upper) & 0xFF);
  char oem = ansiUpper;
  CharToOemBuffA(&ansiUpper, &oem, 1);
  return oem;
}

bool SysIsLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != 0; }

int SysMaxCharSize() {
  CPINFO info;
  if (!GetCPInfo(CP_ACP, &info)) return 1;
  return static_cast<int>(info.MaxCharSize);
}

int SysCompareNoCase(const char* a, int lengthA, const char* b, int lengthB) {
  // LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT.
  return CompareStringA(0x400, 0x1001, a, lengthA, b, lengthB);
}
