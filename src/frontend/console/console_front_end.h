// The front end of the command-line tools: log lines go to the standard error stream, error
// lines marked so a person can tell them apart, names with this system's separator.
#pragma once

#include "core/front_end.h"

class ConsoleFrontEnd : public FrontEnd {
 public:
  // A test run decodes files without writing them, and says so for each one.
  void SetTestRun(bool testRun) { testRun_ = testRun; }

  bool FileStartNotice(const char* name, bool skip) override;
  void AppendLog(bool errorStyle, const char* text) override;
  void FinishAfterFatalError() override;

 protected:
  // Shows text in which names carry the core's '\' separators, each one as the separator
  // people on this system write.
  void ShowNames(const char* text);
  // prefix, then text with its separators as the system shows them, then a line end.
  void ShowLine(const char* prefix, const char* text);
  // Writes text to the standard error stream; tests replace it.
  virtual void Show(const char* text);

 private:
  bool testRun_ = false;
};
