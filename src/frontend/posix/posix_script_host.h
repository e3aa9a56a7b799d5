// The script passes' view of the Linux self-extractor: the destination and title it shows at
// the terminal, environment and folders, and the actions (programs started by fork and exec,
// Delete inside the destination, menu entries, the saved destination in the user's
// configuration folder).
#pragma once

#include "frontend/script_host.h"

class LinuxSfxFrontEnd;

class PosixScriptHost : public ScriptHost {
 public:
  explicit PosixScriptHost(LinuxSfxFrontEnd& frontEnd) : frontEnd_(frontEnd) {}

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
  bool ExpandDestination(const char* value, char* out, uint32_t size) override;
  void RunProgram(char* command, bool presetup) override;
  void DeleteMatching(const char* mask) override;
  void CreateShortcutFromFields(char* const fields[6]) override;

  // Arguments after "--" on the command line, handed on to Presetup and Setup.
  void SetProgramArguments(char** arguments, int count);
  // --noexec: no program is started and no menu entry made.
  void SetNoExec(bool noExec) { noExec_ = noExec; }
  // While set, stand-ins for Windows folders are announced (once per run of the notes).
  void SetNotesWanted(bool wanted) { notesWanted_ = wanted; }

  const char* Title() const { return title_; }
  const char* LicenseTitle() const { return licenseTitle_; }

 private:
  LinuxSfxFrontEnd& frontEnd_;
  char title_[kNameBufferSize] = {};
  char licenseTitle_[kNameBufferSize] = {};
  char destination_[kNameBufferSize] = {};
  char** arguments_ = nullptr;
  int argumentCount_ = 0;
  bool noExec_ = false;
  bool notesWanted_ = false;
  bool programFolderNoted_ = false;
};

// ---- Services of the Linux self-extractor (POSIX) ----

// Starts argv[0] (looked up in PATH when it has no '/') with argv, waits for it and returns
// its exit status, 128 + the signal that ended it, or -1 when it could not be started.
int RunAndWait(const char* const* argv);
// Removes a file, or a folder with everything inside it; symbolic links are removed, never
// followed. False when something stayed.
bool RemoveTree(const char* path);
// A new folder of mode 0700 in the temporary folder, named prefix and six random characters,
// into out with '/' separators; false when none could be made.
bool MakePrivateTempFolder(const char* prefix, char* out, uint32_t size);
// Shows text through the user's pager when the output is a terminal, else writes it out.
void ShowPaged(const char* text);
// Reads one line from the standard input (not a terminal) without reading past it.
bool ReadInputLine(char* buffer, uint32_t size);
// Whether answers can come from the standard input although it is no terminal (a pipe or a
// file of answers).
bool InputCarriesAnswers();
bool IsRunningAsRoot();
