// Operations on Windows path names in caller-owned buffers; none allocates.
#pragma once

#include "core/types.h"

bool IsSeparator(int c);
char* FindNamePart(const char* name);
WideChar* FindNamePart(const WideChar* name);
char* FindLastCharacter(const char* name);
char* FindExtension(const char* name);
bool ExtensionEquals(const char* name, const char* extension);
bool ContainsWildcards(const char* name, const WideChar* wideName);
void CopyFolderPart(const char* name, char* output);
void TruncateToFolder(char* name);
char* FindVolumeNumber(char* name);
bool IsSafeFileName(const char* name);
void SanitizeFileName(char* name, bool strict);
char* BackslashSeparators(char* source, char* output = nullptr, int outputSize = 0);
bool StartsWithDriveLetter(const char* name);
void GetRootPrefix(const char* name, char* output);
uint32_t SplitVersionSuffix(char* name, WideChar* wideName, bool cut);
// Removes drive letters, UNC prefixes, leading separators and "..\" parts so a stored name
// stays below the destination; a bare ".." becomes empty. Byte-wise in the 8-bit form.
// Without output, returns a pointer into name; otherwise copies the result (at most 1023
// characters) into output (1024 bytes or units, may be name itself) and returns output.
char* StripUnsafePrefix(char* name, char* output = nullptr);
WideChar* StripUnsafePrefix(WideChar* name, WideChar* output = nullptr);
