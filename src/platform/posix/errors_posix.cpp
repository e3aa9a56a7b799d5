// The last error of the POSIX file backend, kept as the Win32 code the same failure gives on
// Windows.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/files_posix.h"

namespace posix_files {
namespace {

uint32_t lastError = kErrorSuccess;

// A missing name is told from a missing parent folder only when someone asks: most callers
// merely test whether a name exists and never look at the code. Until then the failing path
// is kept; calls that could make or remove its parent folder settle the code first.
bool missingPending = false;
char missingPath[kPathBytes];

bool ParentFolderMissing(const char* path) {
  char parent[kPathBytes];
  size_t length = strlen(path);
  if (length >= sizeof(parent)) return false;
  memcpy(parent, path, length + 1);
  while (length > 1 && parent[length - 1] == '/') parent[--length] = 0;
  char* slash = strrchr(parent, '/');
  if (slash == nullptr) return false;  // relative to the current folder, which exists
  if (slash == parent)
    slash[1] = 0;
  else
    *slash = 0;
  struct stat info;
  return stat(parent, &info) != 0 || !S_ISDIR(info.st_mode);
}

}  // namespace

uint32_t Win32Error(int error, const char* path) {
  switch (error) {
    case ENOENT:
      return path != nullptr && ParentFolderMissing(path) ? kErrorPathNotFound
                                                          : kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EEXIST:
      return kErrorAlreadyExists;
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return kErrorDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return kErrorAccessDenied;
    case ENOTEMPTY:
      return kErrorDirNotEmpty;
    case ENAMETOOLONG:
      return kErrorFilenameTooLong;
    case EBADF:
      return kErrorInvalidHandle;
    case EINVAL:
    case ESPIPE:
      return kErrorInvalidParameter;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case EXDEV:
      return kErrorNotSameDevice;
    default:
      return kErrorGenFailure;
  }
}

void SettleLastError() {
  if (!missingPending) return;
  missingPending = false;
  lastError = Win32Error(ENOENT, missingPath);
}

void RecordError(uint32_t error) {
  missingPending = false;
  lastError = error;
}

void RecordErrno(const char* path) {
  if (errno == ENOENT && path != nullptr && strchr(path, '/') != nullptr) {
    size_t length = strlen(path);
    if (length < sizeof(missingPath)) {
      memcpy(missingPath, path, length + 1);
      missingPending = true;
      return;
    }
  }
  RecordError(Win32Error(errno, path));
}

}  // namespace posix_files

uint32_t SysLastError() {
  posix_files::SettleLastError();
  return posix_files::lastError;
}

void SysSetLastError(uint32_t error) { posix_files::RecordError(error); }
