// The POSIX file backend's record of the regular files it opened: their type and position,
// so that asking for either needs no system call.
#include "platform/posix/files_posix.h"

namespace posix_files {
namespace {
constexpr int kKnownFiles = 1024;
KnownFile knownFiles[kKnownFiles];
}  // namespace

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

void ForgetFile(FileHandle handle) {
  if (handle >= 0 && handle < kKnownFiles) knownFiles[handle].regular = false;
}

}  // namespace posix_files
