// Files, folders, attributes, wildcard search, file times and the last error on POSIX
// systems, with Win32 meaning: the core sees Win32 error codes, attribute bits and file times.
//
// Names arrive Windows-style: '\' separators, 8-bit names in UTF-8 (this backend's "ANSI"
// code page). A non-empty UTF-16 name, when given, is preferred over the 8-bit one (the two
// name the same file; the UTF-16 one is what the caller trusts most) and is converted to
// UTF-8. Every '\' becomes '/' in a private copy at the system-call boundary; the caller's
// name is never changed. Names this backend hands back (full paths, current and temporary
// folders) use '\' separators, so they can be fed back into any call here.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

// More Win32 error codes than the core tests for, so that failures still read sensibly.
constexpr uint32_t kErrorTooManyOpenFiles = 4;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorNotSameDevice = 17;
constexpr uint32_t kErrorGenFailure = 31;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorNegativeSeek = 131;
constexpr uint32_t kErrorDirNotEmpty = 145;
constexpr uint32_t kErrorFilenameTooLong = 206;

// A UTF-16 name of 1023 units needs at most three bytes per unit in UTF-8.
constexpr size_t kPathBytes = 4 * kNameBufferSize;

constexpr int64_t kUnixEpochFileTime = 116444736000000000LL;  // 1970-01-01 in file time
constexpr int64_t kFileTicksPerSecond = 10000000;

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

// errno as the Win32 code the same failure gives on Windows. path, when given, tells a missing
// file (ERROR_FILE_NOT_FOUND) from a missing parent folder (ERROR_PATH_NOT_FOUND).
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

template <typename T>
T Fail(uint32_t error, T result) {
  missingPending = false;
  lastError = error;
  return result;
}

template <typename T>
T FailErrno(const char* path, T result) {
  if (errno == ENOENT && path != nullptr && strchr(path, '/') != nullptr) {
    size_t length = strlen(path);
    if (length < sizeof(missingPath)) {
      memcpy(missingPath, path, length + 1);
      missingPending = true;
      return result;
    }
  }
  return Fail(Win32Error(errno, path), result);
}

// What this backend knows of the regular files it opened, so that their type and position
// cost no system call: a regular file's offset moves only through the calls here (no handle
// is opened for appending, and every one is closed through SysClose, which forgets it).
struct KnownFile {
  bool regular;
  bool positionKnown;
  int64_t position;
};
constexpr int kKnownFiles = 1024;
KnownFile knownFiles[kKnownFiles];

KnownFile* KnownRegularFile(FileHandle handle) {
  if (handle < 0 || handle >= kKnownFiles || !knownFiles[handle].regular) return nullptr;
  return &knownFiles[handle];
}

void RememberFile(int fd, bool regular) {
  if (fd < 0 || fd >= kKnownFiles) return;
  knownFiles[fd].regular = regular;
  knownFiles[fd].positionKnown = regular;  // a fresh descriptor starts at 0
  knownFiles[fd].position = 0;
}

void ForgetPosition(FileHandle handle) {
  if (KnownFile* known = KnownRegularFile(handle)) known->positionKnown = false;
}

// The system form of a name: the UTF-16 name (as UTF-8) when non-empty, else the 8-bit one,
// with '/' for every '\'. False (ERROR_PATH_NOT_FOUND, as Windows gives for "") when empty.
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

// Copies a system path to out with '\' separators; false when it does not fit.
bool CoreName(const char* path, char* out, size_t size) {
  size_t length = strlen(path);
  if (length + 1 > size) return false;
  for (size_t i = 0; i <= length; ++i) out[i] = path[i] == '/' ? '\\' : path[i];
  return true;
}

// Windows refuses to write to, replace or delete a file with the read-only attribute, even for
// an administrator; the owner write bit plays that attribute here (root would bypass it).
bool IsReadOnlyFile(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0;
}

uint64_t ToFileTime(const timespec& time) {
  return static_cast<uint64_t>(kUnixEpochFileTime +
                               static_cast<int64_t>(time.tv_sec) * kFileTicksPerSecond +
                               time.tv_nsec / 100);
}

