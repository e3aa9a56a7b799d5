// The self-extractor's process-wide record: what the command line, the script and the user
// decided, shared by the start dialog, the script passes, the prompts and the actions. The
// run state every layer shares (cancelState, errorCount) stays in the core's FrontEnd.
#pragma once

#include "core/front_end.h"
#include "core/types.h"

// The points of the run at which the script is read again, in the order they run.
enum class ScriptPass {
  Early,             // right after the comment is read
  Display,           // next, while the start dialog is initialised
  License,           // while the agreement dialog is initialised
  AfterLicense,      // after the agreement was accepted
  BeforeExtraction,  // after Install, once the destination is the current folder
  CleanDestination,  // right after BeforeExtraction
  AfterExtraction,   // after the extraction returned
  AfterDialog,       // after the start dialog has closed
};

struct SfxState {
  char modulePath[kNameBufferSize] = {};
  // The command line from its first " /" on; handed on to Presetup and Setup.
  char commandTail[kNameBufferSize] = {};
  int silentLevel = 0;  // 0 interactive, 1 hidden, 2 progress only, others start by themselves
  bool silentFromCommandLine = false;
  bool tempMode = false;
  bool tempQuestionDeclined = false;
  bool savePath = false;
  char scriptPath[kNameBufferSize] = {};
  char* comment = nullptr;  // zero-terminated, owned (MemFree)
  int commentLength = 0;
  char* text = nullptr;         // HTML collected from Text commands, owned (MemFree)
  char* licenseText = nullptr;  // text of the License command, owned (MemFree)
  bool logStarted = false;
  bool extracting = false;
  bool finished = false;
  bool fatalEnded = false;
  bool overwriteAll = false;
  bool skipAll = false;
  char password[kPasswordBufferSize] = {};  // wiped before exit
};
