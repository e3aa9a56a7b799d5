// The front end of the command-line tools: log lines go to the standard error stream, error
// lines marked so a person can tell them apart.
#pragma once

#include "core/front_end.h"

class ConsoleFrontEnd : public FrontEnd {
 public:
  void AppendLog(bool errorStyle, const char* text) override;
  void FinishAfterFatalError() override;
};
