// File-system wrappers over the platform calls (search, folders, attributes, folder times) and
// the time conversions: Windows file times, broken-down local times, DOS date-times.
#include "platform/file_system.h"

#include "core/short_division.h"
#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

// File times count 100-ns ticks, so a second is 10^7 ticks and a day is 86,400 times that;
// kTicksPerDay is 64-bit so products with it do not overflow.
constexpr uint32_t kTicksPerSecond = 10000000;
constexpr uint64_t kTicksPerDay = 864000000000ULL;
// Days from 0000-03-01 of the proleptic Gregorian calendar, where the calendar math below counts
// from, to 1601-01-01, where file times start.
constexpr uint32_t kDaysTo1601 = 584694;

// February is listed with 28 days; DaysInMonth and SplitLocalFileTime add the leap day themselves.
constexpr int kMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

int DaysInMonth(int year, int month) {
  return month == 2 && IsLeapYear(year) ? 29 : kMonthLengths[month - 1];
}

// Days since 1601-01-01 of a date of the proleptic Gregorian calendar (year 1601 or later),
// and back. Every quantity is positive and fits 32 bits up to the last file time.
uint32_t DaysFromCivil(uint32_t year, uint32_t month, uint32_t day) {
  // Years are counted from March, so January and February belong to the previous year and a leap
  // day falls at the end of the counted year. The bool subtracts 1 for those two months. Example
  // 1601-01-01: year 1600, era 4, dayOfYear (153*10+2)/5 = 306, so 4*146097 + 306 - 584694 = 0.
  year -= month <= 2;
  uint32_t era = year / 400;
  uint32_t yearOfEra = year - era * 400;
  // (153*m+2)/5 gives the days before shifted month m (March is 0): 0, 31, 61 and so on.
  uint32_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  uint32_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 146097 is the number of days in one 400-year cycle.
  return era * 146097 + dayOfEra - kDaysTo1601;
}

// Inverse of DaysFromCivil. Example: days 0 becomes 584694, era 4, dayOfEra 306, yearOfEra 0,
// shiftedMonth 1532/153 = 10, day 306 - 306 + 1 = 1, month 1, year 1600 + 1 = 1601.
void CivilFromDays(uint32_t days, int32_t* year, int32_t* month, int32_t* day) {
  days += kDaysTo1601;
  uint32_t era = days / 146097;
  uint32_t dayOfEra = days - era * 146097;
  // The divisions by 1460, 36524 and 146096 remove the leap days from dayOfEra before dividing by
  // 365, including the extra day at the end of a 400-year cycle.
  uint32_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  uint32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  uint32_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  *day = static_cast<int32_t>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  *month = static_cast<int32_t>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  *year = static_cast<int32_t>(yearOfEra + era * 400 + (*month <= 2));
}

// prefix (count units of it) followed by name, cut to the buffer.
template <typename Char>
void JoinName(Char* out, const Char* prefix, size_t count, const Char* name) {
  // The name goes into whatever room the prefix leaves, one unit being kept for the terminator.
  size_t used = CopyName(out, prefix, count);
  CopyName(out + used, name, kNameBufferSize - 1 - used);
}

