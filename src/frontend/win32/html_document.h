// The page the browser pane loads: the description text wrapped in a document and, where the
// system reads it, converted to UTF-8 behind a byte-order mark.
#pragma once

#include <windows.h>

// True unless the system is of the Windows 95 family with a build below 1998.
bool UseUtf8Documents();
// A movable, zero-filled global block holding the zero-terminated document for text, ready
// for CreateStreamOnHGlobal; null when memory ran out.
HGLOBAL BuildHtmlDocument(const char* text, bool utf8);
