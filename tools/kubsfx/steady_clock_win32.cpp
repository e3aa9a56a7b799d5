// The monotonic clock of the responsiveness check, from the system's tick count. The stub is
// linked with every call of the standard library's steady clock redirected here, which keeps
// that library's exception and threading runtime (about half the stub's size) out of it.
#include <windows.h>

#include <chrono>

extern "C" std::chrono::steady_clock::time_point
__wrap__ZNSt6chrono3_V212steady_clock3nowEv() {
  static LARGE_INTEGER frequency = {};
  if (frequency.QuadPart == 0 && !QueryPerformanceFrequency(&frequency)) frequency.QuadPart = 1;
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  // Whole seconds and the rest apart, so that the product cannot overflow.
  long long seconds = counter.QuadPart / frequency.QuadPart;
  long long rest = counter.QuadPart % frequency.QuadPart;
  long long nanoseconds = seconds * 1000000000LL + rest * 1000000000LL / frequency.QuadPart;
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(nanoseconds));
}
