// The script passes driven over a recording host: which command acts at which pass, and how
// lines, values and fields are read.
#include "frontend/sfx_script.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/front_end.h"
#include "frontend/sfx_actions.h"
#include "platform/memory.h"
#include "support/recording_front_end.h"
#include "support/recording_script_host.h"

namespace {

// Tests the self-extractor's comment script. ScriptRun copies a comment into an SfxState the way
// the program owns it, runs RunScriptPass for chosen passes against a RecordingScriptHost, and
// frees what the passes left in the state. The readers under the commands (ReadScriptLine,
// SplitField, UnescapeText and ReadTextBlock) are checked alone first. The command tests then read
// the host's call log, as "Kind:value" entries or through Calls, to see which command acts at
// which pass and what it hands on. kAllPasses lists the passes in the order RunAll runs them.
const ScriptPass kAllPasses[] = {
    ScriptPass::Early,          ScriptPass::Display,          ScriptPass::License,
    ScriptPass::AfterLicense,   ScriptPass::BeforeExtraction, ScriptPass::CleanDestination,
    ScriptPass::AfterExtraction, ScriptPass::AfterDialog};

// One run of the script: the state owns the comment like the program's does.
class ScriptRun {
 public:
  // Copies the comment with its terminator into a MemAlloc block, since the destructor frees it
  // with MemFree; commentLength leaves the terminator out, so "Path=x" gives 6.
  explicit ScriptRun(const std::string& comment) {
    state.comment = static_cast<char*>(MemAlloc(comment.size() + 1));
    std::memcpy(state.comment, comment.c_str(), comment.size() + 1);
    state.commentLength = static_cast<int>(comment.size());
  }
  // Frees the comment and the text and license buffers the passes may allocate into the state;
  // this body runs before the members are destroyed.
  ~ScriptRun() {
    MemFree(state.comment);
    MemFree(state.text);
    MemFree(state.licenseText);
  }
  // Returns the run so passes can be chained, as RunStart does.
  ScriptRun& Run(ScriptPass pass) {
    RunScriptPass(pass, state, host);
    return *this;
  }
  // Runs every pass in kAllPasses order, Early through AfterDialog.
  ScriptRun& RunAll() {
    for (ScriptPass pass : kAllPasses) Run(pass);
    return *this;
  }
  // The start dialog's initialisation: Early then Display.
  ScriptRun& RunStart() { return Run(ScriptPass::Early).Run(ScriptPass::Display); }
  std::string Text() const { return state.text != nullptr ? state.text : "<none>"; }

