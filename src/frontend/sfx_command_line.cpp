// The self-extractor's command line: everything from the first " /" on is the tail handed to
// the programs it starts, and a "/s" or "-s" there hides the whole run.
#include "frontend/sfx_command_line.h"

#include "platform/memory.h"
#include "platform/strings.h"

namespace {

const char* FindSpaceSlash(const char* text) {
  for (const char* p = text; *p != 0; p++)
    if (p[0] == ' ' && p[1] == '/') return p;
  return nullptr;
}

bool HasSilentSwitch(const char* tail) {
  bool quoted = false;
  for (const char* p = tail; *p != 0; p++) {
    if (*p == '"') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    bool dash = *p == '-' && (p == tail || p[-1] == ' ');
    if ((dash || *p == '/') && (p[1] == 's' || p[1] == 'S') && (p[2] == 0 || p[2] == ' '))
      return true;
  }
  return false;
}

}  // namespace

void ParseSfxCommandLine(const char* commandLine, SfxState& state) {
  state.commandTail[0] = 0;
  if (commandLine == nullptr) return;
  const char* rest = commandLine;
  if (rest[0] == '"') {
    rest = StrFindChar(rest + 1, '"');
    if (rest == nullptr) return;  // the name never ends: there is no tail
    rest++;
  }
  const char* tail = FindSpaceSlash(rest);
  if (tail == nullptr) return;
  size_t length = StrLength(tail);
  if (length > static_cast<size_t>(kNameBufferSize - 1)) length = kNameBufferSize - 1;
  MemCopy(state.commandTail, tail, length);
  state.commandTail[length] = 0;

  if (HasSilentSwitch(state.commandTail)) {
    state.silentLevel = 1;
    state.silentFromCommandLine = true;
  }
  const char* p = state.commandTail;
  while (*p == ' ') p++;
  if (*p == 0) state.commandTail[0] = 0;
}
