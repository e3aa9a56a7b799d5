// kubx x and kubx t: extracting or testing an archive with the self-extractor's semantics.
#pragma once

// argv holds the arguments after the command letter. Returns the process exit code.
int ExtractCommand(int argc, char** argv, bool testOnly);
// The usage lines of both commands.
const char* ExtractUsage();
