// The script passes' view of the Windows stub: the start dialog's fields, the registry and
// the shell actions.
#include "frontend/win32/win32_script_host.h"

#include "frontend/win32/sfx_actions_win32.h"
#include "frontend/win32/sfx_front_end.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "platform/strings.h"

namespace {
// Returns null once ShowStartDialog has cleared the dialog. GetDestination and EndStartDialog
// check for that case.
HWND StartDialog() { return TheSfxFrontEnd().dialog; }
// The key under HKEY_CURRENT_USER that SaveSavedPath creates or opens.
const char kSavedPathKey[] = "Software\\Zorvex SFX";
}  // namespace

Win32ScriptHost& TheScriptHost() {
  static Win32ScriptHost host;
  return host;
}

void Win32ScriptHost::SetTitle(const char* title) { SetWindowTextA(StartDialog(), title); }

void Win32ScriptHost::SetDestination(const char* path) {
  // 101 is the start dialog's destination control, kDestination in start_dialog.cpp.
  SetDlgItemTextA(StartDialog(), 101, path);
}

void Win32ScriptHost::GetDestination(char* out, uint32_t size) {
  // The output is emptied first, so callers get an empty string when no dialog exists.
  out[0] = 0;
  if (StartDialog() != nullptr) GetDlgItemTextA(StartDialog(), 101, out, static_cast<int>(size));
}

void Win32ScriptHost::AddDestinationChoice(const char* path) {
  // CB_ADDSTRING adds an entry to the destination control's drop-down list.
  SendDlgItemMessageA(StartDialog(), 101, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path));
}

void Win32ScriptHost::SetLicenseTitle(const char* title) {
  // licenseDialog is set only while the agreement dialog initialises, so the title takes effect
  // only then.
  if (licenseDialog != nullptr) SetWindowTextA(licenseDialog, title);
}

void Win32ScriptHost::EndStartDialog(int result) {
  if (StartDialog() != nullptr) EndDialog(StartDialog(), result);
}

bool Win32ScriptHost::AskYesNo(const char* question, const char* title) {
  return MessageBoxA(StartDialog(), question, title, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

uint32_t Win32ScriptHost::ExpandEnvironment(const char* text, char* out, uint32_t size) {
  return SysExpandEnvironment(text, out, size);
}

void Win32ScriptHost::ProgramFilesFolder(char* out, uint32_t size) {
  ::ProgramFilesFolder(out, size);
}

void Win32ScriptHost::TempFolder(char* out, uint32_t size) {
  if (!SysGetTempFolder(out, size)) out[0] = 0;
}

bool Win32ScriptHost::PathExists(const char* path) { return ::PathExists(path, nullptr); }

bool Win32ScriptHost::LoadSavedPath(const char* valueName, char* out, uint32_t size) {
  return ::LoadSavedPath(valueName, out, size);
}

void Win32ScriptHost::SaveSavedPath(const char* valueName, const char* path) {
  HKEY key;
  // If the key cannot be created or opened, the path is not saved, and no error is reported.
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSavedPathKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  // The length includes the terminating zero, as REG_SZ data expects.
  RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                 static_cast<DWORD>(StrLength(path) + 1));
  RegCloseKey(key);
}

void Win32ScriptHost::RunProgram(char* command, bool presetup) {
  ::RunProgram(command, presetup, TheSfxFrontEnd().state, StartDialog());
}

void Win32ScriptHost::DeleteMatching(const char* mask) { ::DeleteMatching(mask); }

void Win32ScriptHost::CreateShortcutFromFields(char* const fields[6]) {
  ::CreateShortcutFromFields(fields);
}
