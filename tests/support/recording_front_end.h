// A scripted front end for tests: it keeps the log with each line's style, answers the password
// and write-retry questions from a script, and on the fatal path prints one line that a death
// test can match: the recorded exit code, whether a probe file still exists, and the last log
// line. Making one installs it and starts a fresh run: the exit code goes back to 0.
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

  void AppendLog(bool errorStyle, const char* text) override {
    log.push_back(text);
    logIsError.push_back(errorStyle);
  }
  void ClearLog() {
    log.clear();
    logIsError.clear();
  }
  // Whether text was logged, in any style.
  bool Logged(const std::string& text) const {
    for (const std::string& line : log)
      if (line == text) return true;
    return false;
  }
  // Whether text was logged in the given style.
  bool Logged(const std::string& text, bool errorStyle) const {
    for (size_t i = 0; i < log.size(); i++)
      if (log[i] == text && logIsError[i] == errorStyle) return true;
    return false;
  }

  bool AskPassword(PasswordKind kind, const char*, char* buffer) override {
    ++passwordRequests;
    lastPasswordKind = kind;
    if (password.empty()) {
      if (emptyPasswordCancels) cancelState = CancelRequested;
      return false;
    }
    std::snprintf(buffer, kPasswordBufferSize, "%s", password.c_str());
    return true;
  }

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
  std::vector<bool> logIsError;  // per line of log: shown in the error style
  std::string password;  // the answer to every password question; empty declines
  bool emptyPasswordCancels = false;  // declining cancels the run (else: an empty entry confirmed)
  int passwordRequests = 0;
  PasswordKind lastPasswordKind = PasswordKind::File;
  int retryAnswers = 0;  // how many write-retry questions are answered with Retry
  int retryQuestions = 0;
  std::string lastRetryMessage;
  std::function<void()> onRetryQuestion;
  std::string probe;  // a file whose existence the fatal path reports
};
