// Memory and string routines, number parsing and process services.
#include "platform/memory.h"
#include "platform/strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

// A null block passed to MemRealloc acts as a fresh 16-byte allocation. After growth to 4096 bytes
// the first 16 bytes still hold 'x'. MemFree accepts both a real block and null without effect.
TEST(Memory, ReallocOfNullAllocatesAndFreeOfNullIsHarmless) {
  char* block = static_cast<char*>(MemRealloc(nullptr, 16));
  ASSERT_NE(block, nullptr);
  MemFill(block, 'x', 16);
  block = static_cast<char*>(MemRealloc(block, 4096));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[15], 'x');  // contents survive growth
  MemFree(block);
  MemFree(nullptr);
}

// Sizes below, at and between large pages: every byte is usable (the sanitizer build checks the
// ends) and the block goes back to the ordinary heap.
TEST(Memory, LargeBlocksHoldEveryByteAndFreeLikeOthers) {
  // Sizes run from 2 bytes through one 4096-byte page and exactly 2 MiB up to 5 MiB plus 12345, so
  // both exact multiples and a ragged tail are covered. Writing distinct values at the first and
  // last byte shows the whole requested range is addressable.
  for (size_t size : {size_t{2}, size_t{4096}, size_t{2} << 20, (size_t{5} << 20) + 12345}) {
    uint8_t* block = static_cast<uint8_t*>(MemAllocLarge(size));
    ASSERT_NE(block, nullptr) << size;
    MemFill(block, 0x5A, size);
    block[size - 1] = 0xA5;
    EXPECT_EQ(0x5A, block[0]);
    EXPECT_EQ(0xA5, block[size - 1]);
    MemFree(block);
  }
}

// Moving "abcde" two places up over itself must copy from the back to give "ab"+"abcde"+"h".
// Moving "cdefg" down must copy from the front and leaves the old "fgh" tail. MemCompare looks
// only at the first n bytes.
TEST(Memory, MoveHandlesOverlapInBothDirections) {
  char up[] = "abcdefgh";
  MemMove(up + 2, up, 5);
  EXPECT_STREQ(up, "ababcdeh");
  char down[] = "abcdefgh";
  MemMove(down, down + 2, 5);
  EXPECT_STREQ(down, "cdefgfgh");
  EXPECT_EQ(MemCompare("abc", "abd", 2), 0);
  EXPECT_NE(MemCompare("abc", "abd", 3), 0);
}

// StrCopyN stops after the terminator or after n units, whichever comes first. "ab" with n = 6
// writes three bytes; "abcdef" with n = 3 writes exactly three, leaving the caller to terminate.
TEST(Strings, BoundedCopyNeitherPadsNorTerminatesAtTheLimit) {
  char buffer[8];
  memset(buffer, '#', sizeof(buffer));
  StrCopyN(buffer, "ab", 6);
  EXPECT_EQ(std::string(buffer, 8), std::string("ab\0#####", 8));  // stops after the terminator
  memset(buffer, '#', sizeof(buffer));
  StrCopyN(buffer, "abcdef", 3);
  EXPECT_EQ(std::string(buffer, 8), "abc#####");  // no terminator when n is reached first

  WideChar wide[6];
  for (WideChar& unit : wide) unit = u'#';
  WideCopyN(wide, u"xyz", 2);
  EXPECT_EQ(std::u16string(wide, 6), u"xy####");
  WideCopyN(wide, u"q", 5);
  EXPECT_EQ(std::u16string(wide, 6), std::u16string(u"q\0####", 6));
}

