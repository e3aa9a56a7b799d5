// What the script's commands mean on a Unix-like system, which has no drive letters, registry,
// shell links or special folders: home and variable references, stand-ins for the Windows
// folders, programs that cannot run here, commands as argument vectors, menu entries.
#pragma once

#include <cstddef>

#include "core/types.h"

// The value of an environment variable, or null when it is not set.
using VariableLookup = const char* (*)(const char* name, void* context);

// Where a Windows folder named by an environment variable (ProgramFiles, APPDATA, TEMP, ...,
// any case) is taken here, into out (size bytes). forRoot: the program folder is /opt rather
// than the user's data folder. False for names with no stand-in or when out is too small.
bool WindowsFolderStandIn(const char* name, bool forRoot, VariableLookup lookup, void* context,
                          char* out, size_t size);

// Expands %NAME% as the script's values expect: a set variable first, else the stand-in of a
// Windows folder (*standInUsed is then set), else the reference stays as written. Returns the
// bytes stored with the terminator, or 0 when the result did not fit (out then holds it cut).
uint32_t ExpandPercentReferences(const char* text, char* out, uint32_t size, bool forRoot,
                                 VariableLookup lookup, void* context, bool* standInUsed);

// Expands a destination the way people write one here: a leading "~" (alone or before a
// separator) is $HOME, "$NAME" and "${NAME}" are variables; unset ones stay as written.
// False when the result does not fit.
bool ExpandHomeAndVariables(const char* text, char* out, size_t size, VariableLookup lookup,
                            void* context);

// True for a file that only Windows can start (.exe, .bat, .inf, .msi, ...).
bool IsWindowsOnlyProgram(const char* file);

// Splits a command into words without a shell: blanks part words, "..." and '...' group
// (inside "..." a backslash escapes '"' and '\'), a backslash outside quotes takes the next
// character literally. Nothing is expanded. The words go into buffer (size bytes) and their
// starts into words; returns how many, or -1 for an unclosed quote or when they do not fit.
int SplitCommandWords(const char* command, char* buffer, size_t size, const char** words,
                      int maxWords);

struct DesktopEntry {
  const char* name;         // shown in menus
  const char* const* exec;  // program (full path) and arguments
  int execCount;
  const char* comment;      // null or empty: none
  const char* icon;         // null or empty: none
  const char* workFolder;   // null or empty: none
};
// The text of a .desktop file for entry. False when it does not fit or a field holds a line
// break or another control character (archive text must not add lines of its own).
bool FormatDesktopEntry(const DesktopEntry& entry, char* out, size_t size);
