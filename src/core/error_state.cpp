// Exit-code keeping and the fatal exit path.
#include "core/error_state.h"

#include <cstdio>
#include <cstdlib>

#include "core/front_end.h"
#include "core/string_table.h"
#include "core/text_format.h"

// Example: success then a warning gives 1; a CRC error then sets 3; later warnings, fatal errors
// and user breaks leave 3, while 5, 6, 8 or 9 would replace it, even over 255.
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

ErrorState& TheErrorState() {
  static ErrorState state;
  return state;
}

void SetExitCode(int code) { TheErrorState().SetExitCode(code); }
int CurrentExitCode() { return TheErrorState().ExitCode(); }

namespace {
// One slot per step, null until registered; registering again replaces the action.
void (*fatalSteps[static_cast<int>(FatalStep::Count)])() = {};
}  // namespace

void RegisterFatalStep(FatalStep step, void (*action)()) {
  fatalSteps[static_cast<int>(step)] = action;
}

void EndProgram(int code) {
  SetExitCode(code);
  // Steps run in enum order, so outputs are closed before keys are wiped.
  for (auto step : fatalSteps)
    if (step != nullptr) step();
  CurrentFrontEnd().FinishAfterFatalError();
  // Like the system's process exit: no static destructors, but buffered output is kept.
  fflush(nullptr);
  _Exit(code);
}

void ReportOutOfMemory() {
  // The messages below are suppressed once the run is cancelled, but the exit still happens.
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

void ReportWriteError(const char* name) {
  ReportMessage(CurrentFrontEnd().LoadText(kTextWriteError), name);
  EndProgram(kExitWrite);
}

// Ends without a message of its own.
void ReportSeekError(const char*) { EndProgram(kExitFatal); }

// Open and create failures only report; they set no exit code and return.
void ReportOpenFailure(const char* name) {
  ReportMessage(CurrentFrontEnd().LoadText(kTextCannotOpen), name);
}

void ReportCreateFailure(const char* name) {
  ReportMessage(CurrentFrontEnd().LoadText(kTextCannotCreate), name);
}

bool AskRetryWrite(const char* name) {
  char message[kNameBufferSize + 256];
  FormatTextN(message, sizeof(message), CurrentFrontEnd().LoadText(kTextWriteError), name);
  return CurrentFrontEnd().AskRetryWrite(message);
}
