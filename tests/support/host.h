// What the tests need to know about the system they run on.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

// True under Wine, which differs from Windows where a test says so.
inline bool HostIsWine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}
