// Time conversions, folder creation, searching and attributes through the portable wrappers.
#include "support/local_time.h"
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/charset.h"
#include "platform/platform.h"
#include "support/scratch_folder.h"

namespace {


// Formats a time as year-month-day, hours:minutes:seconds and a seven-digit fraction. It is used
// in trace and failure messages.
std::string Describe(const BrokenDownTime& t) {
  char text[96];
  snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d.%07d", t.year, t.month, t.day,
           t.hour, t.minute, t.second, t.fraction);
  return text;
}

// ---- DOS date-times ----

struct DosCase {
  BrokenDownTime time;
  uint32_t dos;
  int decodedSecond;  // odd seconds are stored halved and come back one lower
};

TEST(DosTime, EncodesAndDecodesTheBitFields) {
  const DosCase cases[] = {
      {LocalTime(1980, 1, 2, 0, 0, 3), 0x00220001, 2},
      {LocalTime(1980, 1, 1, 0, 0, 0), 0x00210000, 0},
      {LocalTime(2004, 5, 6, 7, 8, 10), 0x30A63905, 10},
      {LocalTime(2107, 12, 31, 23, 59, 58), 0xFF9FBF7D, 58},
      {LocalTime(2024, 2, 29, 13, 0, 59), 0x585D681D, 58},
  };
  // Each case must encode to exactly its DOS value. Decoding must then match the input, with the
  // second replaced by decodedSecond. For example, 1980-01-02 00:00:03 comes back as 00:00:02.
  for (const DosCase& c : cases) {
    SCOPED_TRACE(Describe(c.time));
    EXPECT_EQ(c.dos, EncodeDosTime(c.time));
    BrokenDownTime back = DecodeDosTime(c.dos);
    BrokenDownTime expected = c.time;
    expected.second = c.decodedSecond;
    EXPECT_TRUE(TimesEqual(expected, back)) << Describe(back);
  }
}

// Decoding 0 yields 1980 with month 0 and day 0. ToFileTime turns down such a time with 0, the
// same failure value used for the out-of-range fields in RejectsFieldsOutOfRange.
TEST(DosTime, DecodesZeroWithoutValidation) {
  BrokenDownTime time = DecodeDosTime(0);
  EXPECT_EQ(1980, time.year);
  EXPECT_EQ(0, time.month);
  EXPECT_EQ(0, time.day);
  // Such a time names no instant.
  EXPECT_EQ(0u, ToFileTime(time));
}

// ---- File times and the calendar ----

struct CalendarCase {
  BrokenDownTime local;
  uint64_t localFileTime;  // the same wall-clock time counted from 1601-01-01
  // Days of the week count from 0 for Sunday, as in the 2000-12-31 case. Days of the year count
  // from 0 for January 1, so 1980-01-01 is 0 and 2000-12-31 is 365.
  int dayOfWeek, dayOfYear;
};

// Noon or thereabouts, so that no case falls into a daylight-saving gap in any time zone.
const CalendarCase kCalendar[] = {
    {LocalTime(1601, 1, 2, 12, 0, 0), 1296000000000ULL, 2, 1},
    {LocalTime(1900, 3, 1, 12, 0, 0), 94406256000000000ULL, 4, 59},
    {LocalTime(1980, 1, 1, 12, 0, 0), 119600496000000000ULL, 2, 0},
    {LocalTime(2000, 2, 29, 12, 34, 56, 1234567), 125963012961234567ULL, 2, 59},
    {LocalTime(2000, 12, 31, 12, 0, 0, 9999999), 126227376009999999ULL, 0, 365},
    {LocalTime(2004, 12, 31, 12, 0, 0), 127489680000000000ULL, 5, 365},
    {LocalTime(2024, 2, 29, 13, 0, 0, 1), 133536852000000001ULL, 4, 59},
    {LocalTime(2038, 1, 19, 12, 14, 8), 137919896480000000ULL, 2, 18},
    {LocalTime(2100, 3, 1, 12, 0, 0), 157520592000000000ULL, 1, 59},
    {LocalTime(2400, 12, 31, 12, 0, 0), 252455184000000000ULL, 0, 365},
};

