// The POSIX console writer: bytes as they are on the standard streams, '/' between folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/console.h"

namespace {

// What SysConsoleWrite puts on the error stream while it is the write end of a pipe.
std::string WrittenToError(const std::string& text, ConsoleText form) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  int saved = dup(2);
  dup2(ends[1], 2);
  bool written = SysConsoleWrite(ConsoleStream::Error, text.c_str(), form) && SysConsoleFlush();
  dup2(saved, 2);
  close(saved);
  close(ends[1]);
  EXPECT_TRUE(written);
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof(buffer))) > 0;) got.append(buffer, n);
  close(ends[0]);
  return got;
}

TEST(ConsolePosix, WritesTheBytesAsTheyAreInEitherForm) {
  const std::string texts[] = {
      "Extracting caf\xC3\xA9/\xE2\x98\x83 snow.txt\n",  // UTF-8 is this system's ANSI
      "a\\b\n",                                          // the writer leaves separators alone
      std::string(3000, 'x') + "\n",                     // longer than any one buffer here
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(WrittenToError(text, ConsoleText::Ansi), text);
    EXPECT_EQ(WrittenToError(text, ConsoleText::Utf8), text);
  }
}

TEST(ConsolePosix, PeopleWriteSlashesBetweenFolders) { EXPECT_EQ(SysShownSeparator(), '/'); }

}  // namespace
