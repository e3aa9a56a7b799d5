// What the script passes ask of the program that runs them: the start dialog's fields, the
// system's folders and registry, questions, and the actions around the extraction. The
// Windows stub implements it with its dialogs and the shell; tests implement it with scripts.
#pragma once

#include "core/types.h"

class ScriptHost {
 public:
  virtual ~ScriptHost() = default;

  // ---- The start dialog ----
  virtual void SetTitle(const char* title) = 0;
  // The destination field's text; the current text for Install.
  virtual void SetDestination(const char* path) = 0;
  virtual void GetDestination(char* out, uint32_t size) = 0;
  // Adds an entry to the destination field's drop-down list.
  virtual void AddDestinationChoice(const char* path) = 0;
  virtual void SetLicenseTitle(const char* title) = 0;
  // Ends the start dialog with result (a declined question ends the run).
  virtual void EndStartDialog(int result) = 0;
  // Yes/No question box owned by the start dialog; true for Yes.
  virtual bool AskYesNo(const char* question, const char* title) = 0;

  // ---- The system ----
  // ExpandEnvironmentStrings-like: %NAME% expanded; the bytes stored, terminator included,
  // or 0 when the result did not fit.
  virtual uint32_t ExpandEnvironment(const char* text, char* out, uint32_t size) = 0;
  // "ProgramFilesDir"; empty when the system has none.
  virtual void ProgramFilesFolder(char* out, uint32_t size) = 0;
  // The user's temporary folder with a trailing separator.
  virtual void TempFolder(char* out, uint32_t size) = 0;
  virtual bool PathExists(const char* path) = 0;
  // The value named valueName of the saved-destination key; false when absent.
  virtual bool LoadSavedPath(const char* valueName, char* out, uint32_t size) = 0;
  virtual void SaveSavedPath(const char* valueName, const char* path) = 0;
  // A Path value (without its leading quote) as this system reads destinations, into out
  // (size bytes); false ignores the command. Windows takes it as written.
  virtual bool ExpandDestination(const char* value, char* out, uint32_t size) {
    uint32_t i = 0;
    for (; value[i] != 0; ++i) {
      if (i + 1 >= size) return false;
      out[i] = value[i];
    }
    out[i] = 0;
    return true;
  }

  // ---- Actions (each may fail silently) ----
  // Runs command as Presetup (presetup) or Setup; command holds the command tail already.
  virtual void RunProgram(char* command, bool presetup) = 0;
  // Deletes what matches mask in the current folder (the destination).
  virtual void DeleteMatching(const char* mask) = 0;
  // fields[0..5]: kind, target, folder, description, name, icon.
  virtual void CreateShortcutFromFields(char* const fields[6]) = 0;
};
