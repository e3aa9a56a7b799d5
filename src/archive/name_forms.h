// The Unicode forms of entry names inside file headers: the packed wide name that leans on
// the narrow name, and UTF-8 (decoding lives with the character sets, encoding here).
#pragma once

#include "core/types.h"

// Decodes a packed wide name of length bytes against the narrow name into at most capacity
// units, terminator included (capacity at least 1).
void DecodePackedWideName(const char* narrow, const unsigned char* packed, int length,
                          WideChar* output, int capacity);

// Encodes UTF-16 text as UTF-8 into at most capacity bytes, terminator included; a lone
// surrogate becomes U+FFFD. Returns the length written (without the terminator). Whole
// characters only: one that does not fit ends the output.
int EncodeUtf8(const WideChar* text, char* output, int capacity);
