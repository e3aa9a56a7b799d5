// What happens before an output is created over an existing name: the replace question and
// the clash with another file's 8.3 short name.
#pragma once

#include "core/types.h"

class OutputFile;

// Creates output under name (a 1024-byte buffer the rename answer rewrites; wideName may be
// emptied then) after asking the front end about an existing file. Without an output object
// it deletes the existing file instead. declined is set when the user chose to skip.
// Cancel in the question ends the program with exit code 255.
bool CreateWithReplaceDecision(OutputFile* output, char* name, WideChar* wideName,
                               bool& declined, int64_t unpackedSize, uint32_t dosTime);

// When name reaches an existing file only through that file's short (8.3) name, gives that
// file another short name so name becomes free. True when something was changed.
bool ResolveShortNameClash(const char* name, const WideChar* wideName);
