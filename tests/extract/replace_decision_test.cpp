// The replace question before an output is created, and the short-name clash procedure.
#include "extract/replace_decision.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/file_content.h"
#include "core/error_state.h"
#include "platform/output_file.h"
#include "support/recording_front_end.h"
#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "support/scratch_folder.h"

namespace {

// Answers the replace question from a script; a rename answer carries its new name.
class ReplaceScript : public RecordingFrontEnd {
 public:
  // The letter is cast straight to ReplaceAnswer, so it must be the enum's own value; newName is
  // read only when the letter is 'R'.
  struct Answer {
    char letter;
    std::string newName;
  };
  // Records every question it is asked, then consumes the scripted answers front first; for a
  // rename it writes the new name into the caller's buffer, because that buffer is what the
  // decision reads back as the output name.
  ReplaceAnswer AskReplace(char* name, uint32_t size, uint32_t dosTime) override {
    asked.push_back(name);
    askedSize = size;
    askedTime = dosTime;
    // Once the script runs out, every further question is answered Skip, so a decision that asks
    // more often than scripted ends instead of looping.
    if (answers.empty()) return ReplaceAnswer::Skip;
    Answer answer = answers.front();
    answers.erase(answers.begin());
    // copy returns the number of characters written, so the terminator lands right after them; at
    // most kNameBufferSize - 1 are copied, which leaves room for it.
    if (answer.letter == 'R') name[answer.newName.copy(name, kNameBufferSize - 1)] = 0;
    // Letters that are not answers, such as '?' or 'x', reach the decision as values outside the
    // enum, and the case table expects the question to be asked again for them.
    return static_cast<ReplaceAnswer>(answer.letter);
  }

  std::vector<Answer> answers;
  std::vector<std::string> asked;
  uint32_t askedSize = 0;
  uint32_t askedTime = 0;
};

class ReplaceDecisionTest : public ::testing::Test {
 protected:
  // Runs the decision with an output object and writes "new" into what it created.
  bool Decide(std::string& name, bool& declined, WideChar* wide = nullptr) {
    // The buffer is zero-filled, so copying the name without its terminator still leaves a
    // terminated string as long as the name is shorter than kNameBufferSize.
    char buffer[kNameBufferSize] = {};
    name.copy(buffer, name.size());
    OutputFile output;
    // The size 0x123456789 does not fit in 32 bits, so the question can show that only its low
    // part, 0x23456789, is passed on.
    bool created = CreateWithReplaceDecision(&output, buffer, wide, declined, 0x123456789LL,
                                             0x5A3C1234);
    // Read back because a rename answer rewrites the buffer.
    name = buffer;
    // Only a created output is written; a declined or skipped file is left untouched.
    if (created) {
      output.Write("new", 3);
      output.Close();
    }
    return created;
  }

  ScratchFolder scratch;
  ReplaceScript frontEnd;
};

TEST_F(ReplaceDecisionTest, FreeNameIsCreatedWithoutAsking) {
  std::string name = scratch.File("sub\\deeper\\fresh.txt");
  bool declined = true;
  // The parent folders sub and deeper do not exist yet.
  ASSERT_TRUE(Decide(name, declined)) << "missing parent folders are created";
  EXPECT_FALSE(declined);
  EXPECT_TRUE(frontEnd.asked.empty());
  EXPECT_EQ("new", FileContent(name));
}

TEST_F(ReplaceDecisionTest, AnswersDecideAboutTheExistingFile) {
  struct Case {
    const char* title;
    std::vector<ReplaceScript::Answer> answers;
    bool created;
    bool declined;
    size_t questions;
    const char* oldContent;  // what the existing file holds afterwards
  } cases[] = {
      {"yes", {{'Y', ""}}, true, false, 1, "new"},
      {"no", {{'N', ""}}, false, true, 1, "old"},
      {"unknown answer asks again", {{'?', ""}, {'x', ""}, {'Y', ""}}, true, false, 3, "new"},
  };
  // Each case writes "old" again and clears the record, so no case sees what the one before it did
  // to the file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::string name = scratch.File("existing.txt");
    MakeFile(name, "old");
    frontEnd.asked.clear();
    frontEnd.answers = c.answers;
    bool declined = false;
    EXPECT_EQ(c.created, Decide(name, declined));
    EXPECT_EQ(c.declined, declined);
    EXPECT_EQ(c.questions, frontEnd.asked.size());
    EXPECT_EQ(c.oldContent, FileContent(scratch.File("existing.txt")));
  }
  // The question carries a copy of the name, the size's low 32 bits and the DOS time.
  EXPECT_EQ(scratch.File("existing.txt"), frontEnd.asked.back());
  // 0x123456789 keeps its low 32 bits: 0x23456789.
  EXPECT_EQ(0x23456789u, frontEnd.askedSize);
  EXPECT_EQ(0x5A3C1234u, frontEnd.askedTime);
}

