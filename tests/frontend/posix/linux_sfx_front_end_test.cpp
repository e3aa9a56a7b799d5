// The Linux self-extractor's front end: its progress bar, removed whole before anything else
// is shown, and quiet runs that show no notes.
#include "frontend/posix/linux_sfx.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Captures what is shown, lets the test set the clock, always wants progress, and exposes
// ProgressText so the bar can be checked on its own.
class ScriptedSfxConsole : public LinuxSfxFrontEnd {
 public:
  using LinuxSfxFrontEnd::ProgressText;
  void Show(const char* text) override { shown += text; }
  uint32_t Now() override { return clock; }
  bool ProgressWanted() override { return true; }

  std::string shown;
  uint32_t clock = 0;
};

TEST(LinuxSfxFrontEnd, DrawsABarAndRemovesAllOfIt) {
  ScriptedSfxConsole console;
  char line[64];
  // The bar has 30 cells and the percent is right-aligned in three places. At 50% that is 15 '#',
  // at 10% it is 3.
  console.ProgressText(line, sizeof(line), 0);
  EXPECT_STREQ("\r[..............................]   0%", line);
  console.ProgressText(line, sizeof(line), 50);
  EXPECT_STREQ("\r[###############...............]  50%", line);
  console.ProgressText(line, sizeof(line), 100);
  EXPECT_STREQ("\r[##############################] 100%", line);

  console.ShowProgress(200, 0);  // starts the clock
  console.clock = 1500;
  // 20 of 200 is 10%, three cells. The call at clock 0 only started the clock.
  console.ShowProgress(200, 20);
  const std::string bar = "\r[###...........................]  10%";
  EXPECT_EQ(bar, console.shown);
  console.shown.clear();
  console.AppendLog(false, "next");
  // Before the log text, the bar is overwritten by one space for each character after its carriage
  // return, then the carriage returns again.
  EXPECT_EQ("\r" + std::string(bar.size() - 1, ' ') + "\rnext\n", console.shown);
}

TEST(LinuxSfxFrontEnd, QuietRunsShowNoNotes) {
  ScriptedSfxConsole console;
  InstallFrontEnd(&console);
  console.Note("said %s", "once");
  // quiet suppresses the second Note, so only the first line shows.
  console.quiet = true;
  console.Note("said %s", "twice");
  InstallFrontEnd(nullptr);
  EXPECT_EQ("said once\n", console.shown);
}

}  // namespace
