// The one interface between the portable core and the operating system.
// Declared once here, defined by exactly one backend (platform/win32 or platform/posix),
// chosen at link time. The calls mirror the Win32 calls the core was written against, so
// results (error codes, attribute bits, file times) have Win32 meaning on every backend.
#pragma once

#include "core/types.h"

// ---- Error codes (values of the Win32 last-error codes the core tests for) ----
constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorNoMoreFiles = 18;
constexpr uint32_t kErrorDiskFull = 112;
constexpr uint32_t kErrorAlreadyExists = 183;
constexpr uint32_t kErrorFileExists = 80;

uint32_t SysLastError();
void SysSetLastError(uint32_t error);

// ---- File attributes (Win32 bit values) ----
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrFolder = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrNormal = 0x80;
constexpr uint32_t kAttrReparsePoint = 0x400;  // a link: what it leads to may lie anywhere
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFF;

// ---- Files ----
// Opaque handle; kInvalidFileHandle when not open.
using FileHandle = intptr_t;
constexpr FileHandle kInvalidFileHandle = -1;

enum class FileAccess { Read, ReadWrite };
enum class FileDisposition {
  OpenExisting,  // fail when missing
  CreateAlways,  // create or truncate
  CreateNew,     // create; fail when the name exists
};
enum class FileType { Disk, Char, Pipe, Unknown };
enum class SeekOrigin { Begin = 0, Current = 1, End = 2 };

struct FileOpenRequest {
  const char* name = nullptr;       // 8-bit name in the ANSI code page
  const WideChar* wideName = nullptr;  // used instead of name when non-empty and on NT
  FileAccess access = FileAccess::Read;
  bool shareWrite = false;          // let others write while we have it open
  FileDisposition disposition = FileDisposition::OpenExisting;
  bool sequentialScan = false;
  bool folderForTimes = false;      // open a folder so its times can be set
};

FileHandle SysOpenFile(const FileOpenRequest& request);
// Bytes read, 0 at end of file, -1 on failure.
int64_t SysRead(FileHandle handle, void* buffer, uint32_t count);
// True when all count bytes were written; *written gets how many were.
bool SysWrite(FileHandle handle, const void* buffer, uint32_t count, uint32_t* written);
// Moves the file pointer; returns the new position or -1 (SysLastError() set).
int64_t SysSeek(FileHandle handle, int64_t offset, SeekOrigin origin);
bool SysTruncateHere(FileHandle handle);
// Whether making an output its final size before writing it is worth the calls (it keeps the
// file in one piece where the system allocates on extension).
bool SysPreSizingHelps();
// Times are 64-bit Windows file times (100 ns since 1601-01-01 UTC); null leaves a time alone.
bool SysSetFileTimes(FileHandle handle, const uint64_t* creation, const uint64_t* access,
                     const uint64_t* modification);
// The same by name, never through a symbolic link, where the system can do that without
// opening the file; false elsewhere (the caller opens it).
bool SysSetFileTimesByName(const char* name, const uint64_t* creation, const uint64_t* access,
                           const uint64_t* modification);
FileType SysFileType(FileHandle handle);
bool SysClose(FileHandle handle);

// ---- Writing behind ----
// A second thread that writes outputs, in the order given, while the caller decodes the next
// data. The caller hands an output over whole: its name first, then its data, times and mode,
// and its close; the handle is the writer's from the close on. Where the system offers no such
// thread, SysWriteBehindStart is false and the caller writes itself.
bool SysWriteBehindStart();
// False when the output cannot be taken (it is then written in place).
bool SysWriteBehindAdopt(FileHandle handle, const char* name, const WideChar* wideName);
// A new output that the writer creates, handed over from the start: its handle works for
// everything handed over at once. Taken only where the name is free and its folder known to
// exist; kInvalidFileHandle otherwise (the caller creates the output itself).
FileHandle SysWriteBehindCreateNew(const char* name, const WideChar* wideName);
// Attributes by name for an output the writer created, set after what was handed over.
void SysWriteBehindAttributes(const char* name, const WideChar* wideName, uint32_t attributes);
// The next output the writer could not create (its data went nowhere), oldest first: its name,
// and the system error as the last error.
bool SysWriteBehindCreateFailed(char* name, uint32_t nameSize);
void SysWriteBehindWrite(FileHandle handle, const void* data, uint32_t count);
// SysWriteBehindWrite in two halves, for a caller that makes the data in a pass of its own:
// room for count bytes to write to handle, which the caller fills and then hands over (the
// whole write, with no copy of its own).
void* SysWriteBehindReserve(FileHandle handle, uint32_t count);
void SysWriteBehindWriteReserved(void* reserved);
void SysWriteBehindTimes(FileHandle handle, const uint64_t* access, const uint64_t* modification);
void SysWriteBehindMode(FileHandle handle, uint32_t mode);
void SysWriteBehindClose(FileHandle handle);
// Waits until everything handed over is done, or until an operation failed.
void SysWriteBehindWait();
// After a failure the writer stops at the failed operation: true with the output's name (the
// system error is the last error) and whether a close failed (else a write did).
bool SysWriteBehindFailed(char* name, uint32_t nameSize, bool* closeFailed);
// Tries the failed write again, here; when it succeeds the writer goes on.
bool SysWriteBehindRetry();
// Writes what can still be written (up to a failure), then drops the rest and removes every
// output handed over whose close was not reached: none of them is complete. Used when the
// program ends early.
void SysWriteBehindAbandon();

