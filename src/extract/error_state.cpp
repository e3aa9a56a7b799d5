// Exit-code keeping and the fatal exit path.
#include "extract/error_state.h"

#include "crypt/password_key.h"
#include "extract/output_file.h"
#include "frontend/front_end.h"
#include "frontend/string_table.h"
#include "platform/platform.h"
#include "platform/runtime.h"

// Warnings and user breaks only replace success, a fatal code replaces success or a warning, and
// any other code overwrites whatever is kept: a warning after a CRC failure leaves the CRC code.
void ErrorState::SetExitCode(int code) {
  switch (code) {
    case kExitWarning:
    case kExitUserBreak:
      if (exitCode_ == kExitSuccess) exitCode_ = code;
      break;
    case kExitFatal:
      if (exitCode_ == kExitSuccess || exitCode_ == kExitWarning) exitCode_ = code;
      break;
    default:
      exitCode_ = code;
      break;
  }
}

// Created on first use and shared by both wrappers below.
ErrorState& TheErrorState() {
  static ErrorState state;
  return state;
}

void SetExitCode(int code) { TheErrorState().SetExitCode(code); }
int CurrentExitCode() { return TheErrorState().ExitCode(); }

// The code passes through SetExitCode's rules, yet ExitProgram gets it as given; files are closed
// and the key cache wiped before the front end finishes.
void EndProgram(int code) {
  SetExitCode(code);
  CloseAll();
  WipeKeyCache();
  CurrentFrontEnd().FinishAfterFatalError();
  ExitProgram(code);
}

void ReportOutOfMemory() {
  ReportMessage("%s", CurrentFrontEnd().LoadText(kTextNotEnoughMemory));
  EndProgram(kExitMemory);
}

void ReportCloseError(const char*) {
  ReportMessage("%s", CurrentFrontEnd().LoadText(kTextCloseError));
  EndProgram(kExitFatal);
}

void ReportReadError(const char* name) {
  ReportMessage(CurrentFrontEnd().LoadText(kTextReadError), name);
  EndProgram(kExitFatal);
}

// Write failures end with their own code, kExitWrite, not kExitFatal.
void ReportWriteError(const char* name) {
  ReportMessage(CurrentFrontEnd().LoadText(kTextWriteError), name);
  EndProgram(kExitWrite);
}

// Ends the run without a message.
void ReportSeekError(const char*) { EndProgram(kExitFatal); }

// Reports only; the run goes on.
void ReportOpenFailure(const char* name) {
  ReportMessage(CurrentFrontEnd().LoadText(kTextCannotOpen), name);
}

void ReportCreateFailure(const char* name) {
  ReportMessage(CurrentFrontEnd().LoadText(kTextCannotCreate), name);
}

bool AskRetryWrite(const char* name) {
  // The question must not change the last error the failed write left behind.
  uint32_t savedError = SysLastError();
  char message[kNameBufferSize + 256];
  FormatTextN(message, sizeof(message), CurrentFrontEnd().LoadText(kTextWriteError), name);
  bool retry = CurrentFrontEnd().AskRetryWrite(message);
  SysSetLastError(savedError);
  return retry;
}
