// File times on POSIX systems: Windows file times (100 ns since 1601) to and from timespec,
// UTC to and from local time by the system's zone rules, and the current time.
#include <sys/stat.h>
#include <time.h>

#include "platform/posix/files_posix.h"

using namespace posix_files;

namespace {
constexpr int64_t kUnixEpochFileTime = 116444736000000000LL;  // 1970-01-01 in file time
constexpr int64_t kFileTicksPerSecond = 10000000;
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

namespace posix_files {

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

void UtimensTimes(const uint64_t* access, const uint64_t* modification, timespec times[2]) {
  times[0].tv_sec = times[1].tv_sec = 0;
  times[0].tv_nsec = times[1].tv_nsec = UTIME_OMIT;
  if (access != nullptr) times[0] = ToTimespec(*access);
  if (modification != nullptr) times[1] = ToTimespec(*modification);
}

}  // namespace posix_files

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

// The zone's offset from UTC at a moment, in seconds; false when it cannot be told.
bool OffsetAt(time_t moment, long* offset) {
  tm broken;
  if (localtime_r(&moment, &broken) == nullptr) return false;
  *offset = broken.tm_gmtoff;
  return true;
}

bool SysLocalToUtcFileTime(uint64_t local, uint64_t* utc) {
  time_t seconds;
  int64_t rest;
  tm broken;
  if (!SecondsOf(local, &seconds, &rest) || gmtime_r(&seconds, &broken) == nullptr)
    return Fail(kErrorInvalidParameter, false);
  // The times of one run mostly share an offset and lie hours away from a change of it. The
  // offset found last is tried first, and taken where the hours around agree on it: there the
  // local time exists once, as mktime would find it (which looks at the zone file again on
  // every call).
  static bool haveOffset = false;
  static long lastOffset = 0;
  constexpr time_t kClearance = 3 * 3600;
  if (haveOffset) {
    const time_t guess = seconds - lastOffset;
    long before, at, after;
    if (OffsetAt(guess - kClearance, &before) && OffsetAt(guess, &at) &&
        OffsetAt(guess + kClearance, &after) && before == lastOffset && at == lastOffset &&
        after == lastOffset) {
      int64_t result = kUnixEpochFileTime + static_cast<int64_t>(guess) * kFileTicksPerSecond +
                       rest;
      if (result < 0) return Fail(kErrorInvalidParameter, false);
      *utc = static_cast<uint64_t>(result);
      return true;
    }
  }
  // The wall-clock time read as local time; the zone rules decide daylight saving.
  broken.tm_isdst = -1;
  time_t utcSeconds = mktime(&broken);
  if (utcSeconds != static_cast<time_t>(-1)) {
    lastOffset = static_cast<long>(seconds - utcSeconds);
    haveOffset = true;
  }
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
