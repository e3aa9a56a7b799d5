// The silent default front end and the log services every front end shares.
#include "core/front_end.h"

#include <cstring>

#include "core/string_table.h"
#include "core/text_format.h"

bool FrontEnd::FileStartNotice(const char* name, bool skip) {
  LogLine(LoadText(skip ? kTextSkipping : kTextExtracting), name);
  // One waiting window message is dispatched before the cancel state is read, so the answer
  // reflects it.
  PumpOneMessage();
  return cancelState == Running;
}

void FrontEnd::ShowProgress(uint64_t, uint64_t) {}
void FrontEnd::AppendLog(bool, const char*) {}
bool FrontEnd::AskPassword(PasswordKind, const char*, char*) { return false; }
// Without anyone to ask, existing files are kept.
ReplaceAnswer FrontEnd::AskReplace(char*, uint32_t, uint32_t) { return ReplaceAnswer::Skip; }
bool FrontEnd::AskNextVolume(char*) { return false; }
bool FrontEnd::AskRetryWrite(const char*) { return false; }
void FrontEnd::FinishAfterFatalError() {}
void FrontEnd::PumpOneMessage() {}

const char* FrontEnd::LoadText(int id) {
  // Eight rotating buffers, so that up to eight texts can be used together.
  static char buffers[8][256];
  static int next = 0;
  // The ninth call reuses the first buffer; texts longer than 255 bytes are cut and always
  // terminated.
  next = (next + 1) & 7;
  strncpy(buffers[next], StringTableText(id), sizeof(buffers[next]) - 1);
  buffers[next][sizeof(buffers[next]) - 1] = 0;
  return buffers[next];
}

namespace {
FrontEnd& SilentFrontEnd() {
  static FrontEnd silent;
  return silent;
}
FrontEnd* installed = nullptr;
}  // namespace

// The silent default is a function-local static, so a front end is available even before
// InstallFrontEnd.
FrontEnd& CurrentFrontEnd() { return installed != nullptr ? *installed : SilentFrontEnd(); }
void InstallFrontEnd(FrontEnd* frontEnd) { installed = frontEnd; }

// Each line is formatted into a kNameBufferSize buffer and logged in plain style.
void LogLine(const char* format, ...) {
  char line[kNameBufferSize];
  va_list arguments;
  va_start(arguments, format);
  FormatTextNV(line, sizeof(line), format, arguments);
  va_end(arguments);
  CurrentFrontEnd().AppendLog(false, line);
}

namespace {
void LogErrorV(const char* format, va_list arguments) {
  FrontEnd& frontEnd = CurrentFrontEnd();
  if (format == nullptr) {
    // The error count lives on the current front end, so another installed front end keeps its own
    // count.
    ++frontEnd.errorCount;
    return;
  }
  if (*format == 0) return;
  char line[kNameBufferSize];
  FormatTextNV(line, sizeof(line), format, arguments);
  frontEnd.AppendLog(true, line);
  ++frontEnd.errorCount;
}
}  // namespace

void LogError(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LogErrorV(format, arguments);
  va_end(arguments);
}

void ReportMessage(const char* format, ...) {
  // Formatting first and passing the text through "%s" keeps percent signs in names from being
  // read as conversions by LogError, whose line buffer limits the logged line to kNameBufferSize
  // bytes.
  if (CurrentFrontEnd().cancelState != Running || format == nullptr || *format == 0) return;
  char text[4096];
  va_list arguments;
  va_start(arguments, format);
  FormatTextNV(text, sizeof(text), format, arguments);
  va_end(arguments);
  LogError("%s", text);
}

void ReportText(int id, const char* name) {
  // A null name becomes the empty string, so a %s in the text always has an argument.
  ReportMessage(CurrentFrontEnd().LoadText(id), name != nullptr ? name : "");
}