timespec ToTimespec(uint64_t fileTime) {
  int64_t ticks = static_cast<int64_t>(fileTime) - kUnixEpochFileTime;
  int64_t seconds = ticks / kFileTicksPerSecond;
  int64_t rest = ticks % kFileTicksPerSecond;
  if (rest < 0) {
    rest += kFileTicksPerSecond;
    --seconds;
  }
  timespec time;
  time.tv_sec = static_cast<time_t>(seconds);
  time.tv_nsec = static_cast<long>(rest * 100);
  return time;
}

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

void FillFindData(const char* name, const struct stat& info, SysFindData* found) {
  size_t length = strlen(name);
  if (length >= sizeof(found->name)) length = sizeof(found->name) - 1;
  memcpy(found->name, name, length);
  found->name[length] = 0;
  if (!SysAnsiToWide(found->name, found->wideName, kNameBufferSize)) found->wideName[0] = 0;
  found->shortName[0] = 0;  // no 8.3 aliases here
  found->attributes = AttributesOf(info);
  found->size = S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
  found->modificationTime = ToFileTime(info.st_mtim);
  found->accessTime = ToFileTime(info.st_atim);
  // No creation time is kept; the modification time is the closest stable stand-in.
  found->creationTime = found->modificationTime;
}

// Wildcard match with the Windows rules that matter here: '*' any run of characters, '?' one
// character (a whole UTF-8 sequence), "*.*" everything, names with or without a dot. Letter
// case counts, as it does for the file system itself.
bool MatchesMask(const char* mask, const char* name) {
  if (strcmp(mask, "*.*") == 0) return true;
  const char* starMask = nullptr;
  const char* starName = nullptr;
  while (*name != 0) {
    if (*mask == '*') {
      starMask = ++mask;
      starName = name;
      continue;
    }
    if (*mask == '?' || *mask == *name) {
      if (*mask == '?')
        while ((static_cast<unsigned char>(name[1]) & 0xC0) == 0x80) ++name;
      ++mask;
      ++name;
      continue;
    }
    if (starMask == nullptr) return false;
    mask = starMask;
    name = ++starName;
  }
  while (*mask == '*') ++mask;
  return *mask == 0;
}

struct FindState {
  DIR* folder;  // null for a search without wildcards (one entry, already returned)
  char mask[kPathBytes];
};

