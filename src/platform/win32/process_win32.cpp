// Process services on Windows: exit, tick count, sleep, module path, command line,
// environment and the system version.
#include <windows.h>

#include "platform/platform.h"

void SysExitProcess(int code) { ExitProcess(static_cast<UINT>(code)); }

uint32_t SysTickCount() { return GetTickCount(); }

void SysSleep(uint32_t milliseconds) { Sleep(milliseconds); }

bool SysModulePath(char* out, uint32_t size) {
  if (size == 0) return false;
  DWORD length = GetModuleFileNameA(nullptr, out, size);
  // A result that fills the buffer was cut short.
  if (length == 0 || length >= size) {
    out[0] = 0;
    return false;
  }
  return true;
}

const char* SysCommandLine() { return GetCommandLineA(); }

bool SysSetEnvironment(const char* name, const char* value) {
  return SetEnvironmentVariableA(name, value) != 0;
}

uint32_t SysExpandEnvironment(const char* text, char* out, uint32_t size) {
  if (size == 0) return 0;
  DWORD needed = ExpandEnvironmentStringsA(text, out, size);
  if (needed == 0) {
    out[0] = 0;
    return 0;
  }
  if (needed <= size) return needed;
  // Too long: give the caller the result cut to its buffer, through a temporary that fits.
  out[0] = 0;
  char* whole = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, needed));
  if (whole == nullptr) return 0;
  if (ExpandEnvironmentStringsA(text, whole, needed) != 0) {
    lstrcpynA(out, whole, static_cast<int>(size));
  }
  HeapFree(GetProcessHeap(), 0, whole);
  return 0;
}

int SysNtMajorVersion() {
  static bool known = false;
  static int major = 0;
  if (!known) {
    OSVERSIONINFOA info;
    ZeroMemory(&info, sizeof(info));
    info.dwOSVersionInfoSize = sizeof(info);  // the 148-byte structure
    if (GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT)
      major = static_cast<int>(info.dwMajorVersion);
    known = true;
  }
  return major;
}
