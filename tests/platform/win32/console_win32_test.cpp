// The Windows console writer away from a console: a redirected stream gets the bytes as they
// are (ANSI stays ANSI, UTF-8 stays UTF-8), not text in the console's code page, with the
// line ends of text-mode output.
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
  struct Case {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"Extracting caf\xE9\\readme.txt\n", "Extracting caf\xE9\\readme.txt\r\n"},  // ANSI
      {"caf\xC3\xA9\n", "caf\xC3\xA9\r\n"},  // UTF-8, as JSON is written
      {"\n\none\ntwo", "\r\n\r\none\r\ntwo"},
      {std::string(3000, 'x'), std::string(3000, 'x')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WrittenToFile(path, c.text, ConsoleText::Ansi), c.bytes);
    EXPECT_EQ(WrittenToFile(path, c.text, ConsoleText::Utf8), c.bytes);
  }
}

TEST(ConsoleWin32, PeopleWriteBackslashesBetweenFolders) { EXPECT_EQ(SysShownSeparator(), '\\'); }

}  // namespace
