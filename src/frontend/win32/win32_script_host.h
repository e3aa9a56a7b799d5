// The script passes' view of the Windows stub: the start dialog's fields, the registry and
// the shell actions.
#pragma once

#include <windows.h>

#include "frontend/script_host.h"

class Win32ScriptHost : public ScriptHost {
 public:
  void SetTitle(const char* title) override;
  void SetDestination(const char* path) override;
  void GetDestination(char* out, uint32_t size) override;
  void AddDestinationChoice(const char* path) override;
  void SetLicenseTitle(const char* title) override;
  void EndStartDialog(int result) override;
  bool AskYesNo(const char* question, const char* title) override;
  uint32_t ExpandEnvironment(const char* text, char* out, uint32_t size) override;
  void ProgramFilesFolder(char* out, uint32_t size) override;
  void TempFolder(char* out, uint32_t size) override;
  bool PathExists(const char* path) override;
  bool LoadSavedPath(const char* valueName, char* out, uint32_t size) override;
  void SaveSavedPath(const char* valueName, const char* path) override;
  void RunProgram(char* command, bool presetup) override;
  void DeleteMatching(const char* mask) override;
  void CreateShortcutFromFields(char* const fields[6]) override;

  HWND licenseDialog = nullptr;  // while the agreement dialog is initialised
};

Win32ScriptHost& TheScriptHost();
