// The stub's own process entry: runs the static initialisers and WinMain. The C runtime's
// start-up (argument parsing, signal and floating-point set-up, exit handlers) is not linked.
#include <windows.h>

// The constructor list the linker lays out: -1, the constructors, 0.
extern "C" void (*__CTOR_LIST__[])();

// The process always ends in ExitProcess, which runs no exit handlers: none are kept.
extern "C" int atexit(void (*)()) { return 0; }

// Windows may enter with a stack aligned to 4 bytes only; the fast paths keep 16-byte values
// on the stack.
extern "C" __attribute__((force_align_arg_pointer, used)) void WinMainCRTStartup() {
  int count = 0;
  while (__CTOR_LIST__[count + 1] != nullptr) count++;
  // Last to first, in the order of the runtime's start-up.
  for (int i = count; i >= 1; i--) __CTOR_LIST__[i]();
  // WinMain reads the command line itself and ends the process.
  ExitProcess(static_cast<UINT>(WinMain(GetModuleHandleA(nullptr), nullptr, nullptr,
                                        SW_SHOWDEFAULT)));
}