bool NextMatch(FindState* state, SysFindData* found) {
  while (dirent* entry = readdir(state->folder)) {
    if (!MatchesMask(state->mask, entry->d_name)) continue;
    struct stat info;
    int folderFd = dirfd(state->folder);
    // A dangling link is still an entry of the folder.
    if (fstatat(folderFd, entry->d_name, &info, 0) != 0 &&
        fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    FillFindData(entry->d_name, info, found);
    // Links are marked as Windows marks them, so that walkers can leave them alone.
    struct stat linkInfo;
    if (fstatat(folderFd, entry->d_name, &linkInfo, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(linkInfo.st_mode))
      found->attributes |= kAttrReparsePoint;
    return true;
  }
  return false;
}

// open() until a signal no longer interrupts it.
int OpenRetrying(const char* path, int flags) {
  int fd;
  do {
    fd = open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

// ---- Last error ----

uint32_t SysLastError() {
  SettleLastError();
  return lastError;
}

void SysSetLastError(uint32_t error) {
  missingPending = false;
  lastError = error;
}

// ---- Files ----

FileHandle SysOpenFile(const FileOpenRequest& request) {
  char path[kPathBytes];
  if (!SystemPath(request.name, request.wideName, path)) return kInvalidFileHandle;
  int flags = O_CLOEXEC | O_NOCTTY;
  if (request.folderForTimes) {
    // A folder can only be opened for reading, which is enough to set its times.
    flags |= O_RDONLY;
  } else {
    flags |= request.access == FileAccess::ReadWrite ? O_RDWR : O_RDONLY;
    if (request.disposition == FileDisposition::CreateAlways) {
      // Most outputs do not exist yet: a file created here is new, regular and writable, so
      // it needs neither the read-only check nor the folder check. Anything else takes the
      // full way below, which gives the same results as before.
      int fd = OpenRetrying(path, flags | O_CREAT | O_EXCL);
      if (fd >= 0) {
        RememberFile(fd, true);
        return static_cast<FileHandle>(fd);
      }
      flags |= O_CREAT | O_TRUNC;
    }
    if (request.access == FileAccess::ReadWrite && IsReadOnlyFile(path))
      return Fail(kErrorAccessDenied, kInvalidFileHandle);
  }
  // Write sharing has no counterpart: POSIX never locks a file against other writers.
  int fd = OpenRetrying(path, flags);
  if (fd < 0) return FailErrno(path, kInvalidFileHandle);
  bool regular = false;
  struct stat info;
  if (!request.folderForTimes && fstat(fd, &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      // Windows cannot open a folder as a file.
      close(fd);
      return Fail(kErrorAccessDenied, kInvalidFileHandle);
    }
    regular = S_ISREG(info.st_mode);
  }
  RememberFile(fd, regular);
#ifdef POSIX_FADV_SEQUENTIAL
  if (request.sequentialScan) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return static_cast<FileHandle>(fd);
}

int64_t SysRead(FileHandle handle, void* buffer, uint32_t count) {
  if (handle == kInvalidFileHandle) return Fail(kErrorInvalidHandle, int64_t{-1});
  ssize_t done;
  do {
    done = read(static_cast<int>(handle), buffer, count);
  } while (done < 0 && errno == EINTR);
  if (done < 0) {
    ForgetPosition(handle);
    return FailErrno(nullptr, int64_t{-1});
  }
  if (KnownFile* known = KnownRegularFile(handle)) known->position += done;
  return done;
}

bool SysWrite(FileHandle handle, const void* buffer, uint32_t count, uint32_t* written) {
  *written = 0;
  if (handle == kInvalidFileHandle) return Fail(kErrorInvalidHandle, false);
  // WriteFile writes all or fails; write() may stop early (a full disk, a file size limit),
  // so go on until everything is written or a call fails.
  const char* data = static_cast<const char*>(buffer);
  KnownFile* known = KnownRegularFile(handle);
  while (*written < count) {
    ssize_t done = write(static_cast<int>(handle), data + *written, count - *written);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      ForgetPosition(handle);
      return done < 0 ? FailErrno(nullptr, false) : Fail(kErrorDiskFull, false);
    }
    *written += static_cast<uint32_t>(done);
    if (known != nullptr) known->position += done;
  }
  return true;
}

int64_t SysSeek(FileHandle handle, int64_t offset, SeekOrigin origin) {
  if (handle == kInvalidFileHandle) return Fail(kErrorInvalidHandle, int64_t{-1});
  KnownFile* known = KnownRegularFile(handle);
  // Asking for the position, or moving to where the file already is, needs no system call.
  if (known != nullptr && known->positionKnown &&
      ((origin == SeekOrigin::Current && offset == 0) ||
       (origin == SeekOrigin::Begin && offset == known->position)))
    return known->position;
  int whence = origin == SeekOrigin::Begin ? SEEK_SET
                                           : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  off_t position = lseek(static_cast<int>(handle), static_cast<off_t>(offset), whence);
  if (position < 0) {
    ForgetPosition(handle);
    if (errno == EINVAL) return Fail(kErrorNegativeSeek, int64_t{-1});
    return FailErrno(nullptr, int64_t{-1});
  }
  if (known != nullptr) {
    known->position = static_cast<int64_t>(position);
    known->positionKnown = true;
  }
  return static_cast<int64_t>(position);
}

bool SysTruncateHere(FileHandle handle) {
  if (handle == kInvalidFileHandle) return Fail(kErrorInvalidHandle, false);
  int fd = static_cast<int>(handle);
  KnownFile* known = KnownRegularFile(handle);
  off_t position = known != nullptr && known->positionKnown ? static_cast<off_t>(known->position)
                                                             : lseek(fd, 0, SEEK_CUR);
  if (position < 0 || ftruncate(fd, position) != 0) return FailErrno(nullptr, false);
  return true;
}

bool SysSetFileTimes(FileHandle handle, const uint64_t* /*creation: not kept here*/,
                     const uint64_t* access, const uint64_t* modification) {
  if (handle == kInvalidFileHandle) return Fail(kErrorInvalidHandle, false);
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = 0;
  times[0].tv_nsec = times[1].tv_nsec = UTIME_OMIT;
  if (access != nullptr) times[0] = ToTimespec(*access);
  if (modification != nullptr) times[1] = ToTimespec(*modification);
  if (futimens(static_cast<int>(handle), times) != 0) return FailErrno(nullptr, false);
  return true;
}

FileType SysFileType(FileHandle handle) {
  if (KnownRegularFile(handle) != nullptr) return FileType::Disk;
  struct stat info;
  if (handle == kInvalidFileHandle || fstat(static_cast<int>(handle), &info) != 0)
    return FileType::Unknown;
  if (S_ISCHR(info.st_mode)) return FileType::Char;
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return FileType::Pipe;
  if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) || S_ISBLK(info.st_mode))
    return FileType::Disk;
  return FileType::Unknown;
}

bool SysClose(FileHandle handle) {
  if (handle == kInvalidFileHandle) return Fail(kErrorInvalidHandle, false);
  if (handle >= 0 && handle < kKnownFiles) knownFiles[handle].regular = false;
  // The descriptor is gone even when close() reports EINTR; never close it twice.
  if (close(static_cast<int>(handle)) != 0 && errno != EINTR) return FailErrno(nullptr, false);
  return true;
}

// ---- Names, folders, attributes ----

bool SysCreateFolder(const char* name, const WideChar* wideName) {
  char path[kPathBytes];
  if (!SystemPath(name, wideName, path)) return false;
  SettleLastError();
  if (mkdir(path, 0777) != 0) return FailErrno(path, false);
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
// the owner write access back. Folders keep their permissions (see AttributesOf).
bool SysSetAttributes(const char* name, const WideChar* wideName, uint32_t attributes) {
  char path[kPathBytes];
  if (!SystemPath(name, wideName, path)) return false;
  struct stat info;
  if (stat(path, &info) != 0) return FailErrno(path, false);
  if (!S_ISREG(info.st_mode)) return true;
  mode_t mode = info.st_mode & 07777;
  if ((attributes & kAttrReadOnly) != 0)
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    mode |= S_IWUSR;
  if (mode != (info.st_mode & 07777) && chmod(path, mode) != 0) return FailErrno(path, false);
  return true;
}

bool SysDeleteFile(const char* name, const WideChar* wideName) {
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
  char fromPath[kPathBytes], toPath[kPathBytes];
  if (!SystemPath(from, nullptr, fromPath) || !SystemPath(to, nullptr, toPath)) return false;
  SettleLastError();
  // MoveFile never replaces an existing target; rename() would.
  struct stat info;
  if (lstat(toPath, &info) == 0) return Fail(kErrorAlreadyExists, false);
  if (rename(fromPath, toPath) != 0) return FailErrno(fromPath, false);
  return true;
}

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

bool SysGetCurrentFolder(char* out, uint32_t size) {
  char path[kPathBytes];
  if (getcwd(path, sizeof(path)) == nullptr) return FailErrno(nullptr, false);
  if (!CoreName(path, out, size)) return Fail(kErrorFilenameTooLong, false);
  return true;
}

bool SysSetCurrentFolder(const char* name) {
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

// ---- Wildcard search ----
// A mask without '*' or '?' is looked up directly; otherwise its folder is read and every
// entry whose name matches the last component is returned, "." and ".." included.

FindHandle SysFindFirst(const char* mask, const WideChar* wideMask, SysFindData* found) {
  char path[kPathBytes];
  if (!SystemPath(mask, wideMask, path)) return kInvalidFindHandle;
  char* slash = strrchr(path, '/');
  const char* pattern = slash != nullptr ? slash + 1 : path;
  if (pattern[0] == 0) return Fail(kErrorFileNotFound, kInvalidFindHandle);

  FindState* state = static_cast<FindState*>(malloc(sizeof(FindState)));
  if (state == nullptr) return Fail(kErrorNotEnoughMemory, kInvalidFindHandle);
  state->folder = nullptr;
  if (strpbrk(pattern, "*?") == nullptr) {
    struct stat info;
    if (stat(path, &info) != 0 && lstat(path, &info) != 0) {
      free(state);
      return FailErrno(path, kInvalidFindHandle);
    }
    FillFindData(pattern, info, found);
    struct stat linkInfo;
    if (lstat(path, &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) found->attributes |= kAttrReparsePoint;
    return reinterpret_cast<FindHandle>(state);
  }

  size_t patternLength = strlen(pattern);
  memcpy(state->mask, pattern, patternLength + 1);
  if (slash == path)
    slash[1] = 0;  // the root folder
  else if (slash != nullptr)
    *slash = 0;
  state->folder = opendir(slash != nullptr ? path : ".");
  if (state->folder == nullptr) {
    uint32_t error = errno == ENOENT || errno == ENOTDIR ? kErrorPathNotFound
                                                         : Win32Error(errno, nullptr);
    free(state);
    return Fail(error, kInvalidFindHandle);
  }
  if (!NextMatch(state, found)) {
    closedir(state->folder);
    free(state);
    return Fail(kErrorFileNotFound, kInvalidFindHandle);
  }
  return reinterpret_cast<FindHandle>(state);
}

bool SysFindNext(FindHandle handle, SysFindData* found) {
  if (handle == kInvalidFindHandle) return Fail(kErrorInvalidHandle, false);
  FindState* state = reinterpret_cast<FindState*>(handle);
  if (state->folder == nullptr || !NextMatch(state, found)) return Fail(kErrorNoMoreFiles, false);
  return true;
}

void SysFindClose(FindHandle handle) {
  if (handle == kInvalidFindHandle) return;
  FindState* state = reinterpret_cast<FindState*>(handle);
  if (state->folder != nullptr) closedir(state->folder);
  free(state);
}

// ---- Times ----

namespace {
// File times this side of year 30828 (the Windows limit), so the arithmetic stays in range.
constexpr uint64_t kMaxFileTime = 0x7FFF35F4F06C7FFFULL;

bool SecondsOf(uint64_t fileTime, time_t* seconds, int64_t* rest) {
  if (fileTime > kMaxFileTime) return false;
  timespec time = ToTimespec(fileTime);
  *seconds = time.tv_sec;
  *rest = time.tv_nsec / 100;
  return true;
}
}  // namespace

bool SysUtcToLocalFileTime(uint64_t utc, uint64_t* local) {
  time_t seconds;
  int64_t rest;
  tm broken;
  if (!SecondsOf(utc, &seconds, &rest) || localtime_r(&seconds, &broken) == nullptr)
    return Fail(kErrorInvalidParameter, false);
  int64_t shifted = static_cast<int64_t>(utc) + broken.tm_gmtoff * kFileTicksPerSecond;
  if (shifted < 0) return Fail(kErrorInvalidParameter, false);
  *local = static_cast<uint64_t>(shifted);
  return true;
}

bool SysLocalToUtcFileTime(uint64_t local, uint64_t* utc) {
  time_t seconds;
  int64_t rest;
  tm broken;
  if (!SecondsOf(local, &seconds, &rest) || gmtime_r(&seconds, &broken) == nullptr)
    return Fail(kErrorInvalidParameter, false);
  // The wall-clock time read as local time; the zone rules decide daylight saving.
  broken.tm_isdst = -1;
  time_t utcSeconds = mktime(&broken);
  int64_t result = kUnixEpochFileTime + static_cast<int64_t>(utcSeconds) * kFileTicksPerSecond +
                   rest;
  if (result < 0) return Fail(kErrorInvalidParameter, false);
  *utc = static_cast<uint64_t>(result);
  return true;
}

uint64_t SysCurrentFileTime() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return ToFileTime(now);
}
