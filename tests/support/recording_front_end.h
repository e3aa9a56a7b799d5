// A scripted front end for tests of the failure paths: it keeps the log, answers the
// write-retry question from a script, and on the fatal path prints one line that a death test
// can match: the recorded exit code, whether a probe file still exists, and the last log line.
// Installing one starts a fresh run: the exit code goes back to 0.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/error_state.h"
#include "core/front_end.h"
#include "platform/file_system.h"

class RecordingFrontEnd : public FrontEnd {
 public:
  RecordingFrontEnd() {
    InstallFrontEnd(this);
    TheErrorState().Reset();
  }
  ~RecordingFrontEnd() override { InstallFrontEnd(nullptr); }

  void AppendLog(bool, const char* text) override { log.push_back(text); }

  bool AskRetryWrite(const char* message) override {
    ++retryQuestions;
    lastRetryMessage = message;
    if (onRetryQuestion) onRetryQuestion();
    bool retry = retryAnswers > 0;
    if (retry) --retryAnswers;
    return retry;
  }

  void FinishAfterFatalError() override {
    fprintf(stderr, "finish: recorded=%d probe=%s last=%s; questions=%d\n", CurrentExitCode(),
            probe.empty() ? "none"
                          : PathExists(probe.c_str(), nullptr) ? "present" : "gone",
            log.empty() ? "" : log.back().c_str(), retryQuestions);
    fflush(stderr);
  }

  std::vector<std::string> log;
  int retryAnswers = 0;  // how many write-retry questions are answered with Retry
  int retryQuestions = 0;
  std::string lastRetryMessage;
  std::function<void()> onRetryQuestion;
  std::string probe;  // a file whose existence the fatal path reports
};
