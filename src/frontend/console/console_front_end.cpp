// Console front end: messages to the standard error stream.
#include "frontend/console/console_front_end.h"

#include <cstdio>

#include "platform/console.h"

bool ConsoleFrontEnd::FileStartNotice(const char* name, bool skip) {
  if (!testRun_ || skip) return FrontEnd::FileStartNotice(name, skip);
  LogLine("Testing %s", name);
  PumpOneMessage();
  return cancelState == Running;
}

void ConsoleFrontEnd::AppendLog(bool errorStyle, const char* text) {
  if (text == nullptr || *text == 0) return;
  if (errorStyle) Show("Error: ");
  ShowNames(text);
  Show("\n");
}

void ConsoleFrontEnd::ShowNames(const char* text) {
  char separator = SysShownSeparator();
  if (separator == '\\') {
    Show(text);
    return;
  }
  // In pieces, so that no text is too long; the pieces join up on the stream.
  char piece[512];
  size_t used = 0;
  for (const char* p = text; *p != 0; ++p) {
    piece[used++] = *p == '\\' ? separator : *p;
    if (used == sizeof(piece) - 1 || p[1] == 0) {
      piece[used] = 0;
      Show(piece);
      used = 0;
    }
  }
}

void ConsoleFrontEnd::Show(const char* text) { SysConsoleWrite(ConsoleStream::Error, text); }

void ConsoleFrontEnd::FinishAfterFatalError() {
  std::fflush(stdout);
  std::fflush(stderr);
}
