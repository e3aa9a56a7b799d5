// Files, folders, attributes, wildcard search, file times and the last error on Windows.
// Calls that take a name use the UTF-16 ("W") form when the system is of the NT family and
// the caller passed a non-empty UTF-16 name, the 8-bit ("A") form otherwise.
#include <windows.h>

#include "platform/platform.h"
#include "platform/strings.h"

namespace {

bool UseWide(const WideChar* wideName) {
  return wideName != nullptr && wideName[0] != 0 && SysNtMajorVersion() != 0;
}

const wchar_t* AsWide(const WideChar* text) { return reinterpret_cast<const wchar_t*>(text); }
// A null 8-bit name becomes an empty one, so the A calls get a valid string and fail on their own.
const char* Narrow(const char* name) { return name != nullptr ? name : ""; }

HANDLE AsHandle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// Splits a 64-bit time into the two halves of a FILETIME; FromFiletime puts them back together.
FILETIME ToFiletime(uint64_t time) {
  FILETIME result;
  result.dwLowDateTime = static_cast<DWORD>(time);
  result.dwHighDateTime = static_cast<DWORD>(time >> 32);
  return result;
}

uint64_t FromFiletime(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

template <typename T>
T Fail(DWORD error, T result) {
  // Sets the thread's last error and returns result, so a failure detected here reads through
  // SysLastError like one reported by Windows.
  SetLastError(error);
  return result;
}

// The search handle of FindFirstFileW or FindFirstFileA, which must be continued with the
// call of the same form.
struct FindState {
  HANDLE handle;
  bool wide;
};

void CopyShortName(const char* shortName, SysFindData* found) {
  size_t i = 0;
  // Stops one short of the field so the terminator always fits; a longer name is cut.
  for (; shortName[i] != 0 && i + 1 < sizeof(found->shortName); ++i)
    found->shortName[i] = shortName[i];
  found->shortName[i] = 0;
}

void FillFromWide(const WIN32_FIND_DATAW& data, SysFindData* found) {
  CopyName(found->wideName, reinterpret_cast<const WideChar*>(data.cFileName));
  // Converts to the ANSI code page; a name that does not convert leaves an empty 8-bit name while
  // the UTF-16 name stays filled.
  if (WideCharToMultiByte(CP_ACP, 0, data.cFileName, -1, found->name, kNameBufferSize, nullptr,
                          nullptr) == 0)
    found->name[0] = 0;
  // Twice the field's size leaves room for double-byte characters before CopyShortName cuts the
  // result to the field.
  char shortName[sizeof(found->shortName) * 2];
  if (WideCharToMultiByte(CP_ACP, 0, data.cAlternateFileName, -1, shortName,
                          sizeof(shortName), nullptr, nullptr) == 0)
    shortName[0] = 0;
  CopyShortName(shortName, found);
  found->attributes = data.dwFileAttributes;
  // The size is built from two 32-bit halves; high 1 and low 5 give 4294967301.
  found->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  found->creationTime = FromFiletime(data.ftCreationTime);
  found->accessTime = FromFiletime(data.ftLastAccessTime);
  found->modificationTime = FromFiletime(data.ftLastWriteTime);
}

void FillFromNarrow(const WIN32_FIND_DATAA& data, SysFindData* found) {
  CopyName(found->name, data.cFileName);
  // The UTF-16 name is made from the already cut 8-bit copy, not from data.cFileName.
  if (MultiByteToWideChar(CP_ACP, 0, found->name, -1,
                          reinterpret_cast<wchar_t*>(found->wideName), kNameBufferSize) == 0)
    found->wideName[0] = 0;
  CopyShortName(data.cAlternateFileName, found);
  found->attributes = data.dwFileAttributes;
  found->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  found->creationTime = FromFiletime(data.ftCreationTime);
  found->accessTime = FromFiletime(data.ftLastAccessTime);
  found->modificationTime = FromFiletime(data.ftLastWriteTime);
}

}  // namespace

// ---- Last error ----

uint32_t SysLastError() { return GetLastError(); }
void SysSetLastError(uint32_t error) { SetLastError(error); }

// ---- Files ----

FileHandle SysOpenFile(const FileOpenRequest& request) {
  DWORD access, share, disposition, flags;
  // A folder cannot be opened without FILE_FLAG_BACKUP_SEMANTICS; with write access its times can
  // then be set through SysSetFileTimes.
  if (request.folderForTimes) {
    access = GENERIC_WRITE;
    share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    disposition = OPEN_EXISTING;
    flags = FILE_FLAG_BACKUP_SEMANTICS;
  } else {
    access = GENERIC_READ;
    if (request.access == FileAccess::ReadWrite) access |= GENERIC_WRITE;
    // Other readers are always allowed; other writers only when the request asks for it.
    share = FILE_SHARE_READ;
    if (request.shareWrite) share |= FILE_SHARE_WRITE;
    // Any other disposition opens an existing file only.
    disposition = request.disposition == FileDisposition::CreateAlways ? CREATE_ALWAYS
                  : request.disposition == FileDisposition::CreateNew  ? CREATE_NEW
                                                                       : OPEN_EXISTING;
    flags = request.sequentialScan ? FILE_FLAG_SEQUENTIAL_SCAN : 0;
  }
  HANDLE handle;
  if (UseWide(request.wideName))
    handle = CreateFileW(AsWide(request.wideName), access, share, nullptr, disposition, flags,
                         nullptr);
  else
    handle = CreateFileA(Narrow(request.name), access, share, nullptr, disposition, flags,
                         nullptr);
  return handle == INVALID_HANDLE_VALUE ? kInvalidFileHandle
                                        : reinterpret_cast<FileHandle>(handle);
}

int64_t SysRead(FileHandle handle, void* buffer, uint32_t count) {
  // The invalid value is also the current process's pseudo-handle: never pass it on.
  if (handle == kInvalidFileHandle) return Fail(ERROR_INVALID_HANDLE, int64_t{-1});
  DWORD done = 0;
  if (!ReadFile(AsHandle(handle), buffer, count, &done, nullptr)) return -1;
  // Zero means the end of the file; an error returns -1 with the last error left by ReadFile.
  return done;
}

bool SysWrite(FileHandle handle, const void* buffer, uint32_t count, uint32_t* written) {
  *written = 0;
  if (handle == kInvalidFileHandle) return Fail(ERROR_INVALID_HANDLE, false);
  DWORD done = 0;
  BOOL ok = WriteFile(AsHandle(handle), buffer, count, &done, nullptr);
  *written = done;
  if (!ok) return false;
  // A short write without an error is reported as a full disk; *written still holds how much went
  // out.
  if (done != count) return Fail(ERROR_DISK_FULL, false);
  return true;
}

int64_t SysSeek(FileHandle handle, int64_t offset, SeekOrigin origin) {
  if (handle == kInvalidFileHandle) return Fail(ERROR_INVALID_HANDLE, int64_t{-1});
  // The high half goes in by pointer and the new position's high half comes back in it; an offset
  // of 0x100000005 passes high 1 and low 5.
  LONG high = static_cast<LONG>(offset >> 32);
  DWORD method = origin == SeekOrigin::Begin ? FILE_BEGIN
                                             : origin == SeekOrigin::Current ? FILE_CURRENT
                                                                             : FILE_END;
  // A low word of 0xFFFFFFFF is also a valid position; only the last error tells them apart.
  SetLastError(NO_ERROR);
  DWORD low = SetFilePointer(AsHandle(handle), static_cast<LONG>(offset), &high, method);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
  // Rebuilds the 64-bit position from the returned low half and the updated high half.
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low);
}

