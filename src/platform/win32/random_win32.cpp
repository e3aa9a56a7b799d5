// Random bytes on Windows, for salts; in a file of its own so that only programs that
// encrypt link it.
#include <windows.h>
// After windows.h: the system random source.
#include <ntsecapi.h>

#include "platform/platform.h"

bool SysRandomBytes(void* buffer, size_t size) {
  unsigned char* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ULONG piece = size > 0x10000 ? 0x10000 : static_cast<ULONG>(size);
    if (!RtlGenRandom(out, piece)) return false;
    out += piece;
    size -= piece;
  }
  return true;
}
