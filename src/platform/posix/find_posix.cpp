// Wildcard search on POSIX systems. A mask without '*' or '?' is looked up directly; otherwise
// its folder is read and every entry whose name matches the last component is returned, "."
// and ".." included.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/files_posix.h"
#include "platform/strings.h"

using namespace posix_files;

namespace {

void FillFindData(const char* name, const struct stat& info, SysFindData* found) {
  CopyName(found->name, name);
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

}  // namespace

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