// Extending a file allocates its clusters: done at once, they are more likely to lie together.
bool SysPreSizingHelps() { return true; }

bool SysTruncateHere(FileHandle handle) {
  if (handle == kInvalidFileHandle) return Fail(ERROR_INVALID_HANDLE, false);
  // The end of the file moves to the current position, so the caller seeks there first.
  return SetEndOfFile(AsHandle(handle)) != 0;
}

bool SysSetFileTimes(FileHandle handle, const uint64_t* creation, const uint64_t* access,
                     const uint64_t* modification) {
  if (handle == kInvalidFileHandle) return Fail(ERROR_INVALID_HANDLE, false);
  FILETIME times[3];
  // A null pointer leaves its slot unset and passes null to SetFileTime, which keeps that time as
  // it is.
  if (creation != nullptr) times[0] = ToFiletime(*creation);
  if (access != nullptr) times[1] = ToFiletime(*access);
  if (modification != nullptr) times[2] = ToFiletime(*modification);
  return SetFileTime(AsHandle(handle), creation != nullptr ? &times[0] : nullptr,
                     access != nullptr ? &times[1] : nullptr,
                     modification != nullptr ? &times[2] : nullptr) != 0;
}

// Times need a handle here.
bool SysSetFileTimesByName(const char*, const uint64_t*, const uint64_t*, const uint64_t*) {
  // Returning false leaves SysSetFileTimes on an open handle as the way to set times on Windows.
  return false;
}

FileType SysFileType(FileHandle handle) {
  if (handle == kInvalidFileHandle) return FileType::Unknown;
  // Any type not listed, FILE_TYPE_UNKNOWN included, maps to Unknown.
  switch (GetFileType(AsHandle(handle))) {
    case FILE_TYPE_DISK:
      return FileType::Disk;
    case FILE_TYPE_CHAR:
      return FileType::Char;
    case FILE_TYPE_PIPE:
      return FileType::Pipe;
    default:
      return FileType::Unknown;
  }
}

bool SysClose(FileHandle handle) {
  if (handle == kInvalidFileHandle) return Fail(ERROR_INVALID_HANDLE, false);
  return CloseHandle(AsHandle(handle)) != 0;
}

// ---- Names, folders, attributes ----

bool SysCreateFolder(const char* name, const WideChar* wideName) {
  if (UseWide(wideName)) return CreateDirectoryW(AsWide(wideName), nullptr) != 0;
  return CreateDirectoryA(Narrow(name), nullptr) != 0;
}

