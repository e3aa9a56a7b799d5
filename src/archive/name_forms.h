// The Unicode forms of entry names inside file headers: the packed wide name that leans on
// the narrow name (UTF-8 names are converted by the character sets).
#pragma once

#include "core/types.h"

// Decodes a packed wide name of length bytes against the narrow name into at most capacity
// units, terminator included (capacity at least 1).
void DecodePackedWideName(const char* narrow, const unsigned char* packed, int length,
                          WideChar* output, int capacity);