// True only for the "." and ".." entries.
bool IsDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// One search step: the first entry when handle is invalid, else the next one. Returns the
// handle to continue with, or an invalid one (closed) when nothing more was found; sets the
// error flag when the look-up failed for another reason than nothing being there.
FindHandle SearchStep(const char* mask, const WideChar* wideMask, FindHandle handle,
                      FoundFile& found) {
  // Null masks become empty strings so that the code below can read them without further checks.
  if (mask == nullptr) mask = "";
  static const WideChar kEmpty[1] = {0};
  if (wideMask == nullptr) wideMask = kEmpty;
  bool first = handle == kInvalidFindHandle;
  SysFindData data;
  WideChar wideBuffer[kNameBufferSize];
  char narrowBuffer[kNameBufferSize];

  // A nonzero NT version searches through UTF-16 and makes the ANSI name from the result;
  // otherwise the search runs on ANSI names. An empty mask of one kind is made from the other.
  if (NtMajorVersion() != 0) {
    const WideChar* wide = wideMask;
    if (wide[0] == 0) {
      if (!AnsiToWide(mask, wideBuffer, kNameBufferSize)) wideBuffer[0] = 0;
      wide = wideBuffer;
    }
    if (first) {
      handle = SysFindFirst(mask, wide, &data);
      if (handle == kInvalidFindHandle) {
        // On the first step, not-found, path-not-found and no-more-files mean an empty result, not
        // an error.
        uint32_t error = SysLastError();
        if (error != kErrorFileNotFound && error != kErrorPathNotFound &&
            error != kErrorNoMoreFiles)
          found.error = true;
        return kInvalidFindHandle;
      }
    } else if (!SysFindNext(handle, &data)) {
      // The handle is closed whether the search ended normally or failed, so the caller only needs
      // to close handles that come back valid.
      if (SysLastError() != kErrorNoMoreFiles) found.error = true;
      SysFindClose(handle);
      return kInvalidFindHandle;
    }
    // The folder part of the mask goes in front of the entry name: mask "dir\*.txt" and entry
    // "a.txt" give "dir\a.txt".
    JoinName(found.wideName, wide, static_cast<size_t>(FindNamePart(wide) - wide),
             data.wideName);
    if (!WideToAnsi(found.wideName, found.name, kNameBufferSize)) found.name[0] = 0;
  } else {
    const char* narrow = mask;
    if (narrow[0] == 0) {
      if (!WideToAnsi(wideMask, narrowBuffer, kNameBufferSize)) narrowBuffer[0] = 0;
      narrow = narrowBuffer;
    }
    if (first) {
      handle = SysFindFirst(narrow, nullptr, &data);
      if (handle == kInvalidFindHandle) {
        uint32_t error = SysLastError();
        if (error != kErrorFileNotFound && error != kErrorPathNotFound) found.error = true;
        return kInvalidFindHandle;
      }
    } else if (!SysFindNext(handle, &data)) {
      if (SysLastError() != kErrorNoMoreFiles) found.error = true;
      SysFindClose(handle);
      return kInvalidFindHandle;
    }
    JoinName(found.name, narrow, static_cast<size_t>(FindNamePart(narrow) - narrow), data.name);
    if (!AnsiToWide(found.name, found.wideName, kNameBufferSize)) found.wideName[0] = 0;
  }

  // The 64-bit size is split into low and high 32-bit halves.
  found.sizeLow = static_cast<uint32_t>(data.size);
  found.sizeHigh = static_cast<uint32_t>(data.size >> 32);
  found.attributes = data.attributes;
  CopyName(found.shortName, data.shortName, sizeof(data.shortName));
  found.rawCreationTime = data.creationTime;
  found.rawAccessTime = data.accessTime;
  found.rawModificationTime = data.modificationTime;
  // The raw UTC times are kept, and the broken-down fields hold the same times converted to local
  // time; the DOS time is made from the modification time.
  found.modificationTime = FromFileTime(data.modificationTime);
  found.creationTime = FromFileTime(data.creationTime);
  found.accessTime = FromFileTime(data.accessTime);
  found.dosTime = EncodeDosTime(found.modificationTime);
  // An empty wide name then signals that the narrow name holds the whole name.
  if (IsPlainAscii(found.wideName)) found.wideName[0] = 0;
  return handle;
}

}  // namespace

// ---- Search ----

FileSearch::FileSearch() {
  // Empty masks mean no pattern; NextEntry returns false until SetPattern is called.
  mask_[0] = 0;
  wideMask_[0] = 0;
}

FileSearch::~FileSearch() {
  if (handle_ != kInvalidFindHandle) SysFindClose(handle_);
}

// A new pattern starts a new search: the UTF-16 mask is made from it and a search still open
// is closed, so that nothing of the previous pattern carries over.
void FileSearch::SetPattern(const char* mask) {
  CopyName(mask_, mask);
  if (!AnsiToWide(mask_, wideMask_, kNameBufferSize)) wideMask_[0] = 0;
  if (handle_ != kInvalidFindHandle) {
    SysFindClose(handle_);
    handle_ = kInvalidFindHandle;
  }
  firstCall_ = true;
}

