// The console's answers to the extraction's questions: replacing existing files (the choices
// of the replace dialog), passwords read without echo, the write-retry question, interrupts
// turned into a cancelled run, and a progress line while stderr is a terminal.
#pragma once

#include "frontend/console/console_front_end.h"

enum class ReplacePolicy { Ask, YesToAll, NoToAll };

class ConsolePrompts : public ConsoleFrontEnd {
 public:
  ConsolePrompts();
  ~ConsolePrompts() override;

  void SetReplacePolicy(ReplacePolicy policy);
  // The password that answers every request of the run (at most 127 bytes are kept).
  void SetPassword(const char* password);
  // Removes the progress line, if one is shown.
  void EndProgress();

  void ShowProgress(uint64_t total, uint64_t done) override;
  void AppendLog(bool errorStyle, const char* text) override;
  bool AskPassword(PasswordKind kind, const char* name, char* buffer) override;
  ReplaceAnswer AskReplace(char* name, uint32_t size, uint32_t dosTime) override;
  bool AskRetryWrite(const char* message) override;
  // At a terminal: Enter tries again, a name tries that file, 'c' gives up (console_volume_prompt.cpp).
  bool AskNextVolume(char* name) override;
  void PumpOneMessage() override;
  void FinishAfterFatalError() override;

 protected:
  // Terminal access; tests replace it with a script.
  virtual bool CanAsk();
  virtual bool ReadAnswer(char* buffer, uint32_t size, bool echo);
  virtual uint32_t Now();
  virtual bool ProgressWanted();
  // The progress line for percent (0 to 100), starting with '\r'; at most 63 characters.
  virtual void ProgressText(char* line, size_t size, int percent);

 private:
  bool overwriteAll_ = false;
  bool skipAll_ = false;
  char password_[128] = {};
  uint32_t interruptsSeen_ = 0;
  bool progressShown_ = false;
  bool progressStarted_ = false;
  bool progressOnTerminal_ = false;
  size_t progressLength_ = 0;  // of the line shown, so that removing it covers all of it
  uint32_t progressStart_ = 0;
  uint32_t progressLast_ = 0;
};
