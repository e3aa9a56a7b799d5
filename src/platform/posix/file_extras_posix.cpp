// POSIX files carry no NTFS security descriptors or alternate streams: not supported here.
#include "platform/platform.h"

bool SysHasFileExtras() { return false; }

void SysEnableSecurityPrivileges(bool* securityHeld) { *securityHeld = false; }

bool SysSetFileSecurity(const char*, const WideChar*, uint32_t, const void*) { return false; }

bool SysSetRawFileTimes(const char*, const WideChar*, uint64_t, uint64_t, uint64_t) {
  return false;
}
