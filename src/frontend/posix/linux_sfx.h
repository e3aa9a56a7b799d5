// The Linux self-extractor: the console front end of the run (questions at the terminal or
// from the standard input, a progress line, quiet runs) and the whole run from the command
// line to the exit code.
#pragma once

#include "frontend/console/console_prompts.h"
#include "frontend/sfx_state.h"

class LinuxSfxFrontEnd : public ConsolePrompts {
 public:
  bool FileStartNotice(const char* name, bool skip) override;
  void FinishAfterFatalError() override;

  // A line for the user on the standard error stream (not in quiet runs).
  void Note(const char* format, ...);
  // A question answered by y or n at the terminal (or from the standard input); false when
  // declined or nobody can answer.
  bool AskYes(const char* question);
  // A line typed by the user; false when nobody can answer.
  bool AskLine(const char* prompt, char* buffer, uint32_t size);
  bool CanAnswer() { return CanAsk(); }

  SfxState state;
  bool quiet = false;
  // The private temporary folder of TempMode (with '/'), removed at the end; empty when none.
  char tempFolder[kNameBufferSize] = {};

 protected:
  bool CanAsk() override;
  bool ReadAnswer(char* buffer, uint32_t size, bool echo) override;
  bool ProgressWanted() override;
  // A bar of 30 steps and the percentage.
  void ProgressText(char* line, size_t size, int percent) override;
};

LinuxSfxFrontEnd& TheLinuxSfxFrontEnd();

// The program: options, then "--" and the arguments for Presetup and Setup. Returns the exit
// code (0 success, 1 warning, 2 fatal, 3 CRC error, ... 255 user break).
int RunLinuxSfx(int argc, char** argv);
