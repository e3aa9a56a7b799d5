// The self-extractor's command line: the tail from the first " /" and the silent switch.
#include "frontend/sfx_command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks ParseSfxCommandLine over a table of whole command lines. Each SfxState must end with the
// tail copied from the first " /" outside a quoted program name. silentLevel must be 1 and
// silentFromCommandLine set only when a word of that tail is /s or -s, in either case and not
// inside quotes. A second test fills the tail past its buffer.
TEST(SfxCommandLine, FindsTheTailAndTheSilentSwitch) {
  struct Case {
    std::string line;
    std::string tail;
    bool silent;
  };
  // Quoted text hides a /s, "/sx" is a different word, and a program name whose quote never closes
  // leaves no tail to search.
  const Case cases[] = {
      {"sfx.exe", "", false},
      {"sfx.exe -s", "", false},  // no " /" before it: no tail at all
      {"sfx.exe /s", " /s", true},
      {"sfx.exe /S", " /S", true},
      {"sfx.exe /x -s", " /x -s", true},
      {"sfx.exe /x -S /y", " /x -S /y", true},
      {"sfx.exe /x \"/s\"", " /x \"/s\"", false},
      {"sfx.exe /x \"a /s b\"", " /x \"a /s b\"", false},
      {"sfx.exe /x \"a\" /s", " /x \"a\" /s", true},
      {"sfx.exe /sx", " /sx", false},
      {"sfx.exe /x-s", " /x-s", false},  // '-' only at a word's start
      {"sfx.exe /a/s", " /a/s", true},   // '/' anywhere
      {"sfx.exe /q /s /r", " /q /s /r", true},
      {"\"C:\\My Dir\\sfx.exe\" /s", " /s", true},
      {"\"C:\\dir /s\\sfx.exe\"", "", false},        // inside the quoted program name
      {"\"C:\\dir /s\\sfx.exe\" /x", " /x", false},
      {"\"C:\\unterminated /s", "", false},
      {"sfx.exe file /a", " /a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SfxState state;
    ParseSfxCommandLine(c.line.c_str(), state);
    EXPECT_EQ(state.commandTail, c.tail);
    EXPECT_EQ(state.silentLevel, c.silent ? 1 : 0);
    EXPECT_EQ(state.silentFromCommandLine, c.silent);
  }
}

TEST(SfxCommandLine, CutsALongTailToTheBuffer) {
  // The tail " /" plus kNameBufferSize - 3 letters is kNameBufferSize - 1 characters. With its
  // terminator it fills the buffer exactly, and the rest of the 3000 letters is dropped.
  std::string line = "sfx.exe /" + std::string(3000, 'a');
  SfxState state;
  ParseSfxCommandLine(line.c_str(), state);
  EXPECT_EQ(std::string(state.commandTail), " /" + std::string(kNameBufferSize - 3, 'a'));
}

}  // namespace
