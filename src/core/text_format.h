// Formatting into fixed buffers, as the messages and the log need it.
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats like wvsprintfA into buffer (at most 1024 bytes written, as that call does) and
// returns the length. Supports %s, %c, %d, %u, %x, %X with flags '-' '0', a width, and %%.
int FormatText(char* buffer, const char* format, ...);
int FormatTextV(char* buffer, const char* format, va_list arguments);
// As FormatText, but never writes more than size bytes (terminator included).
int FormatTextN(char* buffer, size_t size, const char* format, ...);
int FormatTextNV(char* buffer, size_t size, const char* format, va_list arguments);