  // Declared before state and host, so it is built first and destroyed last of the three.
  RecordingFrontEnd frontEnd;
  SfxState state;
  RecordingScriptHost host;
};

using Strings = std::vector<std::string>;

// ---- Lines, fields, blocks ----

struct LineCase {
  std::string text;
  std::string keyword;
  std::string value;
  // Whether an '=' split the line; it stays false when no value buffer is given, even if the line
  // has one.
  bool hadEquals;
  std::string next;  // "<end>" when the text ends with the line
};

TEST(ReadScriptLine, SplitsKeywordAndValueAtTheFirstEqualsOnly) {
  // Only the first '=' splits, and spaces beside it stay on their own side. A CR LF pair, a lone
  // LF or a lone CR each end a line, and an empty line right after stays at the start of next.
  const LineCase cases[] = {
      {"Path=C:\\x\r\nNext", "Path", "C:\\x", true, "Next"},
      {"Path =x\nNext", "Path ", "x", true, "Next"},
      {"Title= spaced \n", "Title", " spaced ", true, "<end>"},
      {"a=b=c", "a", "b=c", true, "<end>"},
      {"SavePath\n\nNext", "SavePath", "", false, "\nNext"},
      {"Lone\rNext", "Lone", "", false, "Next"},  // a lone CR ends the line by itself
      {"=value", "", "value", true, "<end>"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.text);
    RecordingScriptHost host;
    char keyword[kScriptLineSize];
    char value[kScriptLineSize];
    ScriptLine line;
    // Fills keyword and value, and sets in line whether '=' was seen, whether the line was cut,
    // and where the following line starts (null when the text ends).
    ASSERT_TRUE(ReadScriptLine(c.text.c_str(), keyword, value, &host, &line));
    EXPECT_EQ(keyword, c.keyword);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(line.hadEquals, c.hadEquals);
    EXPECT_FALSE(line.overflow);
    EXPECT_EQ(line.next != nullptr ? std::string(line.next) : "<end>", c.next);
  }
}

TEST(ReadScriptLine, WithoutValueBufferKeepsTheWholeLineUnexpanded) {
  RecordingScriptHost host;
  host.environment["X"] = "expanded";
  char keyword[kScriptLineSize];
  ScriptLine line;
  // With a null value buffer the whole line, '=' and the %X% reference included, lands in keyword
  // unexpanded.
  ASSERT_TRUE(ReadScriptLine("Text=%X%\r\n", keyword, nullptr, &host, &line));
  EXPECT_STREQ(keyword, "Text=%X%");
  EXPECT_FALSE(line.hadEquals);
  // Empty or null text has no line to read, so both calls return false.
  EXPECT_FALSE(ReadScriptLine("", keyword, nullptr, &host, &line));
  EXPECT_FALSE(ReadScriptLine(nullptr, keyword, nullptr, &host, &line));
}

TEST(ReadScriptLine, CutsLongLinesAndGoesOnWithTheRest) {
  std::string text = "Title=" + std::string(5000, 'x') + "\nNext";
  RecordingScriptHost host;
  char keyword[kScriptLineSize];
  char value[kScriptLineSize];
  ScriptLine line;
  ASSERT_TRUE(ReadScriptLine(text.c_str(), keyword, value, &host, &line));
  EXPECT_TRUE(line.overflow);
  EXPECT_STREQ(keyword, "Title");
  // 4095 characters stored, the '=' not among them.
  EXPECT_EQ(std::string(value), std::string(4095 - 5, 'x'));
  // The cut line goes on where the stored characters stopped. 5 keyword letters, the '=' and 4090
  // value letters were consumed, so this read starts on the remaining 910 letters, takes them as a
  // keyword and ends at the LF.
  ASSERT_TRUE(ReadScriptLine(line.next, keyword, value, &host, &line));
  EXPECT_FALSE(line.overflow);
  EXPECT_EQ(std::string(keyword), std::string(5000 - 4090, 'x'));
  EXPECT_STREQ(line.next, "Next");
}

TEST(ReadScriptLine, ExpandsTheValueAndKeepsItWhenTheExpansionDoesNotFit) {
  RecordingScriptHost host;
  host.environment["TEMP"] = "C:\\Tmp";
  host.environment["BIG"] = std::string(5000, 'b');
  char keyword[kScriptLineSize];
  char value[kScriptLineSize];
  // %TEMP% expands from the host's environment while the unset %UNSET% stays as written; no
  // ScriptLine is wanted here, so null is passed.
  ReadScriptLine("Path=%TEMP%\\x %UNSET%", keyword, value, &host, nullptr);
  EXPECT_STREQ(value, "C:\\Tmp\\x %UNSET%");
  // The 5000-letter expansion cannot fit in kScriptLineSize, so the value stays as read, reference
  // and all.
  ReadScriptLine("Path=%BIG%", keyword, value, &host, nullptr);
  EXPECT_STREQ(value, "%BIG%");
}

TEST(SplitField, FollowsTheQuoteRules) {
  struct Case {
    std::string value;
    Strings fields;  // the first three
  };
  // A field opened with a quote runs to its closing quote, with "" as one quote. An opening quote
  // that never closes is kept as text, and the field ends at the next comma. Text after a closing
  // quote is joined on, and spaces and tabs before a field are skipped.
  const Case cases[] = {
      {"\"a\"\"b\"", {"a\"b", "", ""}},
      {"\"abc", {"\"abc", "", ""}},
      {"a\"b", {"a\"b", "", ""}},
      {"a\"\"b", {"a\"b", "", ""}},
      {"a\"\",x", {"a\"", "x", ""}},  // a pair after the first character is one quote
      {"\"\"", {"", "", ""}},
      {"\"\",x", {"", "x", ""}},
      {"\"\"x", {"\"x", "", ""}},
      {"\"Install, now?\",Setup", {"Install, now?", "Setup", ""}},
      {"a,  b,\t c", {"a", "b", "c"}},
      {"a,,c", {"a", "", "c"}},
      {"\"x\"y,z", {"xy", "z", ""}},
      {"\"open, never closed", {"\"open", "never closed", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    char field[kScriptLineSize];
    const char* p = c.value.c_str();
    for (const std::string& expected : c.fields) {
      // Fills field and returns where the next field begins; past the end it keeps giving empty
      // fields, as the third column shows.
      p = SplitField(p, field);
      EXPECT_EQ(field, expected);
    }
  }
}

TEST(SplitField, CutsFieldsAt4095Characters) {
  std::string value = std::string(5000, 'f') + ",next";
  char field[kScriptLineSize];
  // The first 4095 letters fill the field and the other 905 up to the comma are skipped, so the
  // next call starts at "next".
  const char* p = SplitField(value.c_str(), field);
  EXPECT_EQ(std::string(field), std::string(4095, 'f'));
  SplitField(p, field);
  EXPECT_STREQ(field, "next");
}

TEST(UnescapeText, TurnsBackslashNAndDoubleBackslashOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\\nb", "a\nb"}, {"\\\\n", "\\n"}, {"\\t\\", "\\t\\"}, {"plain", "plain"}};
  // Unescaping works in place; "\\n" becomes a backslash and an n rather than a line break,
  // because the backslash pair is taken first, and \t or a trailing backslash stay as they are.
  for (const auto& c : cases) {
    std::string text = c.first;
    // Writing through &text[0] edits the string's own buffer; the result is read back only up to
    // its first terminator because unescaping shortens it.
    UnescapeText(&text[0]);
    EXPECT_EQ(std::string(text.c_str()), c.second) << c.first;
  }
}

TEST(ReadTextBlock, CollectsLinesBetweenBracesAndTrimsTrailingSpaces) {
  struct Case {
    std::string lines;
    std::string text;
  };
  // Lines that are only braces are skipped until something is collected. After that a '{' line is
  // kept and a '}' line ends the block. Each kept line loses its trailing spaces and gets CR LF.
  const Case cases[] = {
      {"{\r\nLine one   \r\nLine two\r\n}\r\nTitle=x", "Line one\r\nLine two\r\n"},
      {"{\n{\nx\n}", "x\r\n"},       // braces skipped while nothing is collected
      {"a\n{\nb\n}\nc", "a\r\n{\r\nb\r\n"},
      {"first\nsecond", "first\r\nsecond\r\n"},  // the end of the comment ends it
      {"}", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    char* text = ReadTextBlock(c.lines.c_str());
    // Even an empty block comes back as an allocated string, which the caller frees with MemFree.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), c.text);
    MemFree(text);
  }
}

TEST(ReadTextBlock, StopsBeforeALineThatWouldPassTheLimit) {
  std::string lines;
  // Twenty lines of 4000 letters each, running from 'a' to 't'.
  for (int i = 0; i < 20; i++) lines += std::string(4000, char('a' + i)) + "\n";
  char* text = ReadTextBlock(lines.c_str());
  ASSERT_NE(text, nullptr);
  // 16 lines of 4002 bytes; a 17th would pass 65,531.
  EXPECT_EQ(std::strlen(text), 16u * 4002u);
  // The last letter of the 16th line, 'a' + 15, sits just before that line's CR LF.
  EXPECT_EQ(text[16 * 4002 - 3], 'p');
  MemFree(text);
}

TEST(ReadTextBlock, ALongLineGoesOnWithoutALineBreak) {
  std::string lines = std::string(5000, 'z') + "\n}";
  char* text = ReadTextBlock(lines.c_str());
  ASSERT_NE(text, nullptr);
  // The 5000 letters come back as one line: the pieces of a line longer than a script line are
  // joined without a break, and only the whole line ends in CR LF.
  EXPECT_EQ(std::string(text), std::string(5000, 'z') + "\r\n");
  MemFree(text);
}

// ---- Commands ----

TEST(ScriptPath, ComputesTheDestination) {
  struct Case {
    std::string comment;
    std::string programFiles;
    Strings destinations;
  };
  // 1020 letters fit alone, but "C:\Program Files" and a '\' add 17, and the 1037 together are
  // refused.
  const std::string longName(1020, 'n');
  const Case cases[] = {
      {"path=C:\\Soft", "C:\\Program Files", {"C:\\Soft"}},
      {"Path =C:\\Soft", "C:\\Program Files", {}},
      {"Path=Soft", "C:\\Program Files", {"C:\\Program Files\\Soft"}},
      {"Path=Soft", "C:\\Program Files\\", {"C:\\Program Files\\Soft"}},
      {"Path=Soft", "", {"Soft"}},
      {"Path=.\\Soft", "C:\\Program Files", {"Soft"}},
      {"Path=%TEMP%\\x", "C:\\Program Files", {"C:\\Tmp\\x"}},
      {"Path=\"C:\\My Dir\"", "C:\\Program Files", {"C:\\My Dir"}},
      {"Path=\\\\server\\share\\app", "C:\\Program Files", {"\\\\server\\share\\app"}},
      {"Path=C:\\" + std::string(1021, 'l'), "", {}},  // 1024 characters: ignored
      {"Path=" + longName, "C:\\Program Files", {}},   // would not fit beside the folder
      {"Path=" + longName, "", {longName}},
      {"Path=C:\\a\nPath=D:\\b", "", {"C:\\a", "D:\\b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment.substr(0, 40));
    ScriptRun run(c.comment);
    run.host.programFiles = c.programFiles;
    run.host.environment["TEMP"] = "C:\\Tmp";
    run.Run(ScriptPass::Early);
    // Path does nothing at Early; the destination is handed on at Display.
    EXPECT_TRUE(run.host.calls.empty());
    run.Run(ScriptPass::Display);
    EXPECT_EQ(run.host.Calls("Destination"), c.destinations);
    // With several Path lines each one is handed on and the last stays in scriptPath.
    if (!c.destinations.empty()) EXPECT_EQ(run.state.scriptPath, c.destinations.back());
  }
}

TEST(ScriptPath, ASavedPathReplacesItWhereverSavePathStands) {
  // SavePath works before or after Path: the host is offered the script's path first and the saved
  // one second, the saved one becomes the destination, and scriptPath keeps the script's.
  for (const std::string comment : {"SavePath\nPath=C:\\App", "Path=C:\\App\nSavePath"}) {
    ScriptRun run(comment);
    run.host.savedPaths["C%%App"] = "D:\\Chosen";
    run.RunStart();
    EXPECT_TRUE(run.state.savePath);
    EXPECT_EQ(run.host.Calls("Destination"), Strings{"D:\\Chosen"});
    EXPECT_EQ(run.host.Calls("Choice"), (Strings{"C:\\App", "D:\\Chosen"}));
    EXPECT_STREQ(run.state.scriptPath, "C:\\App");
  }
  // Without SavePath the saved choice is never offered.
  ScriptRun without("Path=C:\\App");
  without.host.savedPaths["C%%App"] = "D:\\Chosen";
  without.RunStart();
  EXPECT_EQ(without.host.Calls("Destination"), Strings{"C:\\App"});
  EXPECT_EQ(without.host.Calls("Choice"), Strings{"C:\\App"});
}

TEST(ScriptSilent, FollowsCommentOrderUnlessLevelOneIsSet) {
  struct Case {
    std::string comment;
    bool fromCommandLine;
    int level;
  };
  // A bare Silent or one with an unreadable value means 2, and a number is taken as it is. A later
  // line replaces an earlier one unless the level is already 1, whether from the comment or the
  // command line. TempMode raises a lower level to 2 but leaves 3 alone.
  const Case cases[] = {
      {"Silent", false, 2},
      {"Silent\nSilent=1", false, 1},
      {"Silent=1\nSilent=0", false, 1},
      {"Silent=0", false, 0},
      {"Silent=3", false, 3},
      {"Silent=x", false, 2},
      {"silent=0", true, 1},
      {"TempMode", false, 2},
      {"Silent=0\nTempMode", false, 2},
      {"TempMode\nSilent=0", false, 0},
      {"Silent=3\nTempMode", false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    ScriptRun run(c.comment);
    if (c.fromCommandLine) {
      // As ParseSfxCommandLine leaves them after a /s switch.
      run.state.silentLevel = 1;
      run.state.silentFromCommandLine = true;
    }
    run.Run(ScriptPass::Early);
    EXPECT_EQ(run.state.silentLevel, c.level);
  }
}

TEST(ScriptOverwrite, SetsTheStandingAnswer) {
  struct Case {
    std::string comment;
    bool overwriteAll;
    bool skipAll;
  };
  // No value or 1 sets overwriteAll, 2 sets skipAll, 0 clears both, and a value that is not a
  // number leaves the previous answer standing.
  const Case cases[] = {
      {"Overwrite", true, false},      {"Overwrite=1", true, false},
      {"Overwrite=2", false, true},    {"Overwrite=2\nOverwrite=0", false, false},
      {"Overwrite=2\nOverwrite=x", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    ScriptRun run(c.comment);
    run.Run(ScriptPass::AfterDialog);  // acts at any pass
    EXPECT_EQ(run.state.overwriteAll, c.overwriteAll);
    EXPECT_EQ(run.state.skipAll, c.skipAll);
  }
}

TEST(ScriptText, JoinsTextsAndBlocks) {
  struct Case {
    std::string comment;
    std::string text;
  };
  // One-line texts are expanded and joined with "<br>". A Text without a value takes the following
  // brace block, trimmed and unexpanded. The two kinds mix in comment order.
  const Case cases[] = {
      {"Text=one\nText=two", "one<br>two"},
      {"Text\r\n{\r\nLine one  \r\nLine two\r\n}\r\n", "Line one\r\nLine two\r\n"},
      {"Text=a\nText\n{\nb\n}\nText=c", "a<br>b\r\n<br>c"},
      {"Text=%NAME% here", "World here"},
      {"Text\n{\n%NAME%\n}", "%NAME%\r\n"},  // blocks are not expanded
      {"Title=x", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    ScriptRun run(c.comment);
    run.host.environment["NAME"] = "World";
    run.Run(ScriptPass::Early);
    // Text is gathered only at Display.
    EXPECT_EQ(run.Text(), "<none>");
    run.Run(ScriptPass::Display);
    EXPECT_EQ(run.Text(), c.text);
  }
}

TEST(ScriptText, BlockLinesAreReadAsCommandsToo) {
  // Lines inside a block are still read as commands: Title=Inner both goes into the text and
  // reaches the host.
  ScriptRun run("Text\n{\nTitle=Inner\n}\nTitle=Outer");
  run.RunStart();
  EXPECT_EQ(run.Text(), "Title=Inner\r\n");
  EXPECT_EQ(run.host.Calls("Title"), (Strings{"Inner", "Outer"}));
}

// At the License pass each License line with a value hands its title on, and the block kept is the
// one after the last License line. Nothing is read before that pass.
TEST(ScriptLicense, TakesTheTitleAndTheBlockOfTheLastLicense) {
  ScriptRun run(
      "License=First\n{\nold\n}\nLicense=Agreement\r\n{\r\nRead this  \r\nand that\r\n}\r\n"
      "License\n{\nlast\n}");
  run.RunStart();
  EXPECT_EQ(run.state.licenseText, nullptr);
  run.Run(ScriptPass::License);
  EXPECT_EQ(run.host.Calls("LicenseTitle"), (Strings{"First", "Agreement"}));
  ASSERT_NE(run.state.licenseText, nullptr);
  EXPECT_STREQ(run.state.licenseText, "last\r\n");

  // A single License keeps its block, trimmed and with CR LF line ends.
  ScriptRun one("License=Terms\n{\nRead this  \nand that\n}");
  one.Run(ScriptPass::License);
  EXPECT_STREQ(one.state.licenseText, "Read this\r\nand that\r\n");
}

TEST(ScriptTempMode, ChoosesAFreeTemporaryFolderAfterTheLicense) {
  ScriptRun run("Path=C:\\App\nTempMode");
  // KubSFX0 and KubSFX1 exist, so the first free name is KubSFX2.
  run.host.existing = {"C:\\Temp\\KubSFX0", "C:\\Temp\\KubSFX1"};
  run.RunStart();
  EXPECT_TRUE(run.state.tempMode);
  run.Run(ScriptPass::License);
  // TempMode only marks the run until AfterLicense; until then the Path destination stands.
  EXPECT_EQ(run.host.Calls("Destination"), Strings{"C:\\App"});
  run.Run(ScriptPass::AfterLicense);
  EXPECT_EQ(run.host.Calls("Destination"), (Strings{"C:\\App", "C:\\Temp\\KubSFX2"}));
  // A TempMode without a value asks nothing.
  EXPECT_TRUE(run.host.Calls("Ask").empty());

  ScriptRun noSeparator("TempMode");
  // This folder has no trailing separator, so '\' is put before the name whatever separators the
  // folder itself uses.
  noSeparator.host.tempFolder = "/tmp";
  noSeparator.Run(ScriptPass::AfterLicense);
  EXPECT_EQ(noSeparator.host.destination, "/tmp\\KubSFX0");
}

TEST(ScriptTempMode, SplitsTheQuestionFromItsTitle) {
  struct Case {
    std::string comment;
    std::string asked;  // "question|title"
  };
  // The cases expect the comma fields to give question and title when a second field exists, and
  // otherwise a split at '@' only when a title follows it. A \n in the question becomes a line
  // break. The host logs each pair as question|title.
  const Case cases[] = {
      {"TempMode=Install now?@Setup", "Install now?|Setup"},
      {"TempMode=\"Install, now?\",Setup", "Install, now?|Setup"},
      {"TempMode=Line\\nnext@T", "Line\nnext|T"},
      {"TempMode=Just asking", "Just asking|"},
      {"TempMode=Asking@", "Asking@|"},  // an empty title: the fields decide
      {"TempMode=a,b@c", "a|b@c"},
      {"TempMode=\"Sure?\"", "Sure?|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    ScriptRun run(c.comment);
    run.Run(ScriptPass::AfterLicense);
    EXPECT_EQ(run.host.Calls("Ask"), Strings{c.asked});
  }
}

TEST(ScriptTempMode, CutsTheQuestionAndAsksNothingWhenSilentFromTheCommandLine) {
  // A question of 3000 letters reaches the host cut to its first 2048.
  ScriptRun run("TempMode=" + std::string(3000, 'q') + "@T");
  run.Run(ScriptPass::AfterLicense);
  EXPECT_EQ(run.host.Calls("Ask"), Strings{std::string(2048, 'q') + "|T"});

  ScriptRun silent("TempMode=Sure?@T");
  // With level 1 from the command line the question is not asked, yet the temporary destination is
  // still chosen under the host's C:\Temp.
  silent.state.silentLevel = 1;
  silent.state.silentFromCommandLine = true;
  silent.Run(ScriptPass::AfterLicense);
  EXPECT_TRUE(silent.host.Calls("Ask").empty());
  EXPECT_EQ(silent.host.destination, "C:\\Temp\\KubSFX0");
}

TEST(ScriptTempMode, ANoEndsTheRunOnce) {
  ScriptRun run("TempMode=Sure?@T\nTempMode=Again?@T");
  // The host answers no. The run asks once, ends the dialog with 1, marks the question declined
  // and asks the front end to cancel, so the second TempMode is never asked.
  run.host.answerYes = false;
  run.Run(ScriptPass::AfterLicense);
  EXPECT_EQ(run.host.Calls("Ask"), Strings{"Sure?|T"});
  EXPECT_EQ(run.host.Calls("EndDialog"), Strings{"1"});
  EXPECT_TRUE(run.state.tempQuestionDeclined);
  EXPECT_EQ(CurrentFrontEnd().cancelState, CancelRequested);

  // A yes leaves the dialog open and the front end running.
  ScriptRun yes("TempMode=Sure?@T");
  yes.Run(ScriptPass::AfterLicense);
  EXPECT_FALSE(yes.state.tempQuestionDeclined);
  EXPECT_TRUE(yes.host.Calls("EndDialog").empty());
  EXPECT_EQ(CurrentFrontEnd().cancelState, Running);
}

TEST(ScriptPrograms, RunAtTheirPassesWithTheCommandTail) {
  // Each program gets the command tail appended, and both Setup lines run in comment order.
  ScriptRun run("Setup=setup.exe /silent\nPresetup=pre.exe\nSetup=second.exe");
  // As the command-line parser stores the tail of "sfx.exe /s /q".
  std::strcpy(run.state.commandTail, " /s /q");
  run.RunAll();
  EXPECT_EQ(run.host.Calls("Presetup"), Strings{"pre.exe /s /q"});
  EXPECT_EQ(run.host.Calls("Setup"), (Strings{"setup.exe /silent /s /q", "second.exe /s /q"}));
  // Presetup before extraction, Setup after the dialog.
  EXPECT_EQ(run.host.calls.front(), "Presetup:pre.exe /s /q");

  ScriptRun noTail("Setup=readme.txt");
  noTail.Run(ScriptPass::AfterDialog);
  EXPECT_EQ(noTail.host.Calls("Setup"), Strings{"readme.txt"});

  ScriptRun bareTail("Setup=a.exe");
  // A tail without its leading space still gets one between the program and the tail.
  std::strcpy(bareTail.state.commandTail, "/x");
  bareTail.Run(ScriptPass::AfterDialog);
  EXPECT_EQ(bareTail.host.Calls("Setup"), Strings{"a.exe /x"});
}

TEST(ScriptPrograms, CommandsOf1014CharactersAreNotRun) {
  const std::string fits(1013, 'c');
  const std::string tooLong(1014, 'c');
  // 1013 letters plus " /tail" make 1019 and still run, while 1014 letters are refused for Setup
  // and Presetup alike, so the limit is on the script's command and not on the joined line.
  ScriptRun run("Setup=" + fits + "\nSetup=" + tooLong + "\nPresetup=" + tooLong);
  std::strcpy(run.state.commandTail, " /tail");
  run.RunAll();
  EXPECT_EQ(run.host.Calls("Setup"), Strings{fits + " /tail"});
  EXPECT_TRUE(run.host.Calls("Presetup").empty());
}

TEST(ScriptDelete, HandsOnlyMasksInsideTheDestination) {
  // Only relative masks that stay inside the destination pass. A parent step, a drive, a leading
  // backslash, a path that climbs out through sub\..\.. and an empty mask are all dropped.
  ScriptRun run(
      "Delete=*.tmp\nDelete=..\\*\nDelete=C:\\*\nDelete=\\*\nDelete=sub\\..\\..\\x\n"
      "Delete=old\\*.log\nDelete=");
  // Delete acts only at CleanDestination.
  run.Run(ScriptPass::BeforeExtraction);
  EXPECT_TRUE(run.host.Calls("Delete").empty());
  run.Run(ScriptPass::CleanDestination);
  EXPECT_EQ(run.host.Calls("Delete"), (Strings{"*.tmp", "old\\*.log"}));
}

TEST(ScriptShortcut, HandsOnTheSixFieldsAfterExtraction) {
  // Fields are split like any value, so quotes go and leading spaces are skipped while trailing
  // ones stay. The host logs six fields joined by '|', empty ones included, and only at
  // AfterExtraction.
  ScriptRun run(
      "Shortcut=D,app.exe,,Application,App\n"
      "shortcut=P,\"C:\\My App\\prog.exe\" -x, Group ,\"Runs, it\"");
  run.Run(ScriptPass::Display).Run(ScriptPass::AfterDialog);
  EXPECT_TRUE(run.host.Calls("Shortcut").empty());
  run.Run(ScriptPass::AfterExtraction);
  EXPECT_EQ(run.host.Calls("Shortcut"),
            (Strings{"D|app.exe||Application|App|", "P|C:\\My App\\prog.exe -x|Group |Runs, it||"}));
}

TEST(ScriptCommands, OthersAreIgnoredAndEachActsOnlyAtItsPass) {
  // Comment lines, unknown keywords and a blank line are passed over. "Path = C:\x" has the
  // keyword "Path " and so sets no destination, while other keywords match in any case.
  ScriptRun run(
      ";comment\nExtSign=xyz\nUnknown=1\ntitle=Hello\n\nPath = C:\\x\nTitle=World\n"
      "Delete=*.bak\nShortcut=D,a.exe\nPresetup=p.exe\nSetup=s.exe");
  const std::vector<std::pair<ScriptPass, Strings>> expected = {
      {ScriptPass::Early, {}},
      {ScriptPass::Display, {"Title:Hello", "Title:World"}},
      {ScriptPass::License, {}},
      {ScriptPass::AfterLicense, {}},
      {ScriptPass::BeforeExtraction, {"Presetup:p.exe"}},
      {ScriptPass::CleanDestination, {"Delete:*.bak"}},
      {ScriptPass::AfterExtraction, {"Shortcut:D|a.exe||||"}},
      {ScriptPass::AfterDialog, {"Setup:s.exe"}},
  };
  for (const auto& step : expected) {
    // Clearing the log before each pass shows exactly which commands act at that pass.
    run.host.calls.clear();
    run.Run(step.first);
    EXPECT_EQ(run.host.calls, step.second) << static_cast<int>(step.first);
  }
  // No TempMode or Text line is present, so neither is set.
  EXPECT_FALSE(run.state.tempMode);
  EXPECT_EQ(run.Text(), "<none>");
}

TEST(ScriptCommands, NoCommentDoesNothing) {
  // With no comment copied into the state, every pass must leave the host untouched and the level
  // at 0.
  RecordingFrontEnd frontEnd;
  SfxState state;
  RecordingScriptHost host;
  for (ScriptPass pass : kAllPasses) RunScriptPass(pass, state, host);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(state.silentLevel, 0);
}

}  // namespace
