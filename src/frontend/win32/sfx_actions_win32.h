// The actions around the extraction on Windows: starting Presetup and Setup, Delete,
// shortcuts, the saved destination in the registry, the temporary folder.
#pragma once

#include <windows.h>

#include "core/types.h"
#include "frontend/sfx_state.h"

// dialog: the start dialog (hidden while a waited-for program runs) or null.
void RunProgram(char* command, bool presetup, const SfxState& state, HWND dialog);
void DeleteMatching(const char* mask);
void CreateShortcutFromFields(char* const fields[6]);
bool CreateShortcut(const char* target, const char* linkFile, const char* description,
                    const char* arguments, const char* iconFile);
bool GetSpecialFolderPath(int csidl, char* path);
void DeleteTempFolder(const SfxState& state);
void SaveDestinationPath(const SfxState& state, const char* destination);
bool LoadSavedPath(const char* valueName, char* path, uint32_t size);
void ProgramFilesFolder(char* out, uint32_t size);
