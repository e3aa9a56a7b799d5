// The POSIX file backend's own conventions: '\' names, UTF-8 on disk, permission bits as
// attributes, device types and the wildcard rules.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/scratch_folder.h"

namespace {

class FilesPosixTest : public ::testing::Test {
 protected:
  // The scratch folder as the system sees it.
  std::string SystemName(const std::string& name) {
    std::string path = scratch.File(name);
    for (char& c : path)
      if (c == '\\') c = '/';
    return path;
  }
  mode_t Mode(const std::string& name) {
    struct stat info;
    return stat(SystemName(name).c_str(), &info) == 0 ? info.st_mode : 0;
  }
  void MakeFile(const std::string& name) {
    int fd = open(SystemName(name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0) << name;
    close(fd);
  }

  ScratchFolder scratch;
};

// Local to UTC keeps the offset found last where the hours around agree on it: every hour of
// a year with two changes of daylight saving, the minutes around them, in order and shuffled,
// give what the system's own conversion gives.
TEST(LocalTimePosix, LocalToUtcAgreesWithTheSystemAcrossChangesOfOffset) {
  // Without a zone file for the named zone the test has no two changes of offset to cross, so it
  // skips instead of failing.
  if (access("/usr/share/zoneinfo/Europe/Berlin", R_OK) != 0) GTEST_SKIP() << "no zone data";
  const char* saved = getenv("TZ");
  // The value is copied, because the string getenv points to may be overwritten by the setenv
  // below.
  std::string savedZone = saved != nullptr ? saved : "";
  setenv("TZ", "Europe/Berlin", 1);
  // tzset makes mktime read the new TZ; the restore at the end calls it again for the same reason.
  tzset();
  const time_t yearStart = 1609459200;  // 2021-01-01 00:00 read as local time
  std::vector<time_t> locals;
  // Hourly values over 365 days form the ordered run.
  for (time_t t = yearStart; t < yearStart + 365 * 86400; t += 3600) locals.push_back(t);
  for (time_t change : {time_t(1616893200), time_t(1635642000)})  // 2021-03-28, 2021-10-31 02:00
    for (time_t t = change - 4 * 3600; t < change + 4 * 3600; t += 60) locals.push_back(t);
  std::vector<time_t> shuffled = locals;
  // The fixed seed makes the shuffle repeat from run to run. Appending the shuffled copy after the
  // ordered run makes consecutive calls jump across changes of offset, which tests the offset kept
  // from the last call.
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
  locals.insert(locals.end(), shuffled.begin(), shuffled.end());
  for (time_t local : locals) {
    tm broken;
    // gmtime_r splits the number into fields with no offset, so the fields hold the local
    // wall-clock time. tm_isdst set to -1 lets mktime decide daylight saving, and mktime's result
    // is the reference UTC.
    gmtime_r(&local, &broken);
    broken.tm_isdst = -1;
    const time_t expected = mktime(&broken);
    uint64_t utc = 0;
    // The seconds are put in the backend's file time form: add the fixed epoch offset, then scale
    // to 10000000 ticks per second. The check below undoes both, so only whole seconds are
    // compared.
    ASSERT_TRUE(SysLocalToUtcFileTime((static_cast<uint64_t>(local) + 11644473600ULL) * 10000000,
                                      &utc));
    ASSERT_EQ(static_cast<uint64_t>(expected) + 11644473600ULL, utc / 10000000) << local;
  }
  // TZ is restored as it was, or removed if it was absent, so later tests see the starting zone.
  if (saved != nullptr)
    setenv("TZ", savedZone.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST_F(FilesPosixTest, WideNamesWinAndLandOnDiskAsUtf8) {
  std::string narrow = scratch.File("ignored.txt");
  std::u16string wide;
  // The wide name is the scratch path widened one byte per char16_t, plus an e-acute. When both
  // names are given the wide one must be used, and it is stored on disk as UTF-8 bytes C3 A9.
  for (char c : scratch.File("caf")) wide += static_cast<char16_t>(c);
  wide += u"\u00e9.txt";
  // The copy lets the test prove that the backend did not rewrite the caller's narrow string.
  std::string before = narrow;
  FileOpenRequest request;
  request.name = narrow.c_str();
  request.wideName = wide.c_str();
  request.access = FileAccess::ReadWrite;
  request.disposition = FileDisposition::CreateAlways;
  FileHandle handle = SysOpenFile(request);
  ASSERT_NE(kInvalidFileHandle, handle);
  SysClose(handle);
  EXPECT_EQ(before, narrow) << "the caller's name stays as it was";
  EXPECT_EQ(0, access(SystemName("caf\xc3\xa9.txt").c_str(), F_OK));
  EXPECT_NE(0, access(SystemName("ignored.txt").c_str(), F_OK));
}

TEST_F(FilesPosixTest, FullPathsUseBackslashes) {
  char current[4096], full[kNameBufferSize];
  ASSERT_NE(nullptr, getcwd(current, sizeof(current)));
  std::string expected = current;
  for (char& c : expected)
    if (c == '/') c = '\\';
  // Both separators are accepted and '..' removes b, so "a/b\..\c" resolves against the working
  // folder to its path plus \a\c, with every '/' shown as '\'.
  ASSERT_NE(0u, SysFullPathName("a/b\\..\\c", full, sizeof(full)));
  EXPECT_EQ(expected + "\\a\\c", full);
  // A '..' at the root stays at the root, so "\x\..\..\y\" becomes "\y\".
  ASSERT_NE(0u, SysFullPathName("\\x\\..\\..\\y\\", full, sizeof(full)));
  EXPECT_STREQ("\\y\\", full) << "the root has no parent; a trailing separator stays";
  ASSERT_NE(0u, SysFullPathName("/", full, sizeof(full)));
  EXPECT_STREQ("\\", full);
}

TEST_F(FilesPosixTest, ReadOnlyIsTheAbsenceOfWriteBits) {
  MakeFile("file.txt");
  std::string name = scratch.File("file.txt");
  // Read-only means all three write bits (0222) are cleared. Archive is read back even after
  // setting 0, so a regular file reports it whatever was set.
  ASSERT_TRUE(SysSetAttributes(name.c_str(), nullptr, kAttrReadOnly | kAttrArchive));
  EXPECT_EQ(0u, Mode("file.txt") & 0222);
  EXPECT_EQ(kAttrReadOnly | kAttrArchive, SysGetAttributes(name.c_str(), nullptr));
  ASSERT_TRUE(SysSetAttributes(name.c_str(), nullptr, 0));
  EXPECT_NE(0u, Mode("file.txt") & S_IWUSR);
  EXPECT_EQ(kAttrArchive, SysGetAttributes(name.c_str(), nullptr));

  // A folder stays writable: on Windows its read-only bit does not stop writing into it.
  std::string folder = scratch.File("folder");
  ASSERT_TRUE(SysCreateFolder(folder.c_str(), nullptr));
  // The read-only request on a folder keeps the owner's write bit, and reading back gives
  // kAttrFolder alone.
  ASSERT_TRUE(SysSetAttributes(folder.c_str(), nullptr, kAttrReadOnly));
  EXPECT_NE(0u, Mode("folder") & S_IWUSR);
  EXPECT_EQ(kAttrFolder, SysGetAttributes(folder.c_str(), nullptr));
}

// The backend keeps the position of regular files itself; it must match the system's after
// every kind of move, and data must land where the system position says.
TEST_F(FilesPosixTest, KeptPositionFollowsReadsWritesSeeksAndFailures) {
  std::string name = scratch.File("kept.bin");
  FileOpenRequest request;
  request.name = name.c_str();
  request.access = FileAccess::ReadWrite;
  request.disposition = FileDisposition::CreateAlways;
  FileHandle handle = SysOpenFile(request);
  ASSERT_NE(kInvalidFileHandle, handle);
  // The handle is the descriptor itself, so lseek on it shows the system position next to the one
  // the backend keeps.
  int fd = static_cast<int>(handle);
  auto expectPosition = [&](int64_t expected, const char* step) {
    EXPECT_EQ(expected, SysSeek(handle, 0, SeekOrigin::Current)) << step;
    EXPECT_EQ(expected, lseek(fd, 0, SEEK_CUR)) << step;
  };
  uint32_t written = 0;
  char buffer[16] = {};
  expectPosition(0, "created");
  ASSERT_TRUE(SysWrite(handle, "0123456789", 10, &written));
  expectPosition(10, "written");
  ASSERT_EQ(8, SysSeek(handle, 8, SeekOrigin::Begin));
  // The file holds 10 bytes, so a 16-byte read at 8 returns 2 and the position is 10, not 8 + 16.
  EXPECT_EQ(2, SysRead(handle, buffer, sizeof(buffer)));
  expectPosition(10, "short read");
  EXPECT_EQ(0, SysRead(handle, buffer, sizeof(buffer)));
  expectPosition(10, "read at the end");
  // Seeking -5 from the end of 10 bytes gives 5, and truncating there leaves "01234".
  ASSERT_EQ(5, SysSeek(handle, -5, SeekOrigin::End));
  ASSERT_TRUE(SysTruncateHere(handle));
  expectPosition(5, "truncated");
  EXPECT_EQ(5, SysSeek(handle, 5, SeekOrigin::Begin));
  ASSERT_TRUE(SysWrite(handle, "x", 1, &written));
  expectPosition(6, "written after the truncation");
  // A target before the start fails with -1, whether absolute or 6 - 7 relative, and leaves the
  // position at 6.
  EXPECT_EQ(-1, SysSeek(handle, -1, SeekOrigin::Begin));
  expectPosition(6, "failed seek");
  EXPECT_EQ(-1, SysSeek(handle, -7, SeekOrigin::Current));
  expectPosition(6, "failed relative seek");
  EXPECT_TRUE(SysClose(handle));

  request.access = FileAccess::Read;
  request.disposition = FileDisposition::OpenExisting;
  handle = SysOpenFile(request);
  ASSERT_NE(kInvalidFileHandle, handle);
  fd = static_cast<int>(handle);
  expectPosition(0, "opened");
  EXPECT_EQ(6, SysRead(handle, buffer, sizeof(buffer)));
  // Reading "01234x" shows that the one byte written after the truncation landed at offset 5.
  EXPECT_EQ(0, memcmp(buffer, "01234x", 6));
  EXPECT_FALSE(SysWrite(handle, "y", 1, &written)) << "opened for reading only";
  expectPosition(6, "failed write");
  EXPECT_TRUE(SysClose(handle));
}

TEST_F(FilesPosixTest, AClosedHandleLeavesNothingForTheNextDescriptor) {
  std::string name = scratch.File("closed.txt");
  FileOpenRequest request;
  request.name = name.c_str();
  request.access = FileAccess::ReadWrite;
  request.disposition = FileDisposition::CreateAlways;
  FileHandle handle = SysOpenFile(request);
  ASSERT_NE(kInvalidFileHandle, handle);
  ASSERT_TRUE(SysClose(handle));
  int pipeEnds[2];
  ASSERT_EQ(0, pipe(pipeEnds));
  // pipe() takes the lowest free descriptor, so it reuses the closed handle's number. The backend
  // must see a pipe there and no kept position, hence the -1 from the seek.
  ASSERT_EQ(handle, pipeEnds[0]) << "the lowest free descriptor is taken again";
  EXPECT_EQ(FileType::Pipe, SysFileType(pipeEnds[0]));
  EXPECT_EQ(-1, SysSeek(pipeEnds[0], 0, SeekOrigin::Current));
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

// A missing name is told from a missing folder as things stood when the call failed, even
// when the code is asked for only after the folder was made or removed.
TEST_F(FilesPosixTest, MissingNameCodesDescribeTheMomentOfFailure) {
  std::string absent = scratch.File("absent");
  std::string present = scratch.File("present");
  ASSERT_TRUE(SysCreateFolder(present.c_str(), nullptr));

  // The call fails because the folder is absent. The successful SysCreateFolder in between must
  // leave the code as it was, and the code must not be worked out at the time of asking, when the
  // folder exists.
  EXPECT_EQ(kInvalidAttributes, SysGetAttributes((absent + "\\x").c_str(), nullptr));
  ASSERT_TRUE(SysCreateFolder(absent.c_str(), nullptr));
  EXPECT_EQ(kErrorPathNotFound, SysLastError()) << "folder made afterwards";

  EXPECT_EQ(kInvalidAttributes, SysGetAttributes((present + "\\x").c_str(), nullptr));
  ASSERT_TRUE(SysRemoveFolder(present.c_str()));
  EXPECT_EQ(kErrorFileNotFound, SysLastError()) << "folder removed afterwards";

  EXPECT_EQ(kInvalidAttributes, SysGetAttributes((present + "\\x").c_str(), nullptr));
  // An explicit SysSetLastError replaces the code recorded by the failure.
  SysSetLastError(kErrorAccessDenied);
  EXPECT_EQ(kErrorAccessDenied, SysLastError()) << "a code set later wins";
}

TEST_F(FilesPosixTest, DevicesAndPipes) {
  FileOpenRequest request;
  // The backslash name maps to /dev/full, a character device whose writes fail with ENOSPC, which
  // the backend reports as kErrorDiskFull.
  request.name = "\\dev\\full";
  request.access = FileAccess::ReadWrite;
  FileHandle handle = SysOpenFile(request);
  ASSERT_NE(kInvalidFileHandle, handle);
  EXPECT_EQ(FileType::Char, SysFileType(handle));
  // written starts at 1 so the test shows the failed write sets it to 0.
  uint32_t written = 1;
  EXPECT_FALSE(SysWrite(handle, "x", 1, &written));
  EXPECT_EQ(0u, written);
  EXPECT_EQ(kErrorDiskFull, SysLastError());
  SysClose(handle);

  int pipeEnds[2];
  ASSERT_EQ(0, pipe(pipeEnds));
  EXPECT_EQ(FileType::Pipe, SysFileType(pipeEnds[0]));
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST_F(FilesPosixTest, WildcardsMatchCharactersWithCase) {
  MakeFile("caf\xc3\xa9.txt");
  MakeFile("a.txt");
  const struct {
    const char* mask;
    const char* found;  // null: no match
  } cases[] = {
      {"caf?.txt", "caf\xc3\xa9.txt"},  // one character, two bytes
      {"caf??.txt", nullptr},
      {"*.TXT", nullptr},
      {"a*", "a.txt"},
      {"*a.t?t", "a.txt"},
  };
  for (const auto& c : cases) {
    SysFindData found;
    FindHandle handle = SysFindFirst(scratch.File(c.mask).c_str(), nullptr, &found);
    if (c.found == nullptr) {
      EXPECT_EQ(kInvalidFindHandle, handle) << c.mask;
      continue;
    }
    ASSERT_NE(kInvalidFindHandle, handle) << c.mask;
    EXPECT_STREQ(c.found, found.name) << c.mask;
    // Each mask matches exactly one file, so SysFindNext must report no more.
    EXPECT_FALSE(SysFindNext(handle, &found)) << c.mask;
    SysFindClose(handle);
  }
}

}  // namespace
