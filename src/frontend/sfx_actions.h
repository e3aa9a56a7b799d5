// The portable parts of the actions around the extraction: how a Setup command is split into
// program and parameters, how a shortcut's target and link name are found, the registry value
// name of a saved destination, and which destinations a wildcard Delete must not touch.
#pragma once

#include "core/types.h"

struct ProgramCommand {
  char file[kNameBufferSize];        // the program or document to start
  char parameters[kNameBufferSize];  // empty when none
  bool installVerb;                  // an ".inf" file: started with the verb "Install"
  bool isExe;                        // ".exe": no extra wait after it was started
};
// Splits command (already holding the command tail) as RunProgram does; false when the
// command is too long to run.
bool SplitProgramCommand(const char* command, ProgramCommand* out);

// The value name under which a destination is saved for scriptPath (':' '\' '/' -> '%').
void RegistryValueName(const char* scriptPath, char* out);

// True when destination is a drive or share root, where a wildcard Delete stops at folders.
bool IsRootDestination(const char* destination);
