// The program's small runtime: heap memory, zero-terminated string routines for 8-bit and
// UTF-16 text, formatting with the %s %d %08x subset, and the process exit.
#pragma once

#include <cstdarg>

#include "platform/types.h"

// Heap memory: null on failure, never zero-filled.
void* MemAlloc(size_t size);
void MemFree(void* pointer);
void* MemRealloc(void* pointer, size_t size);

// Byte ranges. MemMove copies forward when the destination lies below the source.
void MemFill(void* destination, int value, size_t count);
void MemCopy(void* destination, const void* source, size_t count);
void MemMove(void* destination, const void* source, size_t count);
int MemCompare(const void* a, const void* b, size_t count);  // 0 when equal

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

// Formats like wvsprintfA into buffer (at most 1024 bytes written, as that call does) and
// returns the length. Supports %s, %c, %d, %u, %x, %X with flags '-' '0', a width, and %%.
int FormatText(char* buffer, const char* format, ...);
int FormatTextV(char* buffer, const char* format, va_list arguments);
// As FormatText, but never writes more than size bytes (terminator included).
int FormatTextN(char* buffer, size_t size, const char* format, ...);
int FormatTextNV(char* buffer, size_t size, const char* format, va_list arguments);

// Ends the process with code.
[[noreturn]] void ExitProgram(int code);

// Called after every block of data read or written: after a 100 ms grace, ends the run with
// 255 once it is cancelled, and otherwise dispatches one window message.
void KeepResponsive();
// Lets tests start the grace period over.
void ResetKeepResponsive();
