// Security descriptors, the privileges they need, and file times by name on Windows.
#include <windows.h>

#include "platform/platform.h"

namespace {

bool UseWide(const WideChar* wideName) {
  // The UTF-16 call is taken only for a non-empty wide name and a non-zero NT major version;
  // otherwise the 8-bit name is used.
  return wideName != nullptr && wideName[0] != 0 && SysNtMajorVersion() != 0;
}

// Enables one privilege; true only when it was really assigned.
bool EnablePrivilege(HANDLE token, const char* name) {
  TOKEN_PRIVILEGES privileges;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid)) return false;
  // A call that succeeds without assigning leaves ERROR_NOT_ALL_ASSIGNED behind.
  return AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
         GetLastError() == ERROR_SUCCESS;
}

}  // namespace

bool SysHasFileExtras() { return true; }

void SysEnableSecurityPrivileges(bool* securityHeld) {
  *securityHeld = false;
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return;
  *securityHeld = EnablePrivilege(token, "SeSecurityPrivilege");
  EnablePrivilege(token, "SeRestorePrivilege");
  CloseHandle(token);
}

bool SysSetFileSecurity(const char* name, const WideChar* wideName, uint32_t information,
                        const void* descriptor) {
  // The Windows calls take a non-const descriptor; the cast only adapts the type.
  PSECURITY_DESCRIPTOR security = const_cast<void*>(descriptor);
  if (UseWide(wideName))
    return SetFileSecurityW(reinterpret_cast<const wchar_t*>(wideName), information, security) != 0;
  return SetFileSecurityA(name, information, security) != 0;
}

bool SysSetRawFileTimes(const char* name, const WideChar* wideName, uint64_t creation,
                        uint64_t access, uint64_t modification) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  // Opened for writing, which SetFileTime needs; the file must already exist.
  HANDLE handle =
      UseWide(wideName)
          ? CreateFileW(reinterpret_cast<const wchar_t*>(wideName), GENERIC_WRITE, share, nullptr,
                        OPEN_EXISTING, 0, nullptr)
          : CreateFileA(name, GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FILETIME times[3];
  const uint64_t values[3] = {creation, access, modification};
  for (int i = 0; i < 3; ++i) {
    // Each 64-bit time is split into the two 32-bit halves of a FILETIME; 0x0000000100000002 gives
    // high 1 and low 2.
    times[i].dwLowDateTime = static_cast<DWORD>(values[i]);
    times[i].dwHighDateTime = static_cast<DWORD>(values[i] >> 32);
  }
  // All three times are set; none is left unchanged by this call.
  bool done = SetFileTime(handle, &times[0], &times[1], &times[2]) != 0;
  CloseHandle(handle);
  return done;
}
