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
