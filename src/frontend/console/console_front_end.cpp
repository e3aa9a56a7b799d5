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
  ShowLine(errorStyle ? "Error: " : "", text);
}

void ConsoleFrontEnd::ShowLine(const char* prefix, const char* text) {
  // One write per line in the usual case (a line per extracted file); a longer line goes out
  // in pieces that join up on the stream.
  const char separator = SysShownSeparator();
  char piece[1024];
  size_t used = 0;
  auto put = [&](char c) {
    piece[used++] = c;
    if (used == sizeof(piece) - 1) {
      piece[used] = 0;
      Show(piece);
      used = 0;
    }
  };
  for (const char* p = prefix; *p != 0; ++p) put(*p);
  for (const char* p = text; *p != 0; ++p) put(*p == '\\' ? separator : *p);
  put('\n');
  piece[used] = 0;
  if (used > 0) Show(piece);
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
  SysConsoleFlush();
  std::fflush(stdout);
  std::fflush(stderr);
}
