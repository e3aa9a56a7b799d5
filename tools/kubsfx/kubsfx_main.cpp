// Entry of the Windows self-extractor stub: prepares the process, shows the start dialog, then
// runs Setup, removes a temporary folder and ends with the run's exit code.
#include <windows.h>

#include "core/error_state.h"
#include "core/front_end.h"
#include "crypt/password_key.h"
#include "frontend/message_table.h"
#include "frontend/sfx_command_line.h"
#include "frontend/sfx_script.h"
#include "frontend/win32/dialog_services.h"
#include "frontend/win32/html_pane.h"
#include "frontend/win32/sfx_actions_win32.h"
#include "frontend/win32/sfx_front_end.h"
#include "frontend/win32/start_dialog.h"
#include "frontend/win32/win32_script_host.h"
#include "platform/memory.h"

namespace {

// Before anything else is loaded: libraries are never looked up in the current folder or
// beside the executable, where a downloaded archive may have company.
void RestrictLibrarySearch() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return;
  using SetDefaultDirectories = BOOL(WINAPI*)(DWORD);
  using SetDirectory = BOOL(WINAPI*)(LPCWSTR);
  auto setDefault = reinterpret_cast<SetDefaultDirectories>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefault != nullptr) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
  auto setDirectory = reinterpret_cast<SetDirectory>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryW")));
  if (setDirectory != nullptr) setDirectory(L"");
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  RestrictLibrarySearch();
  SfxFrontEnd& frontEnd = TheSfxFrontEnd();
  SfxState& state = frontEnd.state;
  frontEnd.instance = instance;
  InstallFrontEnd(&frontEnd);

  // The lead-byte table of the ANSI code page is built by the platform layer at start-up.
  ParseSfxCommandLine(GetCommandLineA(), state);
  if (GetModuleFileNameA(nullptr, state.modulePath, sizeof(state.modulePath)) >=
      sizeof(state.modulePath))
    state.modulePath[0] = 0;
  // Programs started later find the executable through it.
  SetEnvironmentVariableA("sfxname", state.modulePath);
  frontEnd.icon = static_cast<HICON>(
      LoadImageA(instance, MAKEINTRESOURCEA(100), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
  frontEnd.bitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(101));
  LoadControlLibraries();
  LoadMessageTable(state.modulePath, TheMessageTable());
  DecideTextDirection(instance);

  ShowStartDialog();

  if (frontEnd.cancelState == Running && frontEnd.errorCount == 0)
    RunScriptPass(ScriptPass::AfterDialog, state, TheScriptHost());
  DestroyHtmlPane(StartDialogPane());
  DestroyHtmlPane(LicenseDialogPane());
  ReleaseControlLibraries();
  if (state.tempMode) DeleteTempFolder(state);

  WipeSecret(state.password, sizeof(state.password));
  WipeKeyCache();
  if (state.comment != nullptr) MemFree(state.comment);
  state.comment = nullptr;
  state.commentLength = 0;
  if (frontEnd.icon != nullptr) DestroyIcon(frontEnd.icon);
  if (frontEnd.bitmap != nullptr) DeleteObject(frontEnd.bitmap);

  if (CurrentExitCode() == kExitSuccess && frontEnd.cancelState != Running)
    SetExitCode(kExitUserBreak);
  frontEnd.cancelState = Closing;
  ExitProcess(static_cast<UINT>(CurrentExitCode()));
}