// CopyName stores at most count characters and at most kNameBufferSize - 1, always terminates, and
// returns the stored length. A count of size_t(-1) leaves only the buffer bound, and null text
// gives an empty name.
TEST(Names, CopyNameCutsAtTheCountAndTheBufferAndAlwaysTerminates) {
  const std::string longest(kNameBufferSize - 1, 'n');
  const std::string tooLong(kNameBufferSize + 5, 'n');
  struct Case {
    const char* what;
    const char* text;
    size_t count;
    std::string expected;
  } cases[] = {
      {"whole", "dir\\file.txt", kNameBufferSize, "dir\\file.txt"},
      {"prefix", "dir\\file.txt", 4, "dir\\"},
      {"count beyond the text", "ab", 100, "ab"},
      {"nothing", "ab", 0, ""},
      {"null text", nullptr, kNameBufferSize, ""},
      {"as long as fits", longest.c_str(), kNameBufferSize, longest},
      {"cut to the buffer", tooLong.c_str(), static_cast<size_t>(-1), longest},
  };
  for (const Case& c : cases) {
    std::string buffer(kNameBufferSize + 8, '#');
    // The buffer is eight bytes longer than kNameBufferSize and filled with '#', so a stray write
    // at index kNameBufferSize shows up in the guard check below.
    size_t length = CopyName(&buffer[0], c.text, c.count);
    EXPECT_EQ(length, c.expected.size()) << c.what;
    EXPECT_EQ(std::string(buffer.c_str()), c.expected) << c.what;
    EXPECT_EQ(buffer[kNameBufferSize], '#') << c.what << ": wrote past the buffer";
  }
}

TEST(Names, CopyNameTakesOverlappingTextAndWideNames) {
  char name[kNameBufferSize] = "..\\..\\inside.txt";
  // The source starts six bytes into the same buffer, after "..\..\", so the ten characters of
  // "inside.txt" land at the front over the text still being read.
  EXPECT_EQ(CopyName(name, name + 6), 10u);  // moving a name down within its own buffer
  EXPECT_STREQ(name, "inside.txt");

  WideChar wide[kNameBufferSize];
  // Count 5 keeps "caf", the single 16-bit unit for é and the backslash. The null wide source
  // below still leaves a terminated empty name.
  EXPECT_EQ(CopyName(wide, u"caf\u00E9\\x", 5), 5u);
  EXPECT_EQ(std::u16string(wide), u"caf\u00E9\\");
  EXPECT_EQ(CopyName(wide, static_cast<const WideChar*>(nullptr)), 0u);
  EXPECT_EQ(wide[0], 0);
}

// StrCompare treats a proper prefix as different. StrCompareN with n = 3 compares the terminator
// of "ab" against 'c', so those two differ too.
TEST(Strings, CopyAppendLengthAndCompare) {
  char buffer[32];
  StrCopy(buffer, "dir");
  StrAppend(buffer, "\\file");
  EXPECT_STREQ(buffer, "dir\\file");
  EXPECT_EQ(StrLength(buffer), 8u);
  EXPECT_EQ(StrCompare(buffer, "dir\\file"), 0);
  EXPECT_NE(StrCompare("a", "ab"), 0);
  EXPECT_GT(StrCompare("\xE9", "z"), 0);  // bytes compare unsigned
  EXPECT_EQ(StrCompareN("abcX", "abcY", 3), 0);
  EXPECT_NE(StrCompareN("ab", "abc", 3), 0);
  EXPECT_EQ(StrCompareN("ab\0x", "ab\0y", 4), 0);  // nothing after the terminator counts

  WideChar wide[32];
  WideCopy(wide, u"dir");
  WideAppend(wide, u"\\f");
  EXPECT_EQ(std::u16string(wide), u"dir\\f");
  EXPECT_EQ(WideLength(wide), 5u);
}

// A search for the value 0 returns null rather than a pointer to the end. StrFindAny returns the
// earliest position in the text holding any listed character, not the first listed one, and an
// empty set matches nothing.
TEST(Strings, SearchesNeverFindTheTerminator) {
  const char* text = "a.b.c";
  EXPECT_EQ(StrFindChar(text, '.'), text + 1);
  EXPECT_EQ(StrFindLastChar(text, '.'), text + 3);
  EXPECT_EQ(StrFindChar(text, 0), nullptr);
  EXPECT_EQ(StrFindLastChar(text, 0), nullptr);
  EXPECT_EQ(StrFindChar(text, 'z'), nullptr);
  EXPECT_EQ(StrFindChar("x\xE9y", 0xE9)[1], 'y');  // a byte above 0x7F given as an int
  const char* name = "name?*";
  EXPECT_EQ(StrFindAny(name, "*?"), name + 4);
  EXPECT_EQ(StrFindAny(name, "<>"), nullptr);
  EXPECT_EQ(StrFindAny(name, ""), nullptr);

  const WideChar* wide = u"a\\b/c";
  EXPECT_EQ(WideFindChar(wide, u'\\'), wide + 1);
  EXPECT_EQ(WideFindLastChar(wide, u'b'), wide + 2);
  EXPECT_EQ(WideFindChar(wide, 0), nullptr);
  EXPECT_EQ(WideFindLastChar(wide, 0), nullptr);
  EXPECT_EQ(WideFindAny(wide, u"/\\"), wide + 1);
  EXPECT_EQ(WideFindAny(wide, u"?"), nullptr);
}

