// The Windows console writer away from a console: a redirected stream gets the bytes as they
// are (ANSI stays ANSI, UTF-8 stays UTF-8), not text in the console's code page.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "support/scratch_folder.h"

namespace {

std::string WrittenToFile(const std::string& path, const std::string& text, ConsoleText form) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, file);
  EXPECT_FALSE(SysConsoleIsTerminal(ConsoleStream::Output));
  EXPECT_TRUE(SysConsoleWrite(ConsoleStream::Output, text.c_str(), form));
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  CloseHandle(file);

  std::string got;
  HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  char buffer[4096];
  DWORD count = 0;
  while (ReadFile(reader, buffer, sizeof(buffer), &count, nullptr) && count > 0)
    got.append(buffer, count);
  CloseHandle(reader);
  return got;
}

TEST(ConsoleWin32, RedirectedStreamsGetTheBytesAsTheyAre) {
  ScratchFolder scratch;
  const std::string path = scratch.File("out.txt");
  const std::string texts[] = {
      "Extracting caf\xE9\\readme.txt\r\n",  // an ANSI letter beyond ASCII
      "caf\xC3\xA9\n",                        // UTF-8, as JSON is written
      std::string(3000, 'x') + "\n",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(WrittenToFile(path, text, ConsoleText::Ansi), text);
    EXPECT_EQ(WrittenToFile(path, text, ConsoleText::Utf8), text);
  }
}

TEST(ConsoleWin32, PeopleWriteBackslashesBetweenFolders) { EXPECT_EQ(SysShownSeparator(), '\\'); }

}  // namespace
