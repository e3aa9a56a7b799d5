// Exit-code precedence and the fatal exit path.
#include "core/error_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_front_end.h"
#include "platform/platform.h"

namespace {

// The cases show the precedence: a warning (1) gives way to any other code; 3, 5, 6, 8 and 9
// replace each other, the latest winning; 2 replaces only 0 or 1; 255 replaces only 0. Traced,
// {255, 9, 1, 2} gives 9: 255 sets it, 9 replaces 255, then neither 1 nor 2 may replace 9.
TEST(ErrorState, SetExitCodeFollowsThePrecedenceRule) {
  const struct {
    std::vector<int> codes;
    int result;
  } cases[] = {
      {{}, 0},
      {{1}, 1},
      {{1, 3}, 3},          // a warning never hides an error
      {{3, 1}, 3},
      {{9, 3}, 3},          // the last of 3, 5, 6, 8, 9 decides
      {{3, 9}, 9},
      {{5, 8, 6}, 6},
      {{1, 2}, 2},          // 2 replaces only a warning
      {{2, 1}, 2},
      {{3, 2}, 3},
      {{255, 2}, 255},
      {{2, 255}, 2},
      {{1, 255}, 1},        // 255 only replaces success
      {{255, 1}, 255},
      {{255, 3}, 3},
      {{3, 255}, 3},
      {{255, 9, 1, 2}, 9},
  };
  // Each case starts from a fresh ErrorState, and the trace string names the applied sequence in
  // any failure message.
  for (const auto& c : cases) {
    ErrorState state;
    std::string trace;
    for (int code : c.codes) {
      state.SetExitCode(code);
      trace += std::to_string(code) + " ";
    }
    EXPECT_EQ(c.result, state.ExitCode()) << "after " << trace;
    // Reset must bring the state back to success (0).
    state.Reset();
    EXPECT_EQ(0, state.ExitCode());
  }
}

// The exit code stays 0 after both reports, so these failures only add a log line and record
// nothing.
TEST(ErrorState, SurvivableReportsOnlyLog) {
  RecordingFrontEnd frontEnd;
  ReportOpenFailure("a.kub");
  ReportCreateFailure("b.txt");
  ASSERT_EQ(2u, frontEnd.log.size());
  EXPECT_EQ("Cannot open a.kub", frontEnd.log[0]);
  EXPECT_EQ("Cannot create b.txt", frontEnd.log[1]);
  EXPECT_EQ(0, CurrentExitCode());

  // Nothing is shown once the run is cancelled.
  frontEnd.cancelState = CancelRequested;
  ReportOpenFailure("c.kub");
  EXPECT_EQ(2u, frontEnd.log.size());
}

TEST(ErrorState, WriteRetryQuestionNamesTheFile) {
  RecordingFrontEnd frontEnd;
  // One yes answer is allowed: the first question returns true and the second, with none left,
  // returns false.
  frontEnd.retryAnswers = 1;
  EXPECT_TRUE(AskRetryWrite("out.bin"));
  EXPECT_EQ("Write error in the file out.bin. Probably the disk is full",
            frontEnd.lastRetryMessage);
  EXPECT_FALSE(AskRetryWrite("out.bin"));
}

using ErrorStateDeathTest = ::testing::Test;

// EndProgram exits with the code it is given, while the finish hook prints the recorded code after
// precedence. For example, 3 then 2 exits with 2 but records 3, because 2 cannot replace an error;
// 2 then 5 records 5.
TEST_F(ErrorStateDeathTest, EndProgramEndsWithItsOwnCodeWhileTheRecordedOneFollowsPrecedence) {
  const struct {
    int before, end;
    const char* finish;  // the line the finish hook prints
  } cases[] = {
      {3, 2, "finish: recorded=3 "},  // a read error after a CRC failure
      {1, 2, "finish: recorded=2 "},
      {0, 255, "finish: recorded=255 "},
      {9, 255, "finish: recorded=9 "},
      {2, 5, "finish: recorded=5 "},
  };
  // Each case runs in its own EXPECT_EXIT child, so the code set by one case never reaches the
  // next or the test process.
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          RecordingFrontEnd frontEnd;
          SetExitCode(c.before);
          EndProgram(c.end);
        },
        ::testing::ExitedWithCode(c.end), c.finish)
        << c.before << " then " << c.end;
  }
}

// Each fatal report exits with its own code: out of memory 8, read error 2, write error 5, close
// error 2; the seek error also exits with 2 but leaves the last message empty.
TEST_F(ErrorStateDeathTest, FatalReportsLogAndEndWithTheirCodes) {
  EXPECT_EXIT(
      {
        RecordingFrontEnd frontEnd;
        ReportOutOfMemory();
      },
      ::testing::ExitedWithCode(8), "finish: recorded=8 probe=none last=Not enough memory");
  EXPECT_EXIT(
      {
        RecordingFrontEnd frontEnd;
        ReportReadError("in.kub");
      },
      ::testing::ExitedWithCode(2), "last=Read error in the file in.kub");
  EXPECT_EXIT(
      {
        RecordingFrontEnd frontEnd;
        ReportWriteError("out.bin");
      },
      ::testing::ExitedWithCode(5), "last=Write error in the file out.bin. Probably");
  EXPECT_EXIT(
      {
        RecordingFrontEnd frontEnd;
        ReportCloseError("out.bin");
      },
      ::testing::ExitedWithCode(2), "last=File close error;");
  // A failed seek ends the program without a message.
  EXPECT_EXIT(
      {
        RecordingFrontEnd frontEnd;
        ReportSeekError("out.bin");
      },
      ::testing::ExitedWithCode(2), "recorded=2 probe=none last=;");
}

}  // namespace