TEST_F(ReplaceDecisionTest, RenameToAnExistingNameAsksAgainAndDropsTheWideName) {
  MakeFile(scratch.File("a.txt"), "A");
  MakeFile(scratch.File("b.txt"), "B");
  // The first rename points at b.txt, which exists, so the question is asked again for b.txt; the
  // second names a folder, new, that has to be created.
  frontEnd.answers = {{'R', scratch.File("b.txt")}, {'R', scratch.File("new\\c.txt")}};
  std::string name = scratch.File("a.txt");
  // The wide name starts out as the converted ANSI name of a.txt.
  WideChar wide[kNameBufferSize] = {};
  ASSERT_TRUE(AnsiToWide(name.c_str(), wide, kNameBufferSize));
  bool declined = false;
  ASSERT_TRUE(Decide(name, declined, wide));
  EXPECT_EQ(scratch.File("new\\c.txt"), name);
  // Once the name is renamed, the wide copy would still name a.txt, so it is cleared.
  EXPECT_EQ(0, wide[0]) << "the wide name no longer names the output";
  ASSERT_EQ(2u, frontEnd.asked.size());
  EXPECT_EQ(scratch.File("b.txt"), frontEnd.asked[1]);
  // Both existing files keep their content; only the final name gets "new".
  EXPECT_EQ("A", FileContent(scratch.File("a.txt")));
  EXPECT_EQ("B", FileContent(scratch.File("b.txt")));
  EXPECT_EQ("new", FileContent(name));
}

TEST_F(ReplaceDecisionTest, ReadOnlyFileIsReplaced) {
  std::string name = scratch.File("locked.txt");
  MakeFile(name, "old");
  // The read-only bit is set first, so the 'Y' answer has to overwrite a file that refuses plain
  // writes.
  ASSERT_TRUE(WriteAttributes(name.c_str(), nullptr, kAttrReadOnly));
  frontEnd.answers = {{'Y', ""}};
  bool declined = false;
  ASSERT_TRUE(Decide(name, declined));
  EXPECT_EQ("new", FileContent(name));
}

TEST_F(ReplaceDecisionTest, WithoutOutputObjectReplacingDeletesTheFile) {
  std::string name = scratch.File("in-the-way");
  // The same name is tried with 'N' and then 'Y', and the file is made again before each try.
  for (char answer : {'N', 'Y'}) {
    MakeFile(name, "old");
    frontEnd.answers = {{answer, ""}};
    char buffer[kNameBufferSize] = {};
    name.copy(buffer, name.size());
    bool declined = false;
    // With no output object nothing is created, so a true result after 'Y' means only that the old
    // file was removed.
    bool result = CreateWithReplaceDecision(nullptr, buffer, nullptr, declined, 0, 0);
    EXPECT_EQ(answer == 'Y', result);
    EXPECT_EQ(answer == 'N', declined);
    // The file survives only when the answer declines.
    EXPECT_EQ(answer == 'N', PathExists(name.c_str(), nullptr));
  }
}

using ReplaceDecisionDeathTest = ReplaceDecisionTest;

TEST_F(ReplaceDecisionDeathTest, CancelEndsTheRunWithUserBreak) {
  std::string name = scratch.File("existing.txt");
  MakeFile(name, "old");
  frontEnd.answers.push_back({'C', ""});
  bool declined = false;
  // EXPECT_EXIT runs Decide in a child process, which must exit with kExitUserBreak and print text
  // matching "recorded=255".
  EXPECT_EXIT(Decide(name, declined),
      ::testing::ExitedWithCode(kExitUserBreak), "recorded=255");
  // Checked in the parent after the child has ended: cancelling must not touch the existing file.
  EXPECT_EQ("old", FileContent(name));
}

// The clash can only arise where the file system keeps 8.3 aliases.
TEST_F(ReplaceDecisionTest, ShortNameClashMovesTheAliasAwayAndKeepsTheFile) {
  // Spaces and length make the long name unfit for 8.3, so a file system that keeps aliases gives
  // this file a distinct short name.
  std::string longName = scratch.File("Readme text file.txt");
  MakeFile(longName, "long");
  FoundFile found;
  ASSERT_TRUE(FindSingle(longName.c_str(), nullptr, found));
  std::string shortName = found.shortName;

  // A name that is the file's own long name is no clash.
  EXPECT_FALSE(ResolveShortNameClash(longName.c_str(), nullptr));
  EXPECT_FALSE(ResolveShortNameClash(scratch.File("absent.txt").c_str(), nullptr));
  // The skip comes after the two negative checks, so those checks run on every file system.
  if (shortName.empty()) {
    GTEST_SKIP() << "this file system has no short names";
  }
  std::string alias = scratch.File(shortName);
  ASSERT_TRUE(PathExists(alias.c_str(), nullptr));
  // The alias opens the long-named file, so creating an output under it would hit that file; the
  // clash is resolved and reported as true.
  EXPECT_TRUE(ResolveShortNameClash(alias.c_str(), nullptr));
  // The file is back under its long name with its content; nothing else is left behind.
  EXPECT_EQ("long", FileContent(longName));
  FileSearch search;
  search.SetPattern(scratch.File("*").c_str());
  std::vector<std::string> names;
  while (search.NextEntry(found)) names.push_back(found.name);
  EXPECT_EQ(std::vector<std::string>{longName}, names);
  // Where the system gives the file another alias, the name is free now and the output is
  // created without a question.
  if (!PathExists(alias.c_str(), nullptr)) {
    std::string name = alias;
    bool declined = false;
    // The output takes the freed alias name, and the long file must keep its content.
    ASSERT_TRUE(Decide(name, declined));
    EXPECT_TRUE(frontEnd.asked.empty());
    EXPECT_EQ("long", FileContent(longName));
  }
}

}  // namespace