// ParseDecimal accumulates digits from the first character and stops at the first non-digit, so a
// sign or leading space yields 0. Each case is widened byte by byte to check that the WideChar
// overload agrees.
TEST(Numbers, ParseDecimalReadsLeadingDigitsOnly) {
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {
      {"12ab", 12}, {"-5", 0},      {"", 0},          {" 7", 0},
      {"007", 7},   {"4294967295", 4294967295u}, {"4294967296", 0},  // wraps, no overflow check
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseDecimal(c.text), c.value) << c.text;
    WideChar wide[32];
    size_t i = 0;
    for (; c.text[i] != 0; i++) wide[i] = static_cast<unsigned char>(c.text[i]);
    wide[i] = 0;
    EXPECT_EQ(ParseDecimal(wide), c.value) << c.text;
  }
  // Full-width digits are not decimal digits here.
  EXPECT_EQ(ParseDecimal(u"3\xFF14"), 3u);
  EXPECT_TRUE(IsDecimalDigit('0'));
  EXPECT_TRUE(IsDecimalDigit('9'));
  EXPECT_FALSE(IsDecimalDigit('/'));
  EXPECT_FALSE(IsDecimalDigit(':'));
  EXPECT_FALSE(IsDecimalDigit(0xB2));  // superscript two in Latin-1
}
// EXPECT_EXIT runs the call in a child process, so the exit code is observed without ending the
// test run.
TEST(Process, SysExitProcessEndsWithTheCode) {
  EXPECT_EXIT(SysExitProcess(7), testing::ExitedWithCode(7), "");
}

// %NAME% is replaced by its value, while unknown names and a lone trailing '%' stay literal. The
// result is the stored size including the terminator, or 0 when "value one" cannot fit in 8 bytes.
// Setting null removes the variable.
TEST(Process, EnvironmentSetAndExpand) {
  ASSERT_TRUE(SysSetEnvironment("KUBTESTVAR", "value one"));
  char out[64];
  uint32_t stored = SysExpandEnvironment("[%KUBTESTVAR%] %KUB_NO_SUCH_NAME% 5%", out, sizeof(out));
  EXPECT_STREQ(out, "[value one] %KUB_NO_SUCH_NAME% 5%");
  EXPECT_EQ(stored, strlen(out) + 1);

  char small[8];
  EXPECT_EQ(SysExpandEnvironment("%KUBTESTVAR%", small, sizeof(small)), 0u);
  EXPECT_LT(strlen(small), sizeof(small));  // cut, but terminated

  ASSERT_TRUE(SysSetEnvironment("KUBTESTVAR", nullptr));
  SysExpandEnvironment("%KUBTESTVAR%", out, sizeof(out));
  EXPECT_STREQ(out, "%KUBTESTVAR%");
}

// SysModulePath reports failure when the buffer is too small, as with 4 bytes here. SysCommandLine
// hands back one pointer across calls.
TEST(Process, ModulePathAndCommandLineNameThisProgram) {
  char path[kNameBufferSize];
  ASSERT_TRUE(SysModulePath(path, sizeof(path)));
  EXPECT_NE(strstr(path, "test_platform"), nullptr) << path;
  EXPECT_EQ(strchr(path, '/'), nullptr) << "names inside the program use '\\' separators";
  char tiny[4];
  EXPECT_FALSE(SysModulePath(tiny, sizeof(tiny)));

  const char* line = SysCommandLine();
  ASSERT_NE(line, nullptr);
  EXPECT_NE(strstr(line, "test_platform"), nullptr) << line;
  EXPECT_EQ(SysCommandLine(), line);  // the same text every time
}

// The difference is taken in unsigned 32-bit arithmetic, so a counter that wraps between the two
// reads still gives the elapsed count.
TEST(Process, TickCountAdvancesAcrossSleep) {
  uint32_t before = SysTickCount();
  SysSleep(100);
  EXPECT_GE(SysTickCount() - before, 50u);  // some systems tick in 15 ms steps
}

}  // namespace
