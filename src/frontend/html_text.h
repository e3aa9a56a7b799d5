// Conversions between the description texts and what a plain text view can show: plain
// texts become HTML, HTML becomes plain text when no browser can show it.
#pragma once

#include <cstddef>

// True when text holds "</" with a '>' within the next 18 characters.
bool LooksLikeHtml(const char* text);
// In place; buffer must hold six times the text's length plus 256 bytes.
void PlainTextToHtml(char* buffer);
// A new text the caller frees (MemFree); null only when memory ran out.
char* HtmlToPlainText(const char* text);
// What a plain text view shows for text: plain texts become HTML first, then the HTML
// becomes plain text. A new text the caller frees (MemFree); null when memory ran out.
char* HtmlFallbackText(const char* text);
