// File-system wrappers (search, folders, attributes, folder times) and time conversions
// between Windows file times, broken-down local times and the 32-bit DOS date-time.
#pragma once

#include "platform/platform.h"
#include "core/types.h"

// A local time; year 0 means no time is stored.
struct BrokenDownTime {
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int32_t fraction = 0;  // 100-ns units, 0 to 9,999,999
  int32_t dayOfWeek = 0, dayOfYear = 0;
};

struct FoundFile {
  char name[kNameBufferSize];
  WideChar wideName[kNameBufferSize];
  uint32_t sizeLow, sizeHigh;
  uint32_t attributes;
  uint32_t dosTime;
  bool isFolder;
  BrokenDownTime modificationTime, creationTime, accessTime;
  char shortName[kNameBufferSize];
  uint64_t rawCreationTime, rawAccessTime, rawModificationTime;
  bool error;
};

class FileSearch {
 public:
  FileSearch();
  ~FileSearch();
  void SetPattern(const char* mask);
  bool NextEntry(FoundFile& found);

 private:
  char mask_[kNameBufferSize];
  WideChar wideMask_[kNameBufferSize];
  bool firstCall_ = true;
  FindHandle handle_ = kInvalidFindHandle;
};

bool FindSingle(const char* name, const WideChar* wideName, FoundFile& found);
int MakeFolder(const char* name, const WideChar* wideName, uint32_t attributes);  // 0, 1, 2
void CreateFolderChain(const char* name, const WideChar* wideName, bool skipLast);
bool PathExists(const char* name, const WideChar* wideName);
uint32_t ReadAttributes(const char* name, const WideChar* wideName);
bool IsFolderAttribute(uint32_t attributes);
bool WriteAttributes(const char* name, const WideChar* wideName, uint32_t attributes);
bool RemoveFile(const char* name, const WideChar* wideName);
void FullPathOf(const char* name, char* output);
// The given times (absent or year 0: none) as file times, in the order the system calls take
// them: creation, access, modification; a null pointer where a time is not given.
struct FileTimes {
  FileTimes(const BrokenDownTime* modification, const BrokenDownTime* creation,
            const BrokenDownTime* access);
  uint64_t times[3];
  const uint64_t* pointers[3] = {nullptr, nullptr, nullptr};
};
// Sets the given times (absent or year 0: left alone) on an open handle.
bool SetHandleTimes(FileHandle handle, const BrokenDownTime* modification,
                    const BrokenDownTime* creation, const BrokenDownTime* access);
void ApplyFileTimes(const char* name, const BrokenDownTime* modification,
                    const BrokenDownTime* creation, const BrokenDownTime* access);
BrokenDownTime FromFileTime(uint64_t fileTime);
uint64_t ToFileTime(const BrokenDownTime& time);
// The calendar arithmetic of the two above, without the time-zone step: a local file time in
// fields, and fields as a local file time (false when out of range, checked as ToFileTime does).
BrokenDownTime SplitLocalFileTime(uint64_t local);
bool JoinLocalFileTime(const BrokenDownTime& time, uint64_t* local);
uint32_t EncodeDosTime(const BrokenDownTime& time);
BrokenDownTime DecodeDosTime(uint32_t dosTime);
bool TimesEqual(const BrokenDownTime& a, const BrokenDownTime& b);
bool IsLater(const BrokenDownTime& a, const BrokenDownTime& b);
bool IsLaterOrEqual(const BrokenDownTime& a, const BrokenDownTime& b);
bool IsLeapYear(int year);
