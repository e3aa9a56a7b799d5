// The HTML text pane: the system's web browser control embedded over a dialog's text control,
// with plain text in the control itself when the browser cannot be used.
#pragma once

#include <windows.h>

struct HtmlPane;

// The two panes of the run (start dialog, agreement dialog).
HtmlPane& StartDialogPane();
HtmlPane& LicenseDialogPane();

// Shows text (HTML or plain) over textControl of its dialog; text stays the caller's.
void ShowHtmlText(HtmlPane& pane, HINSTANCE instance, HWND textControl, const char* text);
// Destroys the pane's window (the log takes over the text area); the pane can show again.
void DestroyHtmlPaneWindow(HtmlPane& pane);
// End of run: releases what the pane started (OLE).
void DestroyHtmlPane(HtmlPane& pane);