bool FileSearch::NextEntry(FoundFile& found) {
  found.error = false;
  // No pattern has been set, so there is nothing to search.
  if (mask_[0] == 0 && wideMask_[0] == 0) return false;
  for (;;) {
    // Once a search has ended, each later call returns false until SetPattern starts a new one.
    if (!firstCall_ && handle_ == kInvalidFindHandle) return false;
    handle_ = SearchStep(mask_, wideMask_, firstCall_ ? kInvalidFindHandle : handle_, found);
    if (handle_ == kInvalidFindHandle) {
      firstCall_ = false;
      return false;
    }
    found.isFolder = IsFolderAttribute(found.attributes);
    firstCall_ = false;
    // "." and ".." are skipped by going round the loop for the next entry.
    if (!IsDotEntry(FindNamePart(found.name))) return true;
  }
}

bool FindSingle(const char* name, const WideChar* wideName, FoundFile& found) {
  found.error = false;
  // Only a name without wildcards is looked up: one search step, and the handle is closed at once.
  if (ContainsWildcards(name, wideName)) return false;
  FindHandle handle = SearchStep(name, wideName, kInvalidFindHandle, found);
  if (handle == kInvalidFindHandle) return false;
  SysFindClose(handle);
  found.isFolder = IsFolderAttribute(found.attributes);
  return true;
}

// ---- Folders, attributes, names ----

int MakeFolder(const char* name, const WideChar* wideName, uint32_t attributes) {
  // The result is 0 on success, 2 when the parent path is missing, and 1 on any other failure,
  // including a folder that already exists.
  if (SysCreateFolder(name, wideName)) {
    WriteAttributes(name, wideName, attributes);
    return 0;
  }
  uint32_t error = SysLastError();
  return error == kErrorFileNotFound || error == kErrorPathNotFound ? 2 : 1;
}

void CreateFolderChain(const char* name, const WideChar* wideName, bool skipLast) {
  if (name == nullptr) name = "";
  // Each prefix up to a backslash is created in turn: "a\b\c" gives "a", "a\b" and, unless
  // skipLast is set, "a\b\c".
  bool wideMode = wideName != nullptr && wideName[0] != 0;
  const char* p = name;
  for (int i = 0;; ++i) {
    // In wide mode the narrow name can end before the wide one; the narrow prefix is then
    // converted from the wide prefix.
    bool narrowEnded = *p == 0 || p - name >= kNameBufferSize;
    if (wideMode ? i >= kNameBufferSize || wideName[i] == 0 : narrowEnded) break;
    if (wideMode ? wideName[i] == '\\' : *p == '\\') {
      WideChar widePrefix[kNameBufferSize];
      char narrowPrefix[kNameBufferSize];
      if (wideMode) CopyName(widePrefix, wideName, static_cast<size_t>(i));
      if (!narrowEnded)
        CopyName(narrowPrefix, name, static_cast<size_t>(p - name));
      else if (!WideToAnsi(widePrefix, narrowPrefix, kNameBufferSize))
        narrowPrefix[0] = 0;
      // Existing folders simply fail to be created again.
      MakeFolder(narrowPrefix, wideMode ? widePrefix : nullptr, 0);
    }
    // NextChar steps over a whole double-byte character, so a trail byte equal to '\\' is not
    // taken for a separator.
    if (!narrowEnded) p = p[1] != 0 ? NextChar(leadByteTable, p) : p + 1;
  }
  // A name ending in a separator had its last folder created inside the loop.
  if (!skipLast && !IsSeparator(*FindLastCharacter(name))) MakeFolder(name, wideName, 0);
}

bool PathExists(const char* name, const WideChar* wideName) {
  return SysGetAttributes(name, wideName) != kInvalidAttributes;
}

uint32_t ReadAttributes(const char* name, const WideChar* wideName) {
  return SysGetAttributes(name, wideName);
}

bool IsFolderAttribute(uint32_t attributes) {
  return attributes != kInvalidAttributes && (attributes & kAttrFolder) != 0;
}

bool WriteAttributes(const char* name, const WideChar* wideName, uint32_t attributes) {
  return SysSetAttributes(name, wideName, attributes);
}

bool RemoveFile(const char* name, const WideChar* wideName) {
  return SysDeleteFile(name, wideName);
}

