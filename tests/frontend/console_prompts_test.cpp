// The console's answers to the replace, password and write-retry questions, with the terminal
// replaced by a script.
#include "frontend/console/console_prompts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/output_file.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "support/scratch_folder.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace {

// ScriptedConsole replaces each terminal hook of ConsolePrompts with fields that the tests set and
// read. Typed lines feed ReadAnswer, Show collects screen text, AppendLog collects log lines, and
// clock and progressTerminal drive the progress timing. The constructor installs it as the front
// end and the destructor removes it, so each test's console is the one in use only while that
// console exists.
class ScriptedConsole : public ConsolePrompts {
 public:
  ScriptedConsole() { InstallFrontEnd(this); }
  ~ScriptedConsole() override { InstallFrontEnd(nullptr); }

  void AppendLog(bool, const char* text) override { log.push_back(text); }

  bool terminal = true;
  std::vector<std::string> lines;  // typed lines; running out is the end of input
  std::vector<bool> echoes;        // the echo mode of every read
  std::string shown;
  std::vector<std::string> log;
  // The value Now returns. The progress tests step it by hand, and their expectations read it as
  // milliseconds.
  uint32_t clock = 0;
  bool progressTerminal = true;

 protected:
  // Returning false stands for having no terminal. The prompts then answer without calling
  // ReadAnswer, as the no-terminal test checks.
  bool CanAsk() override { return terminal; }
  // The echo flag is recorded before the empty check, so echoes.size() counts every read. That
  // count includes the failed read at end of input, which is why an empty script still counts one
  // read.
  bool ReadAnswer(char* buffer, uint32_t size, bool echo) override {
    echoes.push_back(echo);
    if (lines.empty()) return false;
    std::string line = lines.front();
    lines.erase(lines.begin());
    // copy takes at most size - 1 characters and the zero goes right after them, so a line longer
    // than the buffer is cut and still terminated.
    buffer[line.copy(buffer, size - 1)] = 0;
    return true;
  }
  void Show(const char* text) override { shown += text; }
  uint32_t Now() override { return clock; }
  bool ProgressWanted() override { return progressTerminal; }
};

class ConsolePromptsTest : public ::testing::Test {
 protected:
  // The answer as its letter, so tables of cases read as the prompt does.
  char Replace(const std::string& name) {
    // The name goes into the member buffer because AskReplace can write a new name back into it,
    // and the rename test reads buffer afterwards. The size and time arguments are what the
    // question's details line shows.
    name.copy(buffer, name.size());
    buffer[name.size()] = 0;
    return static_cast<char>(console.AskReplace(buffer, 3000000, 0x5A3C1234));
  }
  char buffer[kNameBufferSize] = {};
  ScriptedConsole console;
};

TEST_F(ConsolePromptsTest, ReplaceAnswersTypedAtTheTerminal) {
  struct Case {
    std::vector<std::string> typed;
    char answer;
    size_t reads;
  } cases[] = {
      {{"y"}, 'Y', 1}, {{"N"}, 'N', 1}, {{"c"}, 'C', 1},
      {{"?", "yes", "y"}, 'Y', 3},  // anything but one known letter asks again
      {{}, 'C', 1},                 // end of input cancels
      {{"r", "", "n"}, 'N', 3},     // no new name: the question again
  };
  // cancelState is reset because the end-of-input case sets CancelRequested. echoes is cleared so
  // that reads are counted per case.
  for (const Case& c : cases) {
    console.cancelState = Running;
    console.echoes.clear();
    console.lines = c.typed;
    EXPECT_EQ(c.answer, Replace("dir\\file.txt")) << c.typed.size();
    EXPECT_EQ(c.reads, console.echoes.size());
    // Only a 'C' answer requests cancellation. Every other answer leaves the run Running.
    EXPECT_EQ(c.answer == 'C' ? CancelRequested : Running, console.cancelState);
  }
  // The question shows the name (in the separator people on this system write) and the new
  // file's size and time.
  std::string shownName = std::string("dir") + SysShownSeparator() + "file.txt";
  // These finds run over everything shown by all the cases together, so one question that shows
  // the name and details is enough.
  EXPECT_NE(std::string::npos, console.shown.find("The following file already exists\n  " +
                                                  shownName + "\n"));
  EXPECT_NE(std::string::npos, console.shown.find("3,000,000 bytes, modified on 2025-01-28 02:17"));
}

TEST_F(ConsolePromptsTest, RenameTakesTheTypedNameWithBackslashes) {
  // The name is typed with forward slashes. "new/place/" is 10 characters, so after the
  // 79-character cut 69 x's remain, with the separators turned into backslashes.
  console.lines = {"r", "new/place/" + std::string(100, 'x')};
  EXPECT_EQ('R', Replace("old.txt"));
  EXPECT_EQ("new\\place\\" + std::string(79 - 10, 'x'), std::string(buffer))
      << "at most 79 characters are taken";
}

