// The POSIX file backend's record of the regular files it opened: their type and position,
// so that asking for either needs no system call.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/files_posix.h"

namespace posix_files {
namespace {
constexpr int kKnownFiles = 1024;
KnownFile knownFiles[kKnownFiles];
bool folderKnown = false;
char knownFolder[kPathBytes];
// knownFolder was made here, with madeFolderMode, and new files in it take their permission
// bits from the file mode mask (no default access list decides them).
bool madeFolderKnown = false;
uint16_t madeFolderMode = 0;
// Names made in the folder made last since it was made, a hash each: nothing else is there.
// Past half the slots, names are looked up again.
constexpr uint32_t kFreshSlots = 4096;
struct FreshName {
  uint32_t hash;
  uint32_t generation;  // the slot is empty unless this is freshGeneration
};
FreshName freshNames[kFreshSlots];
uint32_t freshGeneration = 0;
uint32_t freshCount = 0;
bool freshFolder = false;

// The slot of hash, or the empty slot where it would go.
FreshName& FreshSlot(uint32_t hash) {
  uint32_t at = hash & (kFreshSlots - 1);
  while (freshNames[at].generation == freshGeneration && freshNames[at].hash != hash)
    at = (at + 1) & (kFreshSlots - 1);
  return freshNames[at];
}

bool currentFolderKnown = false;
char currentFolder[kPathBytes];

// The length of path's folder part (without its last '/'); 0 for a bare name.
size_t FolderLength(const char* path) {
  const char* last = std::strrchr(path, '/');
  return last != nullptr ? static_cast<size_t>(last - path) : 0;
}
// Read once: nothing in this program changes the mask afterwards.
mode_t ProcessMask() {
  static const mode_t mask = [] {
    mode_t current = umask(0);
    umask(current);
    return current;
  }();
  return mask;
}

size_t WithoutTrailingSlashes(const char* path) {
  size_t length = std::strlen(path);
  while (length > 1 && path[length - 1] == '/') --length;
  return length;
}

// Whether the first length bytes of path name the folder known.
bool IsKnownFolder(const char* path, size_t length) {
  return folderKnown && std::strncmp(knownFolder, path, length) == 0 && knownFolder[length] == 0;
}

void SetKnownFolder(const char* path, size_t length) {
  std::memcpy(knownFolder, path, length);
  knownFolder[length] = 0;
  folderKnown = true;
}

// The folder of path becomes the one known; what is known of it stays when it already was.
void NoteFolderOf(const char* path) {
  size_t length = FolderLength(path);
  if (IsKnownFolder(path, length)) return;
  madeFolderKnown = freshFolder = false;
  SetKnownFolder(path, length);
}

// A name made in the folder known: names there are known while nothing but this program made
// anything there since it made the folder.
void NoteNameMade(const char* path) {
  if (!freshFolder || !IsKnownFolderOf(path)) return;
  const uint32_t hash = PathHash(path);
  FreshName& slot = FreshSlot(hash);
  if (slot.generation == freshGeneration) return;
  if (++freshCount > kFreshSlots / 2) {
    freshFolder = false;
    return;
  }
  slot.hash = hash;
  slot.generation = freshGeneration;
}
}  // namespace

uint32_t PathHash(const char* path) {
  uint32_t hash = 2166136261u;
  for (; *path != 0; ++path) hash = (hash ^ static_cast<uint8_t>(*path)) * 16777619u;
  return hash;
}

KnownFile* KnownRegularFile(FileHandle handle) {
  if (handle < 0 || handle >= kKnownFiles || !knownFiles[handle].regular) return nullptr;
  return &knownFiles[handle];
}

void RememberFile(int fd, bool regular) {
  if (fd < 0 || fd >= kKnownFiles) return;
  knownFiles[fd].regular = regular;
  knownFiles[fd].positionKnown = regular;  // a fresh descriptor starts at 0
  knownFiles[fd].position = 0;
  knownFiles[fd].modeKnown = false;
}

void RememberMadeFile(int fd, const char* path) {
  RememberFile(fd, true);
  if (fd >= 0 && fd < kKnownFiles && madeFolderKnown && IsKnownFolderOf(path)) {
    knownFiles[fd].modeKnown = true;
    knownFiles[fd].mode = static_cast<uint16_t>(0666 & ~ProcessMask());
  }
  NoteFolderOf(path);
  NoteNameMade(path);
}

void ForgetPosition(FileHandle handle) {
  if (KnownFile* known = KnownRegularFile(handle)) known->positionKnown = false;
}

bool NeedsModeChange(FileHandle handle, uint32_t mode) {
  KnownFile* known = KnownRegularFile(handle);
  if (known == nullptr) return true;
  uint16_t bits = static_cast<uint16_t>(mode & 0777);
  if (known->modeKnown && known->mode == bits) return false;
  known->modeKnown = true;
  known->mode = bits;
  return true;
}

void ForgetMode(FileHandle handle) {
  if (KnownFile* known = KnownRegularFile(handle)) known->modeKnown = false;
}

void ForgetFile(FileHandle handle) {
  if (handle >= 0 && handle < kKnownFiles) knownFiles[handle].regular = false;
}

void NoteMadeFolder(const char* path) {
  SetKnownFolder(path, WithoutTrailingSlashes(path));
  madeFolderKnown = false;
  freshFolder = true;
  freshCount = 0;
  if (++freshGeneration == 0) {  // every slot empty again
    for (FreshName& name : freshNames) name.generation = 0;
    freshGeneration = 1;
  }
  // A folder made below one with a default access list has that list too.
  if (lgetxattr(path, "system.posix_acl_default", nullptr, 0) >= 0 ||
      (errno != ENODATA && errno != ENOTSUP))
    return;
  madeFolderKnown = true;
  madeFolderMode = static_cast<uint16_t>(0777 & ~ProcessMask());
}

uint16_t* MadeFolderMode(const char* path) {
  return madeFolderKnown && IsKnownFolder(path, WithoutTrailingSlashes(path)) ? &madeFolderMode
                                                                             : nullptr;
}

bool IsKnownFolderOf(const char* path) { return IsKnownFolder(path, FolderLength(path)); }

void ForgetFolders() {
  folderKnown = madeFolderKnown = freshFolder = currentFolderKnown = false;
}

bool IsCertainlyFree(const char* path) {
  // A name like one made there (or sharing its hash) is looked up.
  return freshFolder && IsKnownFolderOf(path) &&
         FreshSlot(PathHash(path)).generation != freshGeneration;
}

bool FullSystemPath(const char* path, char* full) {
  size_t pathLength = std::strlen(path);
  if (path[0] == '/') {
    if (pathLength >= kPathBytes) return false;
    std::memcpy(full, path, pathLength + 1);
    return true;
  }
  if (!currentFolderKnown) {
    if (getcwd(currentFolder, sizeof(currentFolder)) == nullptr) return false;
    currentFolderKnown = true;
  }
  size_t folderLength = std::strlen(currentFolder);
  if (folderLength + 1 + pathLength >= kPathBytes) return false;
  std::memcpy(full, currentFolder, folderLength);
  full[folderLength] = '/';
  std::memcpy(full + folderLength + 1, path, pathLength + 1);
  return true;
}

}  // namespace posix_files