TEST(FileTime, LocalTimesConvertToTheSystemsUtcAndBack) {
  for (const CalendarCase& c : kCalendar) {
    SCOPED_TRACE(Describe(c.local));
    uint64_t expectedUtc = 0;
    // The expected UTC value comes from the system's own local-to-UTC conversion. The test
    // therefore holds in whatever time zone it runs.
    ASSERT_TRUE(SysLocalToUtcFileTime(c.localFileTime, &expectedUtc));
    // ToFileTime reads the broken-down time as local time and returns UTC ticks.
    uint64_t utc = ToFileTime(c.local);
    EXPECT_EQ(expectedUtc, utc);

    // Converts the UTC ticks back to local time and must also fill in the weekday and the day of
    // the year.
    BrokenDownTime back = FromFileTime(utc);
    EXPECT_TRUE(TimesEqual(c.local, back)) << Describe(back);
    EXPECT_EQ(c.dayOfWeek, back.dayOfWeek);
    EXPECT_EQ(c.dayOfYear, back.dayOfYear);
  }
}

TEST(FileTime, RejectsFieldsOutOfRange) {
  const BrokenDownTime bad[] = {
      LocalTime(2023, 2, 29, 12, 0, 0), LocalTime(2024, 13, 1, 12, 0, 0), LocalTime(2024, 4, 31, 12, 0, 0),
      LocalTime(2024, 1, 1, 24, 0, 0),  LocalTime(2024, 1, 1, 12, 60, 0), LocalTime(1600, 12, 31, 12, 0, 0),
  };
  // The cases are, in order: February 29 in a year that is not a leap year, month 13, April 31,
  // hour 24, minute 60 and a year before 1601. Each must give 0.
  for (const BrokenDownTime& time : bad) EXPECT_EQ(0u, ToFileTime(time)) << Describe(time);
}

// Every day a file time can hold, from 1601-01-01 to the last tick (year 60056), against a
// calendar that steps one day at a time; each day at another time of day.
TEST(FileTime, CalendarArithmeticHoldsForEveryDay) {
  const uint64_t kTicksPerDay = 864000000000ULL;
  // This is the index of the last day a 64-bit tick count reaches. That day holds only part of its
  // ticks.
  const uint64_t kLastDay = UINT64_MAX / kTicksPerDay;
  int year = 1601, month = 1, day = 1, dayOfWeek = 1, dayOfYear = 0;
  int failures = 0;
  // Stops after five failures so that a systematic fault does not flood the output.
  for (uint64_t index = 0; index <= kLastDay && failures < 5; ++index) {
    // The unsigned product wraps modulo 2^64, which is defined behaviour. The remainder gives a
    // tick of day below one day that changes from day to day.
    uint64_t tickOfDay = index * 0x9E3779B97F4A7C15ULL % kTicksPerDay;
    if (index == 0) tickOfDay = 0;
    // This makes ticks equal to UINT64_MAX, because kLastDay * kTicksPerDay + UINT64_MAX %
    // kTicksPerDay is exactly UINT64_MAX.
    if (index == kLastDay) tickOfDay = UINT64_MAX % kTicksPerDay;  // the last tick of all
    uint64_t ticks = index * kTicksPerDay + tickOfDay;
    // With 10^7 ticks a second, a tick of day of 36000000001 splits into 01:00:00 with fraction 1.
    BrokenDownTime expected = LocalTime(year, month, day, static_cast<int>(tickOfDay / 36000000000ULL),
                                        static_cast<int>(tickOfDay / 600000000 % 60),
                                        static_cast<int>(tickOfDay / 10000000 % 60),
                                        static_cast<int>(tickOfDay % 10000000));
    BrokenDownTime split = SplitLocalFileTime(ticks);
    bool same = TimesEqual(expected, split) && split.dayOfWeek == dayOfWeek &&
                split.dayOfYear == dayOfYear;
    uint64_t joined = 0;
    // JoinLocalFileTime must round-trip every day up to year 30827 and refuse any later year, even
    // though SplitLocalFileTime still handles it.
    if (year <= 30827)
      same = same && JoinLocalFileTime(expected, &joined) && joined == ticks;
    else
      same = same && !JoinLocalFileTime(expected, &joined);
    if (!same) {
      ++failures;
      ADD_FAILURE() << "day " << index << ": expected " << Describe(expected) << " weekday "
                    << dayOfWeek << " day of year " << dayOfYear << ", split " << Describe(split)
                    << " weekday " << split.dayOfWeek << " day of year " << split.dayOfYear
                    << ", joined " << joined << " for " << ticks;
    }
    // The next day.
    static const int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int length = month == 2 && IsLeapYear(year) ? 29 : kLengths[month - 1];
    // 1601-01-01 starts at weekday 1, which matches the 1601-01-02 case in kCalendar having
    // weekday 2.
    dayOfWeek = (dayOfWeek + 1) % 7;
    ++dayOfYear;
    // Rolls over to the next month and the next year, and resets the day of the year to 0 on
    // January 1.
    if (++day > length) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
        dayOfYear = 0;
      }
    }
  }
  // The loop advances one day past kLastDay, which is still in 60056. It also stops early after
  // five failures, and then this check fails as well.
  EXPECT_EQ(60056, year);  // the last file time falls in 60056
}

