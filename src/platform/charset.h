// Character sets: the ANSI and OEM code pages, UTF-16 and UTF-8, the lead-byte table for
// multi-byte ANSI code pages, and case-insensitive comparison.
#pragma once

#include "core/types.h"

// 256 lead-byte flags followed by the multi-byte flag.
struct LeadByteTable {
  bool isLead[256];
  bool multiByte;
};
extern LeadByteTable leadByteTable;
void InitLeadByteTable(LeadByteTable& table);

void OemToAnsi(const char* source, char* destination);  // destination may be source
const char* OemToAnsiStatic(const char* source);        // valid until the next call
void AnsiToOem(const char* source, char* destination);  // destination may be source
char UpperOemChar(char c);
bool AnsiToWide(const char* text, WideChar* destination, int capacity);
bool WideToAnsi(const WideChar* text, char* destination, int capacity);
void WideToLeBytes(const WideChar* text, unsigned char* destination, int maxUnits);
void LeBytesToWide(const unsigned char* bytes, WideChar* destination, int maxUnits);
// Decodes UTF-8 into at most capacity units (terminator included); invalid input ends early.
void DecodeUtf8(const char* text, WideChar* destination, int capacity);
// Encodes UTF-16 text as UTF-8 into at most capacity bytes, terminator included; a lone
// surrogate becomes U+FFFD. Returns the length written (without the terminator). Whole
// characters only: one that does not fit ends the output.
int EncodeUtf8(const WideChar* text, char* output, int capacity);

// The pieces both conversions above and the POSIX code pages are made of.
constexpr uint32_t kReplacementCharacter = 0xFFFD;
// One UTF-8 sequence at text, of at most left bytes (left > 0): its length, or 0 when the
// first byte starts no sequence of one to four bytes or a continuation byte is missing. The
// value is taken as written: overlong forms, encoded surrogates and values above U+10FFFF
// come out as they are (IsStrictUtf8 tells them apart).
int DecodeUtf8Sequence(const char* text, int left, uint32_t* code);
// Whether code, decoded from a sequence of length bytes, is a Unicode scalar value written in
// its shortest form.
bool IsStrictUtf8(uint32_t code, int length);
// code (at most U+10FFFF) as UTF-8 into out (room for 4 bytes); returns the byte count.
int EncodeUtf8Char(uint32_t code, char* out);
// The code point at text, moving text past it: a surrogate pair joined, a lone surrogate as
// U+FFFD, the terminator as 0.
uint32_t NextUtf16CodePoint(const WideChar*& text);
// code (at most U+10FFFF) as UTF-16 into out (room for 2 units); returns the unit count.
int EncodeUtf16(uint32_t code, WideChar* out);
bool IsPlainAscii(const char* text);
bool IsPlainAscii(const WideChar* text);
// 0 when equal without regard to case; below or above 0 otherwise.
int CompareNoCase(const char* a, const char* b);
int CompareNoCaseN(const char* a, const char* b, int n);

const char* NextChar(const LeadByteTable& table, const char* p);
char* NextChar(const LeadByteTable& table, char* p);
const char* FindCharMb(const LeadByteTable& table, const char* text, char c);
const char* FindLastCharMb(const LeadByteTable& table, const char* text, char c);
int NtMajorVersion();
