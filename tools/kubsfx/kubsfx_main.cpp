// Entry of the Windows self-extractor stub. Until the start dialog exists it only tells the
// user that it carries no archive it can use, and ends with the fatal exit code.
#include <windows.h>
#include <commctrl.h>

#include "core/error_state.h"
#include "core/string_table.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  InitCommonControls();
  char text[256];
  char caption[256];
  if (LoadStringA(instance, kTextUnknownFormat, text, sizeof(text)) <= 0) text[0] = 0;
  if (LoadStringA(instance, kTextError, caption, sizeof(caption)) <= 0) caption[0] = 0;
  MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONERROR);
  return kExitFatal;
}
