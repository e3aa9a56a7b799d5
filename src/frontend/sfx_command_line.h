// The self-extractor's command line: the silent switch and the tail handed on to the programs
// it starts.
#pragma once

#include "frontend/sfx_state.h"

// Reads the whole command line (program name first, as typed) into state's commandTail,
// silentLevel and silentFromCommandLine.
void ParseSfxCommandLine(const char* commandLine, SfxState& state);
