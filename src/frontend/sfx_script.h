// The self-extractor script in the archive comment: one command per line, read again at each
// pass of the run, each command acting only at its own pass.
#pragma once

#include "core/types.h"
#include "frontend/script_host.h"
#include "frontend/sfx_state.h"

constexpr int kScriptLineSize = 4096;

struct ScriptLine {
  const char* next = nullptr;  // where the following line starts; null at the end
  bool hadEquals = false;
  bool overflow = false;       // cut after 4095 characters; the rest is the next line
};

// Reads the line at position into keyword (and, when value is given, the expanded text after
// the first '=' into value); both buffers hold kScriptLineSize bytes. False at the end.
bool ReadScriptLine(const char* position, char* keyword, char* value, ScriptHost* host,
                    ScriptLine* line);
// The next comma-separated field of a value into field (kScriptLineSize bytes); returns where
// the following field starts.
const char* SplitField(const char* position, char* field);
// The block of lines that follows a command, as a new text the caller frees (MemFree).
char* ReadTextBlock(const char* position);
// "\n" becomes a line feed and "\\" one backslash, in place.
void UnescapeText(char* text);

// Acts on the commands of pass in the comment held by state. Presetup and Setup reach the host
// with the command tail appended (up to 2038 bytes); Delete masks that could reach outside
// the destination (IsSafeDeleteMask) never reach it.
void RunScriptPass(ScriptPass pass, SfxState& state, ScriptHost& host);
