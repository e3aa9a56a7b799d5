// Console services for the command-line tools: whether a standard stream is a terminal,
// writing text to one, reading a typed line (with or without echo), and turning an interrupt
// into a request the tools can act on. Defined by the platform backends; the Windows stub
// does not use them.
#pragma once

#include "core/types.h"

enum class ConsoleStream { Input = 0, Output = 1, Error = 2 };

bool SysConsoleIsTerminal(ConsoleStream stream);

// How the bytes of a text are meant: in the ANSI code page, or UTF-8 (as JSON is written).
enum class ConsoleText { Ansi, Utf8 };
// Writes text to the output or error stream. A Windows console gets it as UTF-16, since its
// own code page would show other characters; files and pipes get the bytes as they are (on
// Windows with "\r\n" line ends, as text-mode output has them).
// False when not all of it was written. A stream that is no terminal may keep the text a while
// (one system call per line would slow a run that logs a line per file): until its buffer
// fills, the other stream is written, a line is read, SysConsoleFlush or the process ends.
bool SysConsoleWrite(ConsoleStream stream, const char* text, ConsoleText form = ConsoleText::Ansi);
// Writes out whatever the streams keep; false when that failed. Before another program writes
// to the same streams.
bool SysConsoleFlush();

// The separator people on this system write between folder names: '\' on Windows, '/'
// elsewhere (inside the core names keep '\').
char SysShownSeparator();

// Reads one line typed at the controlling terminal into buffer (at most size - 1 bytes, the
// line end removed). With echo off the typed characters are not shown. False when there is
// no terminal, the input ended, or an interrupt came while waiting.
bool SysConsoleReadLine(char* buffer, uint32_t size, bool echo);

// From now on an interrupt (Ctrl-C, Ctrl-Break; on POSIX also SIGTERM and SIGHUP) no longer
// ends the process at once; it is counted, so the tool can end through its own clean-up path.
// The third one ends the process as before, for a run that does not react.
void SysConsoleCatchInterrupts();
uint32_t SysConsoleInterruptCount();