uint32_t SysGetAttributes(const char* name, const WideChar* wideName) {
  if (UseWide(wideName)) return GetFileAttributesW(AsWide(wideName));
  return GetFileAttributesA(Narrow(name));
}

bool SysSetAttributes(const char* name, const WideChar* wideName, uint32_t attributes) {
  if (UseWide(wideName)) return SetFileAttributesW(AsWide(wideName), attributes) != 0;
  return SetFileAttributesA(Narrow(name), attributes) != 0;
}

bool SysDeleteFile(const char* name, const WideChar* wideName) {
  if (UseWide(wideName)) return DeleteFileW(AsWide(wideName)) != 0;
  return DeleteFileA(Narrow(name)) != 0;
}

// Folder removal and moving take only 8-bit names.
bool SysRemoveFolder(const char* name) { return RemoveDirectoryA(Narrow(name)) != 0; }

bool SysMoveFile(const char* from, const char* to) {
  return MoveFileA(Narrow(from), Narrow(to)) != 0;
}

uint32_t SysFullPathName(const char* name, char* out, uint32_t size) {
  char* filePart = nullptr;
  // On success out holds the full path; the file-part pointer is not used.
  DWORD length = GetFullPathNameA(Narrow(name), size, out, &filePart);
  // A result of size or more is the size the buffer would have needed.
  if (length == 0 || length >= size) return 0;
  return length;
}

bool SysGetCurrentFolder(char* out, uint32_t size) {
  DWORD length = GetCurrentDirectoryA(size, out);
  // The same size rule holds: a result of size or more means the buffer was too small.
  return length != 0 && length < size;
}

bool SysSetCurrentFolder(const char* name) { return SetCurrentDirectoryA(Narrow(name)) != 0; }

bool SysGetTempFolder(char* out, uint32_t size) {
  // The path Windows returns ends with a backslash; a result of size or more means the buffer was
  // too small.
  DWORD length = GetTempPathA(size, out);
  return length != 0 && length < size;
}

// ---- Wildcard search ----

FindHandle SysFindFirst(const char* mask, const WideChar* wideMask, SysFindData* found) {
  // The state lives on the process heap until SysFindClose; the returned handle is its address.
  FindState* state =
      static_cast<FindState*>(HeapAlloc(GetProcessHeap(), 0, sizeof(FindState)));
  if (state == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY, kInvalidFindHandle);
  // Chosen once for the whole search.
  state->wide = UseWide(wideMask);
  if (state->wide) {
    WIN32_FIND_DATAW data;
    state->handle = FindFirstFileW(AsWide(wideMask), &data);
    if (state->handle != INVALID_HANDLE_VALUE) FillFromWide(data, found);
  } else {
    WIN32_FIND_DATAA data;
    state->handle = FindFirstFileA(Narrow(mask), &data);
    if (state->handle != INVALID_HANDLE_VALUE) FillFromNarrow(data, found);
  }
  if (state->handle == INVALID_HANDLE_VALUE) {
    // Read before HeapFree, which may change the thread's last error.
    DWORD error = GetLastError();
    HeapFree(GetProcessHeap(), 0, state);
    return Fail(error, kInvalidFindHandle);
  }
  return reinterpret_cast<FindHandle>(state);
}

bool SysFindNext(FindHandle handle, SysFindData* found) {
  if (handle == kInvalidFindHandle) return Fail(ERROR_INVALID_HANDLE, false);
  FindState* state = reinterpret_cast<FindState*>(handle);
  if (state->wide) {
    WIN32_FIND_DATAW data;
    // At the end of the listing, FindNextFile fails with ERROR_NO_MORE_FILES as the last error,
    // and found is not touched.
    if (!FindNextFileW(state->handle, &data)) return false;
    FillFromWide(data, found);
  } else {
    WIN32_FIND_DATAA data;
    if (!FindNextFileA(state->handle, &data)) return false;
    FillFromNarrow(data, found);
  }
  return true;
}

void SysFindClose(FindHandle handle) {
  if (handle == kInvalidFindHandle) return;
  FindState* state = reinterpret_cast<FindState*>(handle);
  // Ends the Windows search and frees the state; the handle must not be used again.
  FindClose(state->handle);
  HeapFree(GetProcessHeap(), 0, state);
}

// ---- Times ----

bool SysUtcToLocalFileTime(uint64_t utc, uint64_t* local) {
  FILETIME in = ToFiletime(utc), out;
  // The conversion uses the current time-zone settings, not those in force at the given time.
  if (!FileTimeToLocalFileTime(&in, &out)) return false;
  *local = FromFiletime(out);
  return true;
}

bool SysLocalToUtcFileTime(uint64_t local, uint64_t* utc) {
  FILETIME in = ToFiletime(local), out;
  if (!LocalFileTimeToFileTime(&in, &out)) return false;
  *utc = FromFiletime(out);
  return true;
}

uint64_t SysCurrentFileTime() {
  FILETIME now;
  // Current UTC in 100-nanosecond units since 1601, the same scale as the other times here.
  GetSystemTimeAsFileTime(&now);
  return FromFiletime(now);
}
