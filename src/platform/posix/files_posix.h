// What the pieces of the POSIX file backend share: name conversion at the system-call
// boundary, the error record with Win32 meaning, the known-file cache and time conversion.
//
// Names arrive Windows-style: '\' separators, 8-bit names in UTF-8 (this backend's "ANSI"
// code page). A non-empty UTF-16 name, when given, is preferred over the 8-bit one (the two
// name the same file; the UTF-16 one is what the caller trusts most) and is converted to
// UTF-8. Every '\' becomes '/' in a private copy at the system-call boundary; the caller's
// name is never changed. Names this backend hands back (full paths, current and temporary
// folders) use '\' separators, so they can be fed back into any call here.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include "platform/platform.h"

namespace posix_files {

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

// ---- Errors (errors_posix.cpp) ----
// errno as the Win32 code the same failure gives on Windows. path, when given, tells a missing
// file (ERROR_FILE_NOT_FOUND) from a missing parent folder (ERROR_PATH_NOT_FOUND).
uint32_t Win32Error(int error, const char* path);
void RecordError(uint32_t error);
// Records errno; a missing name under path is told from a missing folder only when asked for.
void RecordErrno(const char* path);
// Gives a pending missing-name failure its code; calls that could make or remove the parent
// folder of that name call it first.
void SettleLastError();

template <typename T>
T Fail(uint32_t error, T result) {
  RecordError(error);
  return result;
}

template <typename T>
T FailErrno(const char* path, T result) {
  RecordErrno(path);
  return result;
}

// ---- Names (full_paths_posix.cpp) ----
// The system form of a name: the UTF-16 name (as UTF-8) when non-empty, else the 8-bit one,
// with '/' for every '\'. False (ERROR_PATH_NOT_FOUND, as Windows gives for "") when empty.
bool SystemPath(const char* name, const WideChar* wideName, char* out);
// Copies a system path to out with '\' separators; false when it does not fit.
bool CoreName(const char* path, char* out, size_t size);

// ---- Known files (known_files_posix.cpp) ----
// What this backend knows of the regular files it opened, so that their type and position
// cost no system call: a regular file's offset moves only through the calls here (no handle
// is opened for appending, and every one is closed through SysClose, which forgets it).
struct KnownFile {
  bool regular;
  bool positionKnown;
  bool modeKnown;  // its permission bits, as created or last set through its handle
  uint16_t mode;
  int64_t position;
};
// The entry of handle when it is a regular file this backend opened, else null.
KnownFile* KnownRegularFile(FileHandle handle);
void RememberFile(int fd, bool regular);
// A regular file this program just made at path (by the writer too): remembered as a file, its
// folder and name as made; its permission bits are known where the folder's are.
void RememberMadeFile(int fd, const char* path);
void ForgetPosition(FileHandle handle);
void ForgetFile(FileHandle handle);
// Whether setting handle's permission bits to mode changes anything as far as is known; the
// mode then counts as set.
bool NeedsModeChange(FileHandle handle, uint32_t mode);
void ForgetMode(FileHandle handle);

// The folder known is the one this program made last, or made a file in last: it exists until
// this program removes, renames or moves away from anything (system paths, as the calls got
// them). A folder this program just made becomes it, with its permission bits.
void NoteMadeFolder(const char* path);
// Those bits when path is the folder made last and nothing changed them but through here
// (callers keep them up to date); null otherwise.
uint16_t* MadeFolderMode(const char* path);
bool IsKnownFolderOf(const char* path);
// Also forgets the current folder, which FullSystemPath keeps.
void ForgetFolders();
// Whether nothing has path: its folder was made here, and no name like it made in it since.
bool IsCertainlyFree(const char* path);
// path from the root (relative ones below the current folder); false when it does not fit.
bool FullSystemPath(const char* path, char* full);
// A hash of a path, for quick comparisons.
uint32_t PathHash(const char* path);

// ---- Writing behind (write_behind_posix.cpp) ----
// Waits for the writer when it is still to create a file at path: the name is taken then.
void SettleCreationOf(const char* path);
// Waits for the writer while it is still to create any file: before names are removed or moved,
// which could make a folder anew under files still to be created in it.
void SettleCreations();

// ---- Attributes (folders_posix.cpp) ----
uint32_t AttributesOf(const struct stat& info);
// Only the read-only bit has an effect: setting it clears every write bit, clearing it gives
// the owner write access back; anything but a regular file keeps its permissions. 0 or the
// errno of the failure; the last-error state is left alone (the writer thread calls it too).
int SetAttributesOf(const char* path, uint32_t attributes);

// ---- Times (times_posix.cpp) ----
uint64_t ToFileTime(const timespec& time);
timespec ToTimespec(uint64_t fileTime);
// The access and modification times as futimens and utimensat take them; a null one is left
// as it is.
void UtimensTimes(const uint64_t* access, const uint64_t* modification, timespec times[2]);

}  // namespace posix_files
