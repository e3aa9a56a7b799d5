// The Windows self-extractor's front end: the one record of the run (what the command line,
// the script and the user decided) and the callbacks the extraction makes into the dialogs.
#pragma once

#include <windows.h>

#include "core/front_end.h"
#include "frontend/sfx_state.h"

class SfxFrontEnd : public FrontEnd {
 public:
  void ShowProgress(uint64_t total, uint64_t done) override;
  // Turns the text pane into the log on the first line; error lines are bold and dark red.
  void AppendLog(bool errorStyle, const char* text) override;
  bool AskPassword(PasswordKind kind, const char* name, char* buffer) override;
  ReplaceAnswer AskReplace(char* name, uint32_t size, uint32_t dosTime) override;
  bool AskNextVolume(char* name) override;
  bool AskRetryWrite(const char* message) override;
  // Shows the log until the user closes the dialog.
  void FinishAfterFatalError() override;
  void PumpOneMessage() override;
  // From the executable's string table, translated.
  const char* LoadText(int id) override;

  SfxState state;
  HINSTANCE instance = nullptr;
  HWND dialog = nullptr;  // the start dialog while it exists; owner of every prompt
  HICON icon = nullptr;
  HBITMAP bitmap = nullptr;
  // The new file's size and time while the replace prompt is shown.
  uint32_t replaceSize = 0;
  uint32_t replaceTime = 0;
};

SfxFrontEnd& TheSfxFrontEnd();
// The start dialog's text control (the log), or null.
HWND LogControl();
