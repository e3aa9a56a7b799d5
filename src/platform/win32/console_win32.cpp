// Console services on Windows: terminals are console handles, text goes to them as UTF-16,
// lines come from CONIN$ with the echo mode switched as asked, interrupts through a console
// control handler.
#include <windows.h>

#include "platform/console.h"
#include "platform/platform.h"

namespace {
// Counts Ctrl+C and Ctrl+Break events; the control handler, which Windows runs on its own thread,
// writes it, and SysConsoleReadLine and SysConsoleInterruptCount read it.
volatile LONG interruptCount = 0;
// Past this many unanswered interrupts the user insists: the default handler ends the process.
constexpr LONG kInterruptsBeforeKill = 3;

HANDLE StandardHandle(ConsoleStream stream) {
  return GetStdHandle(stream == ConsoleStream::Input    ? STD_INPUT_HANDLE
                      : stream == ConsoleStream::Output ? STD_OUTPUT_HANDLE
                                                        : STD_ERROR_HANDLE);
}

// GetFileType alone also reports character devices such as NUL; GetConsoleMode succeeds only on a
// real console handle.
bool IsConsole(HANDLE handle) {
  DWORD mode;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
         GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode) != 0;
}

// Text in UTF-16 through WriteConsoleW; a long text takes a buffer from the heap.
bool WriteToConsole(HANDLE handle, const char* text, int length, UINT codePage) {
  wchar_t onStack[1024];
  // The first call only measures; length excludes the terminator, so units counts the characters
  // alone and no terminator is written.
  int units = MultiByteToWideChar(codePage, 0, text, length, nullptr, 0);
  if (units <= 0) return false;
  wchar_t* wide = units <= 1024 ? onStack
                                : static_cast<wchar_t*>(SysHeapAlloc(units * sizeof(wchar_t)));
  if (wide == nullptr) return false;
  bool written = MultiByteToWideChar(codePage, 0, text, length, wide, units) == units;
  // WriteConsoleW may write fewer units than asked; the loop resumes at done, and a call that
  // writes nothing ends it as a failure instead of looping for ever.
  for (int done = 0; written && done < units;) {
    DWORD count = 0;
    written = WriteConsoleW(handle, wide + done, static_cast<DWORD>(units - done), &count,
                            nullptr) != 0 && count != 0;
    done += static_cast<int>(count);
  }
  if (wide != onStack) SysHeapFree(wide);
  return written;
}

bool WriteBytes(HANDLE handle, const char* bytes, DWORD count) {
  for (DWORD done = 0; done < count;) {
    DWORD written = 0;
    if (WriteFile(handle, bytes + done, count - done, &written, nullptr) == 0 || written == 0)
      return false;
    done += written;
  }
  return true;
}

BOOL WINAPI OnControl(DWORD type) {
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT)
    return InterlockedIncrement(&interruptCount) < kInterruptsBeforeKill ? TRUE : FALSE;
  // Close, logoff and shutdown events are left to the next handler.
  return FALSE;
}
}  // namespace

bool SysConsoleIsTerminal(ConsoleStream stream) { return IsConsole(StandardHandle(stream)); }

bool SysConsoleWrite(ConsoleStream stream, const char* text, ConsoleText form) {
  HANDLE handle = StandardHandle(stream);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
  int length = lstrlenA(text);
  if (length == 0) return true;
  if (IsConsole(handle))
    return WriteToConsole(handle, text, length, form == ConsoleText::Utf8 ? CP_UTF8 : CP_ACP);
  // Line ends as the C runtime writes them in text mode, which is what this output was before.
  while (*text != 0) {
    const char* end = text;
    while (*end != 0 && *end != '\n') ++end;
    // A file or pipe gets the bytes unconverted; "a\nb" goes out as "a", "\r\n", "b", and a text
    // without a final newline gets no line end added.
    if (!WriteBytes(handle, text, static_cast<DWORD>(end - text))) return false;
    if (*end == 0) break;
    if (!WriteBytes(handle, "\r\n", 2)) return false;
    text = end + 1;
  }
  return true;
}

char SysShownSeparator() { return '\\'; }

// Every text is written at once.
bool SysConsoleFlush() { return true; }

bool SysConsoleReadLine(char* buffer, uint32_t size, bool echo) {
  if (size == 0) return false;
  buffer[0] = 0;
  // CONIN$ is the console itself, so a line is read from the keyboard even when standard input is
  // redirected.
  HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
  if (input == INVALID_HANDLE_VALUE) return false;
  DWORD saved;
  if (GetConsoleMode(input, &saved) == 0) {
    CloseHandle(input);
    return false;
  }
  DWORD mode = saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
  if (echo)
    mode |= ENABLE_ECHO_INPUT;
  else
    mode &= ~static_cast<DWORD>(ENABLE_ECHO_INPUT);
  SetConsoleMode(input, mode);
  uint32_t length = 0;
  bool gotLine = false;
  // Comparing with this snapshot lets an interrupt during the read end it without resetting the
  // shared counter.
  LONG interruptsBefore = interruptCount;
  for (;;) {
    char c;
    DWORD got = 0;
    if (ReadConsoleA(input, &c, 1, &got, nullptr) == 0 || got != 1) break;
    if (interruptCount != interruptsBefore) break;
    if (c == '\n') {
      gotLine = true;
      break;
    }
    // Characters beyond size - 1 are dropped but still read, so the rest of the typed line is
    // consumed up to its newline.
    if (length + 1 < size) buffer[length++] = c;
  }
  // Line input ends each line with "\r\n"; the newline stops the loop and the carriage return is
  // removed here.
  if (length > 0 && buffer[length - 1] == '\r') --length;
  buffer[length] = 0;
  SetConsoleMode(input, saved);
  CloseHandle(input);
  // With echo off the Enter key is not shown either, so a line end is written to the console to
  // move past the prompt.
  if (!echo) {
    HANDLE output = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (output != INVALID_HANDLE_VALUE) {
      DWORD written;
      WriteFile(output, "\r\n", 2, &written, nullptr);
      CloseHandle(output);
    }
  }
  // False after an error, the end of input or an interrupt; buffer still holds whatever was read.
  return gotLine;
}

void SysConsoleCatchInterrupts() { SetConsoleCtrlHandler(OnControl, TRUE); }

uint32_t SysConsoleInterruptCount() { return static_cast<uint32_t>(interruptCount); }
