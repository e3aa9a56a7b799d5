// The start dialog: its life cycle from the script's first passes through Install to the
// report of the run.
#pragma once

// Shows STARTDLG modally with no owner; returns when it has closed.
void ShowStartDialog();
// Extracts every file of the executable's archive into the current folder.
void RunExtraction(const char* modulePath);
