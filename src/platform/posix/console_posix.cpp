// Console services on POSIX systems: terminals through isatty and /dev/tty, text written as
// bytes (the "ANSI" code page is UTF-8), echo through termios, interrupts through SIGINT and
// SIGTERM.
#include "platform/console.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
volatile sig_atomic_t interruptCount = 0;

// Output to a file or pipe is gathered; a terminal gets every text at once.
struct StreamBuffer {
  enum class Mode : uint8_t { Unknown, Gathered, Direct } mode = Mode::Unknown;
  size_t used = 0;
  char data[8192];
};
StreamBuffer streamBuffers[3];  // by descriptor; 0 is never written

bool WriteAll(int fd, const char* text, size_t left) {
  while (left > 0) {
    ssize_t done = write(fd, text, left);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    text += done;
    left -= static_cast<size_t>(done);
  }
  return true;
}

bool FlushStream(int fd) {
  StreamBuffer& buffer = streamBuffers[fd];
  size_t used = buffer.used;
  buffer.used = 0;
  return WriteAll(fd, buffer.data, used);
}

void FlushAtExit() { SysConsoleFlush(); }
// Past this many unanswered interrupts the user insists: the process ends as usual.
constexpr int kInterruptsBeforeKill = 3;

void OnInterrupt(int signalNumber) {
  interruptCount = interruptCount + 1;
  if (interruptCount >= kInterruptsBeforeKill) {
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
  }
}
}  // namespace

bool SysConsoleIsTerminal(ConsoleStream stream) {
  return isatty(static_cast<int>(stream)) == 1;
}

bool SysConsoleWrite(ConsoleStream stream, const char* text, ConsoleText /*form*/) {
  const int fd = stream == ConsoleStream::Output ? 1 : 2;
  StreamBuffer& buffer = streamBuffers[fd];
  if (buffer.mode == StreamBuffer::Mode::Unknown) {
    buffer.mode = isatty(fd) == 1 ? StreamBuffer::Mode::Direct : StreamBuffer::Mode::Gathered;
    static bool exitFlushRegistered = false;
    if (buffer.mode == StreamBuffer::Mode::Gathered && !exitFlushRegistered)
      exitFlushRegistered = atexit(FlushAtExit) == 0;
  }
  // Both streams may lead to one file: what the other one keeps comes first.
  bool ok = FlushStream(fd == 1 ? 2 : 1);
  size_t length = strlen(text);
  if (buffer.mode == StreamBuffer::Mode::Direct) return WriteAll(fd, text, length) && ok;
  if (buffer.used + length > sizeof(buffer.data)) {
    ok = FlushStream(fd) && ok;
    if (length >= sizeof(buffer.data)) return WriteAll(fd, text, length) && ok;
  }
  memcpy(buffer.data + buffer.used, text, length);
  buffer.used += length;
  return ok;
}

bool SysConsoleFlush() {
  bool output = FlushStream(1);
  return FlushStream(2) && output;
}

char SysShownSeparator() { return '/'; }

bool SysConsoleReadLine(char* buffer, uint32_t size, bool echo) {
  SysConsoleFlush();  // the question must be out before the answer is awaited
  if (size == 0) return false;
  buffer[0] = 0;
  int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return false;
  termios saved;
  bool restore = false;
  if (!echo && tcgetattr(terminal, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    restore = tcsetattr(terminal, TCSAFLUSH, &quiet) == 0;
  }
  uint32_t length = 0;
  bool gotLine = false;
  for (;;) {
    char c;
    ssize_t got = read(terminal, &c, 1);
    if (got != 1) break;  // end of input, error, or an interrupt (no SA_RESTART)
    if (c == '\n') {
      gotLine = true;
      break;
    }
    if (length + 1 < size) buffer[length++] = c;
  }
  if (length > 0 && buffer[length - 1] == '\r') --length;
  buffer[length] = 0;
  if (restore) {
    tcsetattr(terminal, TCSAFLUSH, &saved);
    // The line end typed was not shown either.
    if (write(terminal, "\n", 1) < 0) {
    }
  }
  close(terminal);
  return gotLine;
}

void SysConsoleCatchInterrupts() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a prompt waiting for input gives up
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

uint32_t SysConsoleInterruptCount() { return static_cast<uint32_t>(interruptCount); }