TEST_F(ConsolePromptsTest, AllAnswersAndPoliciesAskNoMore) {
  ScratchFolder scratch;
  std::string name = scratch.File("locked.txt");
  {
    OutputFile file;
    ASSERT_TRUE(file.CreateOutput(name.c_str(), nullptr));
    file.Close();  // an unclosed output is deleted when discarded
  }
  // The file is made read-only so that the attribute clearing done by a Yes answer can be seen.
  ASSERT_TRUE(WriteAttributes(name.c_str(), nullptr, kAttrReadOnly));

  // "a" answers yes to all. This Replace returns 'Y' after one read, and the next Replace returns
  // 'Y' without reading, so echoes stays at 1.
  console.lines = {"a"};
  EXPECT_EQ('Y', Replace(name));
  EXPECT_EQ(0u, ReadAttributes(name.c_str(), nullptr) & kAttrReadOnly)
      << "Yes clears the attributes so the file can be replaced";
  EXPECT_EQ('Y', Replace(name));
  EXPECT_EQ(1u, console.echoes.size());

  // Going back to Ask lets the question be read again. "l" answers no to all, giving two 'N's for
  // one more read, two reads in total.
  console.SetReplacePolicy(ReplacePolicy::Ask);
  console.lines = {"l"};
  EXPECT_EQ('N', Replace(name));
  EXPECT_EQ('N', Replace(name));
  EXPECT_EQ(2u, console.echoes.size());

  // The all-files policies answer without reading, so echoes stays at 2.
  console.SetReplacePolicy(ReplacePolicy::YesToAll);
  EXPECT_EQ('Y', Replace(name));
  console.SetReplacePolicy(ReplacePolicy::NoToAll);
  EXPECT_EQ('N', Replace(name));
  EXPECT_EQ(2u, console.echoes.size());
}

TEST_F(ConsolePromptsTest, WithoutATerminalExistingFilesAreKeptAndALineSaysSo) {
  console.terminal = false;
  EXPECT_EQ('N', Replace("kept.txt"));
  EXPECT_TRUE(console.echoes.empty());
  ASSERT_EQ(1u, console.log.size());
  EXPECT_NE(std::string::npos, console.log[0].find("kept.txt"));
  // With no terminal there is nobody to answer, so the retry question returns false.
  EXPECT_FALSE(console.AskRetryWrite("Write error")) << "nobody to retry";
}

// The first AskPassword reads once with echo off. The second returns the stored password without a
// read, so echoes holds a single false.
TEST_F(ConsolePromptsTest, PasswordsAreReadWithoutEchoOnceForTheRun) {
  char password[kPasswordBufferSize];
  console.lines = {"secret"};
  EXPECT_TRUE(console.AskPassword(PasswordKind::File, "a.txt", password));
  EXPECT_STREQ("secret", password);
  EXPECT_TRUE(console.AskPassword(PasswordKind::File, "b.txt", password));
  EXPECT_STREQ("secret", password);
  EXPECT_EQ(std::vector<bool>{false}, console.echoes);
  EXPECT_EQ(std::string::npos, console.shown.find("secret")) << "never shown";
}

// An empty entry returns false but leaves the run Running. The next call finds no input, cancels
// the run and leaves the password empty.
TEST_F(ConsolePromptsTest, EmptyOrUnreadablePasswords) {
  char password[kPasswordBufferSize];
  console.lines = {""};
  EXPECT_FALSE(console.AskPassword(PasswordKind::File, "a.txt", password));
  EXPECT_EQ(Running, console.cancelState) << "an empty entry asks again next time";
  EXPECT_FALSE(console.AskPassword(PasswordKind::Headers, "x.kub", password));
  EXPECT_EQ(CancelRequested, console.cancelState) << "no input declines";
  EXPECT_STREQ("", password);

  // No typed lines remain and the run is already cancelled, yet the password given beforehand is
  // returned.
  console.SetPassword("given");
  EXPECT_TRUE(console.AskPassword(PasswordKind::File, "a.txt", password));
  EXPECT_STREQ("given", password);
}

TEST_F(ConsolePromptsTest, WriteRetryQuestion) {
  // "x" is not a known letter, so the question is read again, and "r" retries (true). "c" gives
  // false.
  console.lines = {"x", "r"};
  EXPECT_TRUE(console.AskRetryWrite("Write error in the file f. Probably the disk is full"));
  console.lines = {"c"};
  EXPECT_FALSE(console.AskRetryWrite("Write error in the file f. Probably the disk is full"));
  EXPECT_NE(std::string::npos, console.shown.find("Probably the disk is full\n[r] Retry"));
}

TEST_F(ConsolePromptsTest, ProgressLineOnlyForLongRunsAndRemovedBeforeMessages) {
  // At clock 0 the first call only records the start. At 500 nothing shows yet. At 1500 the line
  // shows 45 of 100, right-aligned after a carriage return. At 1600, only 100 after that change,
  // it is left as it was.
  console.ShowProgress(100, 10);  // starts the clock
  console.clock = 500;
  console.ShowProgress(100, 20);
  EXPECT_EQ("", console.shown) << "short runs show no progress";
  console.clock = 1500;
  console.ShowProgress(100, 45);
  EXPECT_EQ("\r 45%", console.shown);
  console.clock = 1600;
  console.ShowProgress(100, 50);
  EXPECT_EQ("\r 45%", console.shown) << "at most five changes a second";
  console.EndProgress();
  // EndProgress overwrites the line with spaces and returns the carriage, so the next text starts
  // at column zero.
  EXPECT_EQ("\r 45%\r             \r", console.shown);

}

TEST_F(ConsolePromptsTest, NoProgressLineWhenStderrIsNoTerminal) {
  console.progressTerminal = false;
  // Twenty updates, 250 apart, cover five seconds. With ProgressWanted false, none of them may
  // show.
  for (uint32_t t = 0; t < 5000; t += 250) {
    console.clock = t;
    console.ShowProgress(100, t / 50);
  }
  EXPECT_EQ("", console.shown);
}

#ifndef _WIN32
TEST_F(ConsolePromptsTest, InterruptCancelsTheRun) {
  // The raised SIGINT must be caught by the console's interrupt handling, not end the process.
  // PumpOneMessage is the step after which cancelState must read CancelRequested.
  raise(SIGINT);
  console.PumpOneMessage();
  EXPECT_EQ(CancelRequested, console.cancelState);
}
#endif

}  // namespace