// ---- Names, folders, attributes ----
bool SysCreateFolder(const char* name, const WideChar* wideName);
uint32_t SysGetAttributes(const char* name, const WideChar* wideName);
bool SysSetAttributes(const char* name, const WideChar* wideName, uint32_t attributes);
// The Unix mode (type and permission bits, as stat gives them) of a name, where the system
// keeps one; false elsewhere. Setting applies the permission bits (mode & 0777: never
// set-user-id, set-group-id or sticky) to a file or folder, never through a symbolic link.
bool SysGetUnixMode(const char* name, const WideChar* wideName, uint32_t* mode);
bool SysSetUnixMode(const char* name, const WideChar* wideName, uint32_t mode);
// The same for a file this process has open (no name lookup, no link to follow).
bool SysSetOpenUnixMode(FileHandle handle, uint32_t mode);
// True when the name itself is a symbolic link (never on systems without them).
bool SysIsSymbolicLink(const char* name, const WideChar* wideName);
bool SysDeleteFile(const char* name, const WideChar* wideName);
bool SysRemoveFolder(const char* name);
bool SysMoveFile(const char* from, const char* to);
// Full path of name into a buffer of size bytes; the length written, or 0 on failure or when
// the buffer is too small.
uint32_t SysFullPathName(const char* name, char* out, uint32_t size);
bool SysGetCurrentFolder(char* out, uint32_t size);
bool SysSetCurrentFolder(const char* name);
bool SysGetTempFolder(char* out, uint32_t size);  // with a trailing separator

// Wildcard search. Names found are plain names (no folder part).
struct SysFindData {
  char name[kNameBufferSize];
  WideChar wideName[kNameBufferSize];
  char shortName[14];  // 8.3 alias, empty when the backend has none
  uint32_t attributes;
  uint64_t size;
  uint64_t creationTime, accessTime, modificationTime;  // file times, UTC
};
using FindHandle = intptr_t;
constexpr FindHandle kInvalidFindHandle = -1;
// The mask's last component may hold '*' and '?'. wideMask is used when non-empty on NT.
FindHandle SysFindFirst(const char* mask, const WideChar* wideMask, SysFindData* found);
bool SysFindNext(FindHandle handle, SysFindData* found);
void SysFindClose(FindHandle handle);

// ---- Times ----
// Conversions between UTC and local file times, as the system's time zone rules say.
bool SysUtcToLocalFileTime(uint64_t utc, uint64_t* local);
bool SysLocalToUtcFileTime(uint64_t local, uint64_t* utc);
uint64_t SysCurrentFileTime();  // now, UTC
uint32_t SysTickCount();        // milliseconds, wraps
void SysSleep(uint32_t milliseconds);

// ---- Code pages ----
// The "ANSI" code page holds names in memory; the "OEM" code page is the one archive headers
// store 8-bit names in. Both convert with the terminator included.
bool SysAnsiToWide(const char* text, WideChar* out, int capacity);
bool SysWideToAnsi(const WideChar* text, char* out, int capacity);
// out may equal text; out needs 1024 bytes and gets at most 1023 characters.
void SysOemToAnsi(const char* text, char* out);
void SysAnsiToOem(const char* text, char* out);  // out may equal text; never longer than text
// One OEM character upper-cased by the ANSI code page's rules, back in OEM form.
char SysUpperOemChar(char c);
bool SysIsLeadByte(unsigned char c);
int SysMaxCharSize();  // of the ANSI code page
// CompareStringA-style result: 1 less, 2 equal, 3 greater, 0 on failure. Lengths of -1 mean
// "up to the terminator".
int SysCompareNoCase(const char* a, int lengthA, const char* b, int lengthB);
int SysNtMajorVersion();  // 0 when not of the NT family

// ---- NTFS security descriptors and alternate streams ----
// False where files carry neither (the POSIX backend): the extras are then skipped.
bool SysHasFileExtras();
// Enables the security and restore privileges of the process (one attempt each); true in
// *securityHeld when the security privilege was really assigned (needed for the SACL).
void SysEnableSecurityPrivileges(bool* securityHeld);
// Applies a self-relative security descriptor (information: Win32 SECURITY_INFORMATION bits).
bool SysSetFileSecurity(const char* name, const WideChar* wideName, uint32_t information,
                        const void* descriptor);
// Sets a file's raw (UTC) creation, access and modification times by name.
bool SysSetRawFileTimes(const char* name, const WideChar* wideName, uint64_t creation,
                        uint64_t access, uint64_t modification);

// ---- Heap ----
void* SysHeapAlloc(size_t size);
void* SysHeapRealloc(void* pointer, size_t size);
void SysHeapFree(void* pointer);
// A large block read and written all over (a model's tables): on large pages where the system
// offers them, so that its accesses miss the address translation cache less. Freed by
// SysHeapFree; never resized.
void* SysHeapAllocLarge(size_t size);

// ---- Process and environment ----
[[noreturn]] void SysExitProcess(int code);
bool SysModulePath(char* out, uint32_t size);
const char* SysCommandLine();  // the whole line, program name first, as typed
bool SysSetEnvironment(const char* name, const char* value);  // null value removes it
// Expands %NAME% references (unknown names stay as written). Returns the bytes stored,
// terminator included; 0 on failure or when the result did not fit, in which case out holds
// it cut to size - 1 characters.
uint32_t SysExpandEnvironment(const char* text, char* out, uint32_t size);
// Fills buffer with bytes from the system's cryptographic random source; false when it has
// none to give (nothing may then rely on the buffer).
bool SysRandomBytes(void* buffer, size_t size);