void FullPathOf(const char* name, char* output) {
  char full[kNameBufferSize];
  // A result of 0 means failure, and a value at or above the buffer size is the size that would
  // have been needed.
  uint32_t length = SysFullPathName(name, full, kNameBufferSize);
  // A path that does not fit (or no path at all) leaves the name as it is.
  if (length > 0 && length < kNameBufferSize)
    StrCopy(output, full);
  else if (output != name)
    CopyName(output, name);
}

FileTimes::FileTimes(const BrokenDownTime* modification, const BrokenDownTime* creation,
                     const BrokenDownTime* access) {
  // The entries are kept in system-call order (creation, access, modification); a missing time or
  // year 0 leaves a null pointer, so the system leaves that time unchanged.
  const BrokenDownTime* given[3] = {creation, access, modification};
  for (int i = 0; i < 3; ++i) {
    if (given[i] != nullptr && given[i]->year != 0) {
      times[i] = ToFileTime(*given[i]);
      pointers[i] = &times[i];
    }
  }
}

bool SetHandleTimes(FileHandle handle, const BrokenDownTime* modification,
                    const BrokenDownTime* creation, const BrokenDownTime* access) {
  FileTimes given(modification, creation, access);
  return SysSetFileTimes(handle, given.pointers[0], given.pointers[1], given.pointers[2]);
}

void ApplyFileTimes(const char* name, const BrokenDownTime* modification,
                    const BrokenDownTime* creation, const BrokenDownTime* access) {
  if (NtMajorVersion() == 0) return;  // folders cannot be opened on the older systems
  FileTimes given(modification, creation, access);
  // The call by name is tried first; when it fails, the folder is opened as a handle and its times
  // are set through that handle.
  if (SysSetFileTimesByName(name, given.pointers[0], given.pointers[1], given.pointers[2]))
    return;
  uint32_t attributes = ReadAttributes(name, nullptr);
  bool readOnlyCleared = false;
  // The read-only flag is cleared so that opening for writing succeeds, and the old attributes are
  // restored only when it was cleared.
  if (attributes != kInvalidAttributes && (attributes & kAttrReadOnly) != 0) {
    WriteAttributes(name, nullptr, 0);
    readOnlyCleared = true;
  }
  FileOpenRequest request;
  request.name = name;
  request.access = FileAccess::ReadWrite;
  request.shareWrite = true;
  request.disposition = FileDisposition::OpenExisting;
  request.folderForTimes = true;
  FileHandle handle = SysOpenFile(request);
  if (handle != kInvalidFileHandle) {
    SetHandleTimes(handle, modification, creation, access);
    SysClose(handle);
  }
  if (readOnlyCleared) WriteAttributes(name, nullptr, attributes);
}

// ---- Times ----

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

BrokenDownTime SplitLocalFileTime(uint64_t local) {
  BrokenDownTime time;
  // Ticks per second are 2^7 * 78125: seconds and then days by short divisions.
  uint32_t rest, secondOfDay;
  // 10^7 is 2^7 * 78125. Example: 12345678 ticks >> 7 gives 96450, which divided by 78125 is 1
  // rest 18325; the fraction is 18325*128 + 78 = 2345678.
  uint64_t seconds = DivideShort(local >> 7, 78125, &rest);
  time.fraction = static_cast<int32_t>(rest << 7 | (local & 127));
  uint32_t days = static_cast<uint32_t>(DivideShort(seconds, 86400, &secondOfDay));
  CivilFromDays(days, &time.year, &time.month, &time.day);
  time.hour = static_cast<int32_t>(secondOfDay / 3600);
  time.minute = static_cast<int32_t>(secondOfDay / 60 % 60);
  time.second = static_cast<int32_t>(secondOfDay % 60);
  // 0 is Sunday, so day 0 (a Monday) gives 1.
  time.dayOfWeek = static_cast<int32_t>((days + 1) % 7);  // 1601-01-01 was a Monday
  // dayOfYear counts from 0 on January 1; one day is added after February in leap years.
  time.dayOfYear = time.day - 1;
  for (int month = 1; month < time.month; ++month) time.dayOfYear += kMonthLengths[month - 1];
  if (time.month > 2 && IsLeapYear(time.year)) ++time.dayOfYear;
  return time;
}

