// Opening, reading, writing, seeking, truncating and closing files on POSIX systems, with the
// Win32 rules the core expects (read-only files refuse writing, folders cannot be opened).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/files_posix.h"

using namespace posix_files;

namespace {

// Windows refuses to write to, replace or delete a file with the read-only attribute, even for
// an administrator; the owner write bit plays that attribute here (root would bypass it).
bool IsReadOnlyFile(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0;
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

FileHandle SysOpenFile(const FileOpenRequest& request) {
  char path[kPathBytes];
  if (!SystemPath(request.name, request.wideName, path)) return kInvalidFileHandle;
  int flags = O_CLOEXEC | O_NOCTTY;
  if (request.folderForTimes) {
    // A folder can only be opened for reading, which is enough to set its times.
    flags |= O_RDONLY;
  } else {
    flags |= request.access == FileAccess::ReadWrite ? O_RDWR : O_RDONLY;
    if (request.disposition == FileDisposition::CreateNew) {
      int fd = OpenRetrying(path, flags | O_CREAT | O_EXCL);
      if (fd < 0) return FailErrno(path, kInvalidFileHandle);
      RememberMadeFile(fd, path);
      return static_cast<FileHandle>(fd);
    }
    if (request.disposition == FileDisposition::CreateAlways) {
      // Most outputs do not exist yet: a file created here is new, regular and writable, so
      // it needs neither the read-only check nor the folder check. Anything else takes the
      // full way below, which gives the same results as before.
      int fd = OpenRetrying(path, flags | O_CREAT | O_EXCL);
      if (fd >= 0) {
        RememberMadeFile(fd, path);
        return static_cast<FileHandle>(fd);
      }
      // A symbolic link in the way is replaced, never followed: what it leads to may lie
      // outside the folder being written. A link that appears meanwhile makes the open fail.
      struct stat existing;
      if (lstat(path, &existing) == 0 && S_ISLNK(existing.st_mode)) {
        ForgetFolders();
        if (unlink(path) != 0) return FailErrno(path, kInvalidFileHandle);
        fd = OpenRetrying(path, flags | O_CREAT | O_EXCL);
        if (fd >= 0) {
          RememberMadeFile(fd, path);
          return static_cast<FileHandle>(fd);
        }
      }
      flags |= O_CREAT | O_TRUNC | O_NOFOLLOW;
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

// Extending a file here only moves its end (no blocks are allocated): three calls for nothing.
bool SysPreSizingHelps() { return false; }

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
  UtimensTimes(access, modification, times);
  if (futimens(static_cast<int>(handle), times) != 0) return FailErrno(nullptr, false);
  return true;
}

bool SysSetFileTimesByName(const char* name, const uint64_t* /*creation: not kept here*/,
                           const uint64_t* access, const uint64_t* modification) {
  char path[kPathBytes];
  if (!SystemPath(name, nullptr, path)) return false;
  timespec times[2];
  UtimensTimes(access, modification, times);
  if (utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW) != 0) return FailErrno(path, false);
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
  ForgetFile(handle);
  // The descriptor is gone even when close() reports EINTR; never close it twice.
  if (close(static_cast<int>(handle)) != 0 && errno != EINTR) return FailErrno(nullptr, false);
  return true;
}
