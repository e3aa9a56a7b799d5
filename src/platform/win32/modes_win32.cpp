// Unix modes on Windows: the system keeps none; the attributes stand for them.
#include "platform/platform.h"

bool SysGetUnixMode(const char*, const WideChar*, uint32_t*) { return false; }

bool SysSetUnixMode(const char*, const WideChar*, uint32_t) { return false; }
