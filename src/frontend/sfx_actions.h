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

// True when a relative name stays inside the folder it is taken in: not empty, no drive
// letter or ':' at all, no leading separator, and no component made only of dots and spaces
// (Windows drops trailing dots and spaces, so "..." or ". ." act like "." or "..").
bool StaysInsideFolder(const char* name);
// True when mask may be handed to the Delete command: it stays inside the destination.
bool IsSafeDeleteMask(const char* mask);

// ---- Shortcuts ----

// Answers whether a file or folder of that name exists (PathExists on the system).
using PathExistsCallback = bool (*)(const char* path, void* context);

// The shell folder (CSIDL number) of a shortcut kind field: 'P' programs (2), 'S' Start
// menu (11), 'T' startup (7), anything else the desktop (16).
int ShortcutFolderId(const char* kindField);

struct ShortcutTarget {
  char target[kNameBufferSize];     // the program or document the link points to
  char arguments[kNameBufferSize];  // empty when none
};
// Splits the target field into the target and its arguments: a quoted target ends at its
// closing quote; otherwise, unless the whole field names an existing file, the longest
// prefix ending before a space or '/' that exists is the target.
void ResolveShortcutTarget(const char* targetField, ShortcutTarget* out,
                           PathExistsCallback pathExists, void* context);

// The link's file name: the name part of nameField, or of targetField as written when
// nameField is empty, with ".lnk" appended unless it already ends so; double quotes are
// dropped since no file name can hold one. False when it does not fit kNameBufferSize.
bool ShortcutLinkName(const char* nameField, const char* targetField, char* out);

struct ShortcutPlan {
  ShortcutTarget target;            // target not yet a full path
  char linkFolder[kNameBufferSize];  // with a trailing '\'; the folder to refresh afterwards
  char linkFile[kNameBufferSize];
  const char* description;  // the fields, null when empty
  const char* iconFile;
};
// Everything the shell needs to create the shortcut of fields (kind, target, folder,
// description, name, icon) below specialFolder. False when nothing may be created: a
// sub-folder field that would leave the special folder, or names too long.
bool PlanShortcut(char* const fields[6], const char* specialFolder, ShortcutPlan* plan,
                  PathExistsCallback pathExists, void* context);
