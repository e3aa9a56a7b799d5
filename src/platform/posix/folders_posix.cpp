// Folders, attributes, deleting and moving names, and the current and temporary folders on
// POSIX systems, with the Win32 rules the core expects.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/files_posix.h"

using namespace posix_files;

namespace posix_files {

// Attribute bits: folder from the file type, read-only from the owner write bit (files only:
// a folder's read-only bit does not stop writing into it on Windows, its write bits do here),
// archive for regular files. Hidden and system have no counterpart.
uint32_t AttributesOf(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return kAttrFolder;
  if (!S_ISREG(info.st_mode)) return kAttrNormal;
  uint32_t attributes = kAttrArchive;
  if ((info.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  return attributes;
}

int SetAttributesOf(const char* path, uint32_t attributes) {
  struct stat info;
  if (lstat(path, &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) return 0;
  mode_t mode = info.st_mode & 07777;
  if ((attributes & kAttrReadOnly) != 0)
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    mode |= S_IWUSR;
  if (mode != (info.st_mode & 07777) && chmod(path, mode) != 0) return errno;
  return 0;
}

}  // namespace posix_files

bool SysCreateFolder(const char* name, const WideChar* wideName) {
  char path[kPathBytes];
  if (!SystemPath(name, wideName, path)) return false;
  SettleLastError();
  SettleCreationOf(path);
  if (mkdir(path, 0777) != 0) return FailErrno(path, false);
  NoteMadeFolder(path);
  return true;
}

uint32_t SysGetAttributes(const char* name, const WideChar* wideName) {
  char path[kPathBytes];
  if (!SystemPath(name, wideName, path)) return kInvalidAttributes;
  struct stat info;
  if (stat(path, &info) != 0) return FailErrno(path, kInvalidAttributes);
  return AttributesOf(info);
}

// Only the read-only bit has an effect: setting it clears every write bit, clearing it gives
// the owner write access back. Folders keep their permissions (see AttributesOf), and so does
// whatever a symbolic link leads to: the link itself is what the name names here.
bool SysSetAttributes(const char* name, const WideChar* wideName, uint32_t attributes) {
  char path[kPathBytes];
  if (!SystemPath(name, wideName, path)) return false;
  // A folder keeps its permissions whatever the attributes say.
  if (MadeFolderMode(path) != nullptr) return true;
  if (SetAttributesOf(path, attributes) != 0) return FailErrno(path, false);
  return true;
}

bool SysDeleteFile(const char* name, const WideChar* wideName) {
  ForgetFolders();
  SettleCreations();
  char path[kPathBytes];
  if (!SystemPath(name, wideName, path)) return false;
  SettleLastError();
  struct stat info;
  if (lstat(path, &info) != 0) return FailErrno(path, false);
  // DeleteFile refuses folders and read-only files.
  if (S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0))
    return Fail(kErrorAccessDenied, false);
  if (unlink(path) != 0) return FailErrno(path, false);
  return true;
}

bool SysRemoveFolder(const char* name) {
  ForgetFolders();
  SettleCreations();
  char path[kPathBytes];
  if (!SystemPath(name, nullptr, path)) return false;
  SettleLastError();
  if (rmdir(path) != 0) {
    if (errno == EEXIST) return Fail(kErrorDirNotEmpty, false);
    return FailErrno(path, false);
  }
  return true;
}

bool SysMoveFile(const char* from, const char* to) {
  ForgetFolders();
  SettleCreations();
  char fromPath[kPathBytes], toPath[kPathBytes];
  if (!SystemPath(from, nullptr, fromPath) || !SystemPath(to, nullptr, toPath)) return false;
  SettleLastError();
  // MoveFile never replaces an existing target; rename() would.
  struct stat info;
  if (lstat(toPath, &info) == 0) return Fail(kErrorAlreadyExists, false);
  if (rename(fromPath, toPath) != 0) return FailErrno(fromPath, false);
  return true;
}

bool SysGetCurrentFolder(char* out, uint32_t size) {
  char path[kPathBytes];
  if (getcwd(path, sizeof(path)) == nullptr) return FailErrno(nullptr, false);
  if (!CoreName(path, out, size)) return Fail(kErrorFilenameTooLong, false);
  return true;
}

bool SysSetCurrentFolder(const char* name) {
  ForgetFolders();
  char path[kPathBytes];
  if (!SystemPath(name, nullptr, path)) return false;
  SettleLastError();
  if (chdir(path) != 0) return FailErrno(path, false);
  return true;
}

bool SysGetTempFolder(char* out, uint32_t size) {
  const char* folder = getenv("TMPDIR");
  if (folder == nullptr || folder[0] == 0) folder = "/tmp";
  char path[kPathBytes];
  size_t length = strlen(folder);
  if (length + 2 > sizeof(path)) return Fail(kErrorFilenameTooLong, false);
  memcpy(path, folder, length + 1);
  if (path[length - 1] != '/') {
    path[length++] = '/';
    path[length] = 0;
  }
  if (!CoreName(path, out, size)) return Fail(kErrorFilenameTooLong, false);
  return true;
}
