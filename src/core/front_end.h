// The callbacks the extraction layers make into whichever front end runs them (the Windows
// dialogs, the console tools, scripted test front ends). One implementation is installed per
// process with InstallFrontEnd; until then a silent default answers.
#pragma once

#include "core/types.h"

enum CancelState { Running = 0, CancelRequested = 1, Closing = 2 };

// What a password is asked for.
enum class PasswordKind { File = 1, Headers = 2 };
// The answers to the replace question.
enum class ReplaceAnswer : char { Replace = 'Y', Skip = 'N', Rename = 'R', Cancel = 'C' };
constexpr int kPasswordBufferSize = 128;

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // Logs "Extracting %s" or "Skipping %s"; false once the run is cancelled.
  virtual bool FileStartNotice(const char* name, bool skip);
  virtual void ShowProgress(uint64_t total, uint64_t done);
  // Appends one line to the message log, in error style or plain. Leaves the system's last
  // error as it found it: callers report a failure and then still read its cause.
  virtual void AppendLog(bool errorStyle, const char* text);
  // Fills buffer (kPasswordBufferSize bytes) and answers true, or false when declined.
  virtual bool AskPassword(PasswordKind kind, const char* name, char* buffer);
  // name is a 1024-byte buffer that Rename rewrites.
  virtual ReplaceAnswer AskReplace(char* name, uint32_t size, uint32_t dosTime);
  // name is a 1024-byte buffer that may be changed; true to retry, false to give up.
  virtual bool AskNextVolume(char* name);
  // A write failed: true to retry, false to give up.
  virtual bool AskRetryWrite(const char* message);
  // Called by the fatal exit path after clean-up, before the process ends.
  virtual void FinishAfterFatalError();
  // Dispatches at most one waiting window message.
  virtual void PumpOneMessage();
  // Text of string id in one of eight rotating 256-byte buffers.
  virtual const char* LoadText(int id);

  CancelState cancelState = Running;
  int errorCount = 0;
};

// The installed front end (never null).
FrontEnd& CurrentFrontEnd();
// Installs frontEnd (not owned); null restores the silent default.
void InstallFrontEnd(FrontEnd* frontEnd);

// Log services shared by every front end (printf-like with the %s %d %08x subset).
void LogLine(const char* format, ...);
// A null format only counts an error; an empty one does nothing.
void LogError(const char* format, ...);
// Like LogError, but silent once the run is cancelled.
void ReportMessage(const char* format, ...);
// ReportMessage with the string-table text id as format and one name argument.
void ReportText(int id, const char* name = nullptr);
