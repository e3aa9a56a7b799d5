// Unix modes and links on Windows: the system keeps no modes (the attributes stand for them),
// and its links are left to the attributes' reparse-point bit.
#include "platform/platform.h"

bool SysGetUnixMode(const char*, const WideChar*, uint32_t*) { return false; }

bool SysSetUnixMode(const char*, const WideChar*, uint32_t) { return false; }

bool SysSetOpenUnixMode(FileHandle, uint32_t) { return false; }

bool SysIsSymbolicLink(const char*, const WideChar*) { return false; }
