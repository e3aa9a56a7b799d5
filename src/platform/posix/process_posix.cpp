// Process services on POSIX systems: exit, tick count, sleep, the program's own path, the
// command line and the environment.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/platform.h"

void SysExitProcess(int code) {
  // Like ExitProcess: no static destructors run, but buffered console output is not lost.
  SysConsoleFlush();
  fflush(nullptr);
  _exit(code);
}

uint32_t SysTickCount() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t milliseconds = static_cast<uint64_t>(now.tv_sec) * 1000u +
                          static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(milliseconds);
}

void SysSleep(uint32_t milliseconds) {
  timespec wait;
  wait.tv_sec = static_cast<time_t>(milliseconds / 1000);
  wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

// Names inside the core are Windows-style, so the path comes back with '\' separators; the
// file-system calls turn them back into '/'.
bool SysModulePath(char* out, uint32_t size) {
  if (size == 0) return false;
  ssize_t length = readlink("/proc/self/exe", out, size);
  if (length <= 0 || static_cast<uint32_t>(length) >= size) {
    out[0] = 0;
    return false;
  }
  out[length] = 0;
  for (char* p = out; *p != 0; p++)
    if (*p == '/') *p = '\\';
  return true;
}

namespace {

// Appends one argument to line the way a Windows command line quotes it: arguments with
// spaces, tabs or quotes (or empty ones) go in double quotes, quotes inside are escaped.
void AppendArgument(char*& line, size_t& length, size_t& capacity, const char* argument) {
  size_t needed = length + 3 + 2 * strlen(argument) + 1;
  if (needed > capacity) {
    size_t grown = needed * 2;
    char* larger = static_cast<char*>(realloc(line, grown));
    if (larger == nullptr) return;
    line = larger;
    capacity = grown;
  }
  if (length > 0) line[length++] = ' ';
  bool quote = *argument == 0 || strpbrk(argument, " \t\"") != nullptr;
  if (quote) line[length++] = '"';
  for (const char* p = argument; *p != 0; p++) {
    if (*p == '"') line[length++] = '\\';
    line[length++] = *p;
  }
  if (quote) line[length++] = '"';
  line[length] = 0;
}

}  // namespace

// Rebuilt once from the arguments the process was started with (/proc/self/cmdline).
const char* SysCommandLine() {
  static char* line = nullptr;
  if (line != nullptr) return line;
  size_t length = 0, capacity = 64;
  line = static_cast<char*>(malloc(capacity));
  if (line == nullptr) return "";
  line[0] = 0;
  int file = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (file < 0) return line;
  char* raw = nullptr;
  size_t rawLength = 0, rawCapacity = 0;
  for (;;) {
    if (rawLength + 4096 > rawCapacity) {
      rawCapacity = rawLength + 8192;
      char* larger = static_cast<char*>(realloc(raw, rawCapacity + 1));
      if (larger == nullptr) break;
      raw = larger;
    }
    ssize_t got = read(file, raw + rawLength, 4096);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    rawLength += static_cast<size_t>(got);
  }
  close(file);
  if (raw == nullptr) return line;
  raw[rawLength] = 0;
  for (size_t start = 0; start < rawLength;) {
    AppendArgument(line, length, capacity, raw + start);
    start += strlen(raw + start) + 1;
  }
  free(raw);
  return line;
}

bool SysSetEnvironment(const char* name, const char* value) {
  if (value == nullptr) return unsetenv(name) == 0;
  return setenv(name, value, 1) == 0;
}

// %NAME% is replaced by the variable's value; an unknown name or a lone '%' stays as written.
uint32_t SysExpandEnvironment(const char* text, char* out, uint32_t size) {
  if (size == 0) return 0;
  size_t length = 0;
  bool fits = true;
  auto put = [&](const char* part, size_t count) {
    for (size_t i = 0; i < count; i++) {
      if (length + 1 < size)
        out[length++] = part[i];
      else
        fits = false;
    }
  };
  for (const char* p = text; *p != 0;) {
    const char* end = *p == '%' ? strchr(p + 1, '%') : nullptr;
    if (end == nullptr || end == p + 1) {
      // Not a reference: copy up to (and with) the next '%'.
      const char* next = strchr(p + 1, '%');
      size_t count = next == nullptr ? strlen(p) : static_cast<size_t>(next - p);
      if (end == p + 1) count = 2;  // "%%" stays
      put(p, count);
      p += count;
      continue;
    }
    char name[kNameBufferSize];
    size_t nameLength = static_cast<size_t>(end - p - 1);
    const char* value = nullptr;
    if (nameLength < sizeof(name)) {
      memcpy(name, p + 1, nameLength);
      name[nameLength] = 0;
      value = getenv(name);
    }
    if (value != nullptr) {
      put(value, strlen(value));
      p = end + 1;
    } else {
      // Unknown: keep the first '%' and the name, and look again from the closing '%'.
      put(p, static_cast<size_t>(end - p));
      p = end;
    }
  }
  out[length] = 0;
  return fits ? static_cast<uint32_t>(length + 1) : 0;
}

// Treated as a current NT-family system, so wide names are used wherever they are given.
int SysNtMajorVersion() { return 10; }