// The first tick of 1601 is a time of its own, not "none"; a negative fraction before it is not.
TEST(FileTime, JoinsTheVeryFirstTick) {
  // The output is preset to 1, so reading back 0 proves the call wrote it.
  uint64_t local = 1;
  EXPECT_TRUE(JoinLocalFileTime(LocalTime(1601, 1, 1, 0, 0, 0), &local));
  EXPECT_EQ(0u, local);
  EXPECT_FALSE(JoinLocalFileTime(LocalTime(1601, 1, 1, 0, 0, 0, -1), &local));
  // 30828 lies just past the last year that can be joined, the same limit used in the every-day
  // loop.
  EXPECT_FALSE(JoinLocalFileTime(LocalTime(30828, 1, 1, 0, 0, 0), &local));
}

TEST(FileTime, LeapYears) {
  const struct {
    int year;
    bool leap;
  } cases[] = {{1600, true}, {1900, false}, {2000, true}, {2023, false},
               {2024, true}, {2100, false}, {2400, true}};
  // 1600 and 2400 are divisible by 400 and are leap years. 1900 and 2100 are divisible by 100 but
  // not by 400 and are not.
  for (const auto& c : cases) EXPECT_EQ(c.leap, IsLeapYear(c.year)) << c.year;
}

TEST(FileTime, OrdersTimesDownToTheFraction) {
  BrokenDownTime earlier = LocalTime(2010, 6, 1, 12, 0, 0, 5);
  BrokenDownTime later = LocalTime(2010, 6, 1, 12, 0, 0, 6);
  BrokenDownTime none;  // year 0: no time, earlier than any
  EXPECT_TRUE(IsLater(later, earlier));
  EXPECT_FALSE(IsLater(earlier, later));
  // IsLater is strict, so a time is never later than itself. IsLaterOrEqual accepts equal times.
  EXPECT_FALSE(IsLater(earlier, earlier));
  EXPECT_TRUE(IsLaterOrEqual(earlier, earlier));
  EXPECT_FALSE(IsLaterOrEqual(earlier, later));
  EXPECT_TRUE(IsLater(earlier, none));
  EXPECT_FALSE(IsLater(none, earlier));
  EXPECT_FALSE(TimesEqual(earlier, later));
}

// ---- Folders ----

class FileSystemTest : public ::testing::Test {
 protected:
  // Creates the file, or truncates it if it exists, and writes the content. An ASSERT failing here
  // returns only from this helper, so the calling test keeps running.
  void MakeFile(const std::string& name, const char* content = "data") {
    FileOpenRequest request;
    request.name = name.c_str();
    request.access = FileAccess::ReadWrite;
    request.disposition = FileDisposition::CreateAlways;
    FileHandle handle = SysOpenFile(request);
    ASSERT_NE(kInvalidFileHandle, handle) << name;
    uint32_t written = 0;
    ASSERT_TRUE(SysWrite(handle, content, static_cast<uint32_t>(strlen(content)), &written));
    ASSERT_TRUE(SysClose(handle));
  }
  bool IsFolder(const std::string& name) {
    return IsFolderAttribute(ReadAttributes(name.c_str(), nullptr));
  }

  ScratchFolder scratch;
};

TEST_F(FileSystemTest, MakeFolderTellsCreatedFromExistingFromMissingParent) {
  std::string folder = scratch.File("made");
  // MakeFolder returns 0 when it creates the folder, 1 when the folder already exists, and 2 when
  // the parent is missing. In the last case the parent is not created.
  EXPECT_EQ(0, MakeFolder(folder.c_str(), nullptr, 0));
  EXPECT_TRUE(IsFolder(folder));
  EXPECT_EQ(1, MakeFolder(folder.c_str(), nullptr, 0));
  EXPECT_EQ(2, MakeFolder(scratch.File("missing\\child").c_str(), nullptr, 0));
  EXPECT_FALSE(PathExists(scratch.File("missing").c_str(), nullptr));
}

