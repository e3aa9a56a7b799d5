// Zero-terminated 8-bit and UTF-16 strings, and decimal numbers.
#pragma once

#include "core/types.h"

// 8-bit strings.
size_t StrLength(const char* text);
char* StrCopy(char* destination, const char* source);
char* StrAppend(char* destination, const char* source);
// Copies at most n characters, stopping after the terminator; neither pads nor terminates
// when n is reached first.
char* StrCopyN(char* destination, const char* source, size_t n);
int StrCompare(const char* a, const char* b);  // unsigned bytes; 0 when equal
int StrCompareN(const char* a, const char* b, size_t n);
char* StrFindChar(const char* text, int c);      // never finds the terminator
char* StrFindLastChar(const char* text, int c);  // never finds the terminator
char* StrFindAny(const char* text, const char* set);

// Names: copies at most count characters of text (fewer at its terminator) into a name buffer
// of kNameBufferSize units, cut to kNameBufferSize - 1 and always terminated; a null text
// gives an empty name, and text may overlap out. Returns the length copied.
size_t CopyName(char* out, const char* text, size_t count = kNameBufferSize);
size_t CopyName(WideChar* out, const WideChar* text, size_t count = kNameBufferSize);

// UTF-16 strings.
size_t WideLength(const WideChar* text);
WideChar* WideCopy(WideChar* destination, const WideChar* source);
WideChar* WideAppend(WideChar* destination, const WideChar* source);
WideChar* WideCopyN(WideChar* destination, const WideChar* source, size_t n);
WideChar* WideFindChar(const WideChar* text, WideChar c);
WideChar* WideFindLastChar(const WideChar* text, WideChar c);
WideChar* WideFindAny(const WideChar* text, const WideChar* set);

bool IsDecimalDigit(int c);  // '0' to '9' only
// Leading decimal digits; no sign, no spaces, no overflow check; none gives 0.
uint32_t ParseDecimal(const char* text);
uint32_t ParseDecimal(const WideChar* text);
