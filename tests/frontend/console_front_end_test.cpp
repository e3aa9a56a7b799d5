// What the console front end shows: file notices of extracting, skipping and testing runs, and
// error lines, with names in the separator people on this system write.
#include "frontend/console/console_front_end.h"

#include <gtest/gtest.h>

#include <string>

#include "core/front_end.h"
#include "core/string_table.h"
#include "platform/console.h"

namespace {

class CapturedConsole : public ConsoleFrontEnd {
 public:
  CapturedConsole() { InstallFrontEnd(this); }
  ~CapturedConsole() override { InstallFrontEnd(nullptr); }
  std::string shown;

 protected:
  void Show(const char* text) override { shown += text; }
};

// '\' in expected text stands for the core's separator, shown as this system's.
std::string AsShown(std::string text) {
  for (char& c : text)
    if (c == '\\') c = SysShownSeparator();
  return text;
}

TEST(ConsoleFrontEnd, FileNoticesSayWhatTheRunDoes) {
  struct Case {
    bool testRun;
    bool skip;
    const char* expected;
  } cases[] = {
      {false, false, "Extracting d\\n.txt\n"},
      {false, true, "Skipping d\\n.txt\n"},
      {true, false, "Testing d\\n.txt\n"},
      {true, true, "Skipping d\\n.txt\n"},  // a skipped file is not tested either
  };
  for (const Case& c : cases) {
    CapturedConsole console;
    console.SetTestRun(c.testRun);
    EXPECT_TRUE(console.FileStartNotice("d\\n.txt", c.skip));
    EXPECT_EQ(console.shown, AsShown(c.expected)) << c.testRun << c.skip;
  }
}

TEST(ConsoleFrontEnd, ACancelledRunStopsAtTheNextFile) {
  CapturedConsole console;
  console.SetTestRun(true);
  console.cancelState = CancelRequested;
  EXPECT_FALSE(console.FileStartNotice("a.txt", false));
}

TEST(ConsoleFrontEnd, LinesShowNamesWithTheSystemsSeparator) {
  CapturedConsole console;
  ReportText(kTextCrcFailed, "tree\\sub\\data.bin");
  LogLine("plain %s", "a\\b");
  EXPECT_EQ(console.shown, AsShown("Error: CRC failed in tree\\sub\\data.bin\nplain a\\b\n"));

  // Long lines come through whole.
  console.shown.clear();
  std::string name(3000, 'x');
  name[1000] = name[2000] = '\\';
  console.AppendLog(false, name.c_str());
  EXPECT_EQ(console.shown, AsShown(name + "\n"));
}

}  // namespace