TEST_F(FileSystemTest, CreateFolderChainCreatesEveryMissingFolder) {
  // The trailing separator makes c a folder too, so all three levels are created.
  CreateFolderChain(scratch.File("a\\b\\c\\").c_str(), nullptr, false);
  EXPECT_TRUE(IsFolder(scratch.File("a")));
  EXPECT_TRUE(IsFolder(scratch.File("a\\b")));
  EXPECT_TRUE(IsFolder(scratch.File("a\\b\\c")));

  // With skip-last, the last component is a file name still to be created.
  CreateFolderChain(scratch.File("x\\y\\file.txt").c_str(), nullptr, true);
  EXPECT_TRUE(IsFolder(scratch.File("x\\y")));
  EXPECT_FALSE(PathExists(scratch.File("x\\y\\file.txt").c_str(), nullptr));

  // Without skip-last, a path without a trailing separator ends in a folder too.
  CreateFolderChain(scratch.File("p\\q").c_str(), nullptr, false);
  EXPECT_TRUE(IsFolder(scratch.File("p\\q")));
}

TEST_F(FileSystemTest, CreateFolderChainFollowsTheWideName) {
  std::u16string wide;
  // Copies each byte of the scratch path unchanged into one UTF-16 unit. Two folders with
  // non-ASCII names are then appended.
  for (char c : scratch.Path()) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
  wide += u"\u00e4u\\\u00dfe\\";
  char narrow[kNameBufferSize];
  ASSERT_TRUE(WideToAnsi(wide.c_str(), narrow, sizeof(narrow)));
  // Both the narrow and the wide form are passed. The look-up below checks that the folders made
  // on disk carry the wide name.
  CreateFolderChain(narrow, wide.c_str(), false);

  FoundFile found;
  // Drops the trailing separator so that the look-up names the innermost folder.
  ASSERT_TRUE(FindSingle(nullptr, (wide.substr(0, wide.size() - 1)).c_str(), found));
  EXPECT_TRUE(found.isFolder);
  // A name beyond plain ASCII keeps its UTF-16 form.
  EXPECT_EQ(wide.substr(0, wide.size() - 1), std::u16string(found.wideName));
}

// ---- Searching ----

