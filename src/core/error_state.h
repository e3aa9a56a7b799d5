// The process-wide exit code with its precedence rule, and the one fatal exit path.
#pragma once

enum ExitCode {
  kExitSuccess = 0,
  kExitWarning = 1,
  kExitFatal = 2,
  kExitCrc = 3,
  kExitWrite = 5,
  kExitOpen = 6,
  kExitMemory = 8,
  kExitCreate = 9,
  kExitUserBreak = 255,
};

class ErrorState {
 public:
  // 1 and 255 only replace 0; 2 replaces 0 and 1; every other code always replaces.
  void SetExitCode(int code);
  int ExitCode() const { return exitCode_; }
  void Reset() { exitCode_ = kExitSuccess; }

 private:
  int exitCode_ = kExitSuccess;
};

ErrorState& TheErrorState();

// Shorthands for the process-wide state.
void SetExitCode(int code);
int CurrentExitCode();

// What must happen when the program ends on a fatal error, in this order. Each layer that
// holds something to clean up registers its step when it first holds it.
enum class FatalStep { CloseOutputs, WipeKeys, Count };
void RegisterFatalStep(FatalStep step, void (*action)());

// Records code, runs the registered steps, lets the front end finish, and ends the process
// with code (not with the recorded code).
[[noreturn]] void EndProgram(int code);

[[noreturn]] void ReportOutOfMemory();
[[noreturn]] void ReportCloseError(const char* name);
[[noreturn]] void ReportReadError(const char* name);
[[noreturn]] void ReportWriteError(const char* name);
[[noreturn]] void ReportSeekError(const char* name);
void ReportOpenFailure(const char* name);
void ReportCreateFailure(const char* name);
// The write-retry question; true means retry. The caller keeps the system's last error.
bool AskRetryWrite(const char* name);
