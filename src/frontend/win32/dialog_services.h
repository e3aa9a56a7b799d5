// Services every dialog of the stub uses: translation and right-to-left layout, pickers,
// number formatting, control libraries loaded only from the system folder.
#pragma once

#include <windows.h>

#include "core/types.h"

// Loads a system library by bare name from the system folder only, never from the current
// or the application's folder.
HMODULE LoadSystemLibrary(const char* name);

// Called first by every dialog procedure with the dialog's resource name.
void DialogHook(HWND dialog, UINT message, const char* dialogName);
// Translates the dialog's title and texts and applies the table's scale.
void LocalizeDialog(HWND dialog, const char* dialogName);
// Right to left when the executable has an "RTL" dialog or the table says so.
void DecideTextDirection(HINSTANCE instance);

// value in the user's digit grouping into out (20 bytes).
void FormatNumber(uint32_t value, char* out);
void EnablePathAutoComplete(HWND control);
// path (1024 bytes) gets the chosen folder; false when none was chosen.
bool BrowseForFolder(HWND owner, const char* title, char* path);
// file (1024 bytes) holds the initial name and gets the chosen file; pattern may be null.
bool BrowseForFile(HWND owner, const char* title, char* file, const char* pattern);

void LoadControlLibraries();
void ReleaseControlLibraries();

// The picture for a static control of width x height dialog units: the bitmap itself, or a
// shrunken copy when it is larger than the area on this screen (the caller deletes a copy
// that differs from bitmap).
HBITMAP FitBitmap(HWND dialog, HBITMAP bitmap, int width, int height);
