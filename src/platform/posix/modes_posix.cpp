// Unix modes of files and folders (read for packing, applied after extraction) and symbolic
// links.
#include <sys/stat.h>

#include "platform/posix/files_posix.h"

using namespace posix_files;

bool SysGetUnixMode(const char* name, const WideChar* wideName, uint32_t* mode) {
  char path[kPathBytes];
  if (!SystemPath(name, wideName, path)) return false;
  struct stat info;
  if (stat(path, &info) != 0) return FailErrno(path, false);
  *mode = static_cast<uint32_t>(info.st_mode);
  return true;
}

bool SysSetUnixMode(const char* name, const WideChar* wideName, uint32_t mode) {
  char path[kPathBytes];
  if (!SystemPath(name, wideName, path)) return false;
  // The folder just made is known to be one, with known permissions.
  if (uint16_t* madeMode = MadeFolderMode(path)) {
    if (*madeMode == (mode & 0777)) return true;
    if (chmod(path, static_cast<mode_t>(mode & 0777)) != 0) return FailErrno(path, false);
    *madeMode = static_cast<uint16_t>(mode & 0777);
    return true;
  }
  struct stat info;
  // A link's target may lie anywhere; only what is itself a file or folder is changed.
  if (lstat(path, &info) != 0) return FailErrno(path, false);
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return Fail(kErrorAccessDenied, false);
  if (chmod(path, static_cast<mode_t>(mode & 0777)) != 0) return FailErrno(path, false);
  return true;
}

bool SysSetOpenUnixMode(FileHandle handle, uint32_t mode) {
  if (handle == kInvalidFileHandle) return Fail(kErrorInvalidHandle, false);
  if (!NeedsModeChange(handle, mode)) return true;
  if (fchmod(static_cast<int>(handle), static_cast<mode_t>(mode & 0777)) != 0) {
    ForgetMode(handle);
    return FailErrno(nullptr, false);
  }
  return true;
}

bool SysIsSymbolicLink(const char* name, const WideChar* wideName) {
  char path[kPathBytes];
  if (!SystemPath(name, wideName, path)) return false;
  struct stat info;
  return lstat(path, &info) == 0 && S_ISLNK(info.st_mode);
}
