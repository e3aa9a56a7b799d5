// Writing behind on Windows: none (the stub stays one thread); outputs are written in place.
#include "platform/platform.h"

// Reports that writing behind did not start. Every other entry here takes its arguments and does
// nothing, returns kInvalidFileHandle or null, or reports false.
bool SysWriteBehindStart() { return false; }
bool SysWriteBehindAdopt(FileHandle, const char*, const WideChar*) { return false; }
FileHandle SysWriteBehindCreateNew(const char*, const WideChar*) { return kInvalidFileHandle; }
void SysWriteBehindAttributes(const char*, const WideChar*, uint32_t) {}
// No failed create to report: the message buffer is left as it was.
bool SysWriteBehindCreateFailed(char*, uint32_t) { return false; }
void SysWriteBehindWrite(FileHandle, const void*, uint32_t) {}
// Null, so there is no reserved space to fill or pass to SysWriteBehindWriteReserved.
void* SysWriteBehindReserve(FileHandle, uint32_t) { return nullptr; }
void SysWriteBehindWriteReserved(void*) {}
void SysWriteBehindTimes(FileHandle, const uint64_t*, const uint64_t*) {}
void SysWriteBehindMode(FileHandle, uint32_t) {}
void SysWriteBehindClose(FileHandle) {}
void SysWriteBehindWait() {}
// No failure to report; neither the message buffer nor the flag behind the last pointer is
// written.
bool SysWriteBehindFailed(char*, uint32_t, bool*) { return false; }
bool SysWriteBehindRetry() { return false; }
void SysWriteBehindAbandon() {}