bool JoinLocalFileTime(const BrokenDownTime& time, uint64_t* local) {
  // Years 1601 to 30827 cover the range of a file time; the fraction is not range-checked here.
  if (time.year < 1601 || time.year > 30827 || time.month < 1 || time.month > 12 ||
      time.day < 1 || time.day > DaysInMonth(time.year, time.month) || time.hour < 0 ||
      time.hour > 23 || time.minute < 0 || time.minute > 59 || time.second < 0 ||
      time.second > 59)
    return false;
  uint32_t days = DaysFromCivil(static_cast<uint32_t>(time.year),
                                static_cast<uint32_t>(time.month),
                                static_cast<uint32_t>(time.day));
  uint32_t secondOfDay = static_cast<uint32_t>(time.hour * 3600 + time.minute * 60 + time.second);
  // days is widened to 64 bits by multiplying with the 64-bit kTicksPerDay.
  int64_t ticks = static_cast<int64_t>(days * kTicksPerDay) +
                  static_cast<int64_t>(secondOfDay) * kTicksPerSecond + time.fraction;
  if (ticks < 0) return false;
  *local = static_cast<uint64_t>(ticks);
  return true;
}

BrokenDownTime FromFileTime(uint64_t fileTime) {
  uint64_t local;
  // If the system cannot convert the time to local time, the UTC value is split as it stands.
  if (!SysUtcToLocalFileTime(fileTime, &local)) local = fileTime;
  return SplitLocalFileTime(local);
}

// A time the system could not represent (a field out of range, a year outside 1601 to
// 30827) gives 0.
uint64_t ToFileTime(const BrokenDownTime& time) {
  uint64_t local, utc;
  // 0 is the result of every failure, and it is also the value that IsLater gives to an absent
  // time.
  if (!JoinLocalFileTime(time, &local) || !SysLocalToUtcFileTime(local, &utc)) return 0;
  return utc;
}

// DOS layout: bits 0-4 hold seconds/2, 5-10 the minute, 11-15 the hour, 16-20 the day, 21-24 the
// month and 25-31 the year minus 1980.
uint32_t EncodeDosTime(const BrokenDownTime& time) {
  return static_cast<uint32_t>(time.second / 2) | static_cast<uint32_t>(time.minute) << 5 |
         static_cast<uint32_t>(time.hour) << 11 | static_cast<uint32_t>(time.day) << 16 |
         static_cast<uint32_t>(time.month) << 21 | static_cast<uint32_t>(time.year - 1980) << 25;
}

BrokenDownTime DecodeDosTime(uint32_t dosTime) {
  BrokenDownTime time;
  // DOS times keep only even seconds, so an odd second is lost in a round trip.
  time.second = static_cast<int32_t>(dosTime & 0x1F) * 2;
  time.minute = static_cast<int32_t>(dosTime >> 5 & 0x3F);
  time.hour = static_cast<int32_t>(dosTime >> 11 & 0x1F);
  time.day = static_cast<int32_t>(dosTime >> 16 & 0x1F);
  time.month = static_cast<int32_t>(dosTime >> 21 & 0x0F);
  // fraction, dayOfWeek and dayOfYear stay 0.
  time.year = static_cast<int32_t>(dosTime >> 25) + 1980;
  return time;
}

// dayOfWeek and dayOfYear are not compared.
bool TimesEqual(const BrokenDownTime& a, const BrokenDownTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.fraction == b.fraction;
}

bool IsLater(const BrokenDownTime& a, const BrokenDownTime& b) {
  // A time with year 0 counts as 0, the earliest value, as does any time that ToFileTime cannot
  // convert.
  uint64_t first = a.year != 0 ? ToFileTime(a) : 0;
  uint64_t second = b.year != 0 ? ToFileTime(b) : 0;
  return first > second;
}

bool IsLaterOrEqual(const BrokenDownTime& a, const BrokenDownTime& b) {
  // Equality is checked on the fields rather than on converted file times, so two times that both
  // fail to convert are not equal unless their fields match.
  return IsLater(a, b) || TimesEqual(a, b);
}
