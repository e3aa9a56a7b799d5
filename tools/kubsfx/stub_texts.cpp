// The stub's texts for the core: read from its string-table resource, which the build makes
// from the same list, so that the list is not carried twice.
#include <windows.h>

#include "core/string_table.h"

// Defined here, the core's copy of the list is never linked into the stub.
const char* StringTableText(int id) {
  static char text[256];
  if (LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(id), text, sizeof(text)) <= 0)
    text[0] = 0;
  return text;
}
