// Names between the core and POSIX systems: the system form of a core name, the core form of
// a system path, and full paths worked out the way Windows works them out.
#include <unistd.h>

#include <cstring>

#include "platform/posix/files_posix.h"

using namespace posix_files;

namespace posix_files {

bool SystemPath(const char* name, const WideChar* wideName, char* out) {
  out[0] = 0;
  if (wideName != nullptr && wideName[0] != 0) {
    if (!SysWideToAnsi(wideName, out, static_cast<int>(kPathBytes))) out[0] = 0;
  } else if (name != nullptr) {
    size_t length = strlen(name);
    if (length >= kPathBytes) return Fail(kErrorFilenameTooLong, false);
    memcpy(out, name, length + 1);
  }
  if (out[0] == 0) return Fail(kErrorPathNotFound, false);
  for (char* p = out; *p != 0; ++p)
    if (*p == '\\') *p = '/';
  return true;
}

bool CoreName(const char* path, char* out, size_t size) {
  size_t length = strlen(path);
  if (length + 1 > size) return false;
  for (size_t i = 0; i <= length; ++i) out[i] = path[i] == '/' ? '\\' : path[i];
  return true;
}

}  // namespace posix_files

// The full path of a name, worked out lexically like GetFullPathName: relative names are
// taken from the current folder, "." and empty components vanish, ".." removes the component
// before it (never the root). The result is in '\' form ("\home\user\file"), keeps a trailing
// separator, and leads back to the same file through every call here.
uint32_t SysFullPathName(const char* name, char* out, uint32_t size) {
  if (name == nullptr || name[0] == 0) return Fail(kErrorPathNotFound, 0u);
  char whole[2 * kPathBytes];
  size_t used = 0;
  if (name[0] != '\\' && name[0] != '/') {
    if (getcwd(whole, kPathBytes) == nullptr) return FailErrno(nullptr, 0u);
    used = strlen(whole);
    whole[used++] = '/';
  }
  size_t nameLength = strlen(name);
  if (used + nameLength + 1 > sizeof(whole)) return Fail(kErrorFilenameTooLong, 0u);
  memcpy(whole + used, name, nameLength + 1);
  used += nameLength;
  bool trailing = whole[used - 1] == '/' || whole[used - 1] == '\\';

  char result[2 * kPathBytes];
  size_t length = 0;  // result holds "\a\b" without the trailing separator
  const char* p = whole;
  while (*p != 0) {
    while (*p == '/' || *p == '\\') ++p;
    const char* start = p;
    while (*p != 0 && *p != '/' && *p != '\\') ++p;
    size_t part = static_cast<size_t>(p - start);
    if (part == 0 || (part == 1 && start[0] == '.')) continue;
    if (part == 2 && start[0] == '.' && start[1] == '.') {
      while (length > 0 && result[length - 1] != '\\') --length;
      if (length > 0) --length;
      continue;
    }
    result[length++] = '\\';
    memcpy(result + length, start, part);
    length += part;
  }
  if (length == 0 || trailing) result[length++] = '\\';
  result[length] = 0;
  if (length + 1 > size) return Fail(kErrorFilenameTooLong, 0u);
  memcpy(out, result, length + 1);
  return static_cast<uint32_t>(length);
}
