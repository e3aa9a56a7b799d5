// Console front end: messages to stderr.
#include "frontend/console/console_front_end.h"

#include <cstdio>

void ConsoleFrontEnd::AppendLog(bool errorStyle, const char* text) {
  if (text == nullptr || *text == 0) return;
  std::fprintf(stderr, "%s%s\n", errorStyle ? "Error: " : "", text);
  std::fflush(stderr);
}

void ConsoleFrontEnd::FinishAfterFatalError() {
  std::fflush(stdout);
  std::fflush(stderr);
}
