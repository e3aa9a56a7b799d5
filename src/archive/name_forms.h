// The Unicode forms of entry names inside file headers: the packed wide name that leans on
// the narrow name, and UTF-8 (both ways with the character sets, which this header brings).
#pragma once

#include "core/types.h"
#include "platform/charset.h"

// Decodes a packed wide name of length bytes against the narrow name into at most capacity
// units, terminator included (capacity at least 1).
void DecodePackedWideName(const char* narrow, const unsigned char* packed, int length,
                          WideChar* output, int capacity);