TEST_F(FileSystemTest, FileSearchYieldsEntriesButNotTheDotFolders) {
  // a.txt gets five bytes so that its size can be checked in the search results.
  MakeFile(scratch.File("a.txt"), "12345");
  MakeFile(scratch.File("b.dat"));
  MakeFile(scratch.File("noext"));
  ASSERT_EQ(0, MakeFolder(scratch.File("sub").c_str(), nullptr, 0));

  const struct {
    const char* mask;
    std::set<std::string> names;
  } cases[] = {
      {"*", {"a.txt", "b.dat", "noext", "sub"}},
      {"*.*", {"a.txt", "b.dat", "noext", "sub"}},
      {"*.txt", {"a.txt"}},
      {"?.dat", {"b.dat"}},
      {"*.none", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    FileSearch search;
    search.SetPattern(scratch.File(c.mask).c_str());
    std::set<std::string> names;
    FoundFile found;
    // Found names are full paths beginning with the scratch path, which is stripped off before the
    // name is compared.
    while (search.NextEntry(found)) {
      std::string name = found.name;
      ASSERT_EQ(scratch.Path(), name.substr(0, scratch.Path().size()));
      name = name.substr(scratch.Path().size());
      EXPECT_EQ(name == "sub", found.isFolder) << name;
      if (name == "a.txt") {
        EXPECT_EQ(5u, found.sizeLow);
        EXPECT_EQ(0u, found.sizeHigh);
      }
      EXPECT_EQ(0, found.wideName[0]) << "plain ASCII names carry no UTF-16 twin";
      names.insert(name);
    }
    // An error flag still clear after the loop shows that the search ran out of entries rather
    // than failing.
    EXPECT_FALSE(found.error);
    EXPECT_EQ(c.names, names);
    EXPECT_FALSE(search.NextEntry(found)) << "a finished search stays finished";
  }
}

TEST_F(FileSystemTest, FileSearchStartsOverWithANewPattern) {
  MakeFile(scratch.File("one.txt"));
  MakeFile(scratch.File("two.dat"));
  FileSearch search;
  FoundFile found;
  search.SetPattern(scratch.File("*.txt").c_str());
  // The first search is left unfinished. SetPattern must drop it and start over with the new
  // pattern.
  ASSERT_TRUE(search.NextEntry(found));
  search.SetPattern(scratch.File("*.dat").c_str());
  ASSERT_TRUE(search.NextEntry(found));
  EXPECT_EQ(scratch.File("two.dat"), found.name);
  EXPECT_FALSE(search.NextEntry(found));
}

TEST_F(FileSystemTest, FindSingleLooksUpOneName) {
  MakeFile(scratch.File("single.bin"), "abc");
  FoundFile found;
  ASSERT_TRUE(FindSingle(scratch.File("single.bin").c_str(), nullptr, found));
  EXPECT_EQ(scratch.File("single.bin"), found.name);
  EXPECT_EQ(3u, found.sizeLow);
  EXPECT_FALSE(found.isFolder);
  EXPECT_NE(0, found.modificationTime.year);
  EXPECT_EQ(EncodeDosTime(found.modificationTime), found.dosTime);

  // The scratch path without its trailing separator names the scratch folder itself.
  ASSERT_TRUE(FindSingle(scratch.Path().substr(0, scratch.Path().size() - 1).c_str(), nullptr,
                         found));
  EXPECT_TRUE(found.isFolder);

  // Wildcards are refused without a look-up; missing names are no error.
  const std::string misses[] = {scratch.File("single.*"), scratch.File("single.bi?"),
                                scratch.File("absent.bin"), scratch.File("absent\\x.bin")};
  for (const std::string& name : misses) {
    // The error flag is preset to true, so finding it cleared shows the call reset it and reported
    // a miss, not an error.
    found.error = true;
    EXPECT_FALSE(FindSingle(name.c_str(), nullptr, found)) << name;
    EXPECT_FALSE(found.error) << name;
  }
}

// ---- Attributes, deletion, full paths, folder times ----

TEST_F(FileSystemTest, ReadOnlyAttributeRoundTripsAndProtectsTheFile) {
  std::string name = scratch.File("locked.txt");
  MakeFile(name);
  uint32_t attributes = ReadAttributes(name.c_str(), nullptr);
  ASSERT_NE(kInvalidAttributes, attributes);
  EXPECT_EQ(0u, attributes & (kAttrReadOnly | kAttrFolder));

  ASSERT_TRUE(WriteAttributes(name.c_str(), nullptr, kAttrReadOnly));
  EXPECT_EQ(kAttrReadOnly, ReadAttributes(name.c_str(), nullptr) & kAttrReadOnly);
  // While the read-only attribute is set, deletion fails and the last error reads as access
  // denied.
  EXPECT_FALSE(RemoveFile(name.c_str(), nullptr));
  EXPECT_EQ(kErrorAccessDenied, SysLastError());

  ASSERT_TRUE(WriteAttributes(name.c_str(), nullptr, 0));
  EXPECT_EQ(0u, ReadAttributes(name.c_str(), nullptr) & kAttrReadOnly);
  EXPECT_TRUE(RemoveFile(name.c_str(), nullptr));
  EXPECT_FALSE(PathExists(name.c_str(), nullptr));
  // Once the file is deleted, reading its attributes gives the invalid value and writing them
  // fails.
  EXPECT_EQ(kInvalidAttributes, ReadAttributes(name.c_str(), nullptr));
  EXPECT_FALSE(WriteAttributes(name.c_str(), nullptr, 0));
}

TEST_F(FileSystemTest, FullPathOfResolvesDotsAndLeadsBackToTheFile) {
  MakeFile(scratch.File("target.txt"));
  char full[kNameBufferSize];
  // sub does not exist. The dot components are still resolved, leaving the path of target.txt.
  FullPathOf(scratch.File("sub\\..\\.\\target.txt").c_str(), full);
  EXPECT_EQ(scratch.File("target.txt"), full);
  EXPECT_TRUE(PathExists(full, nullptr));

  char current[kNameBufferSize];
  ASSERT_TRUE(SysGetCurrentFolder(current, sizeof(current)));
  FullPathOf("x\\..\\y.txt", full);
  std::string expected = current;
  // A separator is added only when the current folder does not already end in one.
  if (expected.back() != '\\') expected += '\\';
  EXPECT_EQ(expected + "y.txt", full);

  // Without a full path the name stays; in place too.
  FullPathOf("", full);
  EXPECT_STREQ("", full);
}

TEST_F(FileSystemTest, ApplyFileTimesSetsAFoldersTimes) {
  std::string folder = scratch.File("dated");
  ASSERT_EQ(0, MakeFolder(folder.c_str(), nullptr, 0));
  BrokenDownTime modification = LocalTime(2001, 9, 8, 12, 46, 40, 1234500);
  BrokenDownTime access = LocalTime(2002, 3, 4, 12, 0, 0);
  // No time is passed in the middle argument, and it is not checked. The modification time,
  // fraction 1234500 included, and the access time must both read back exactly.
  ApplyFileTimes(folder.c_str(), &modification, nullptr, &access);
  FoundFile found;
  ASSERT_TRUE(FindSingle(folder.c_str(), nullptr, found));
  EXPECT_TRUE(TimesEqual(modification, found.modificationTime))
      << Describe(found.modificationTime);
  EXPECT_TRUE(TimesEqual(access, found.accessTime)) << Describe(found.accessTime);
}

}  // namespace
