// The small runtime: string routines, number parsing, formatting, process services and the
// responsiveness check.
#include "platform/runtime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "extract/error_state.h"
#include "frontend/front_end.h"
#include "platform/platform.h"

namespace {

// MemRealloc of null allocates a fresh block, and growth from 16 to 4096 bytes keeps the earlier
// contents. MemFree accepts null as well as a real block.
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

// Shifting "abcde" up by two over itself needs a back-to-front copy, giving "ababcdeh". Shifting
// down needs front-to-back, giving "cdefgfgh". MemCompare with n = 2 ignores the differing third
// byte.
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

// StrCopyN writes until the terminator or until n units, whichever comes first. For "ab" with n =
// 6 that is three bytes; for "abcdef" with n = 3 it is exactly three, without a terminator.
// WideCopyN keeps the same rule on 16-bit units.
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

// A proper prefix never compares equal. StrCompareN stops at n or at a terminator, so "ab" and
// "abc" with n = 3 differ at the terminator against 'c'.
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

// Every search returns a pointer into the text or null. Looking for 0 gives null, not the end
// pointer. StrFindAny picks the earliest matching position in the text: '?' at offset 4 in
// "name?*", though '*' is listed first.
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

// Digits are accumulated from the first character up to the first non-digit, so "-5" and " 7" give
// 0. "4294967296" is one past the 32-bit maximum. Each case is widened to WideChar to check that
// both overloads agree.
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

// Formats into a 2048-byte local buffer and checks that the returned count equals the terminated
// length, so each conversion test below also checks the return value.
std::string Format(const char* format, ...) {
  char buffer[2048];
  va_list arguments;
  va_start(arguments, format);
  int length = FormatTextV(buffer, format, arguments);
  va_end(arguments);
  EXPECT_EQ(static_cast<size_t>(length), strlen(buffer));
  return buffer;
}

// '-' left-justifies, and '0' pads after the sign, so -42 in width 5 becomes "-0042". x and X
// choose letter case, and a null %s prints "(null)". The l, ll and I64 modifiers consume wider
// arguments so later conversions stay aligned.
TEST(Formatting, SupportedConversions) {
  EXPECT_EQ(Format("Extracting %s", "a\\b.txt"), "Extracting a\\b.txt");
  EXPECT_EQ(Format("%d|%d|%d", 0, -42, 2147483647), "0|-42|2147483647");
  EXPECT_EQ(Format("%d", static_cast<int>(0x80000000u)), "-2147483648");
  EXPECT_EQ(Format("%u", 0xFFFFFFFFu), "4294967295");
  EXPECT_EQ(Format("%08x", 0xBEEFu), "0000beef");
  EXPECT_EQ(Format("%X", 0xABCDEF12u), "ABCDEF12");
  EXPECT_EQ(Format("[%5d][%-5d][%05d]", 42, 42, -42), "[   42][42   ][-0042]");
  EXPECT_EQ(Format("[%6s][%-6s]", "ab", "ab"), "[    ab][ab    ]");
  EXPECT_EQ(Format("%c%c", 'o', 'k'), "ok");
  EXPECT_EQ(Format("100%%"), "100%");
  EXPECT_EQ(Format("%s", static_cast<const char*>(nullptr)), "(null)");
  EXPECT_EQ(Format("%ld %lu", -1L, 7UL), "-1 7");
  EXPECT_EQ(Format("%I64u %lld", 0x123456789ull, -5ll), "4886718345 -5");
}

// The size given to FormatTextN includes the terminator. Size 5 keeps "abc-" and returns 4, size 1
// keeps only the terminator, and size 0 writes nothing. The result counts stored characters, not
// the full output.
TEST(Formatting, OutputIsBounded) {
  char buffer[8];
  memset(buffer, '#', sizeof(buffer));
  EXPECT_EQ(FormatTextN(buffer, 5, "%s-%d", "abc", 12345), 4);
  EXPECT_STREQ(buffer, "abc-");
  EXPECT_EQ(buffer[5], '#');
  EXPECT_EQ(FormatTextN(buffer, 1, "%s", "abc"), 0);
  EXPECT_STREQ(buffer, "");
  buffer[0] = '#';
  EXPECT_EQ(FormatTextN(buffer, 0, "%s", "abc"), 0);
  EXPECT_EQ(buffer[0], '#');  // size 0 writes nothing
  EXPECT_EQ(FormatTextN(buffer, 4, "%08x", 1u), 3);  // padding is cut as well
  EXPECT_STREQ(buffer, "000");

  // The unbounded form stops where the formatting call it mirrors does: 1024 bytes.
  std::string longText(3000, 'n');
  // 3004 characters of output are cut to 1023 plus a terminator at index 1023, leaving byte 1024
  // untouched.
  char large[4096];
  memset(large, '#', sizeof(large));
  EXPECT_EQ(FormatText(large, "%s%s", longText.c_str(), "tail"), 1023);
  EXPECT_EQ(large[1023], 0);
  EXPECT_EQ(large[1024], '#');
}

// EXPECT_EXIT runs the call in a child process, so the exit code can be checked without ending the
// test run.
TEST(Process, ExitProgramEndsWithTheCode) {
  EXPECT_EXIT(ExitProgram(7), testing::ExitedWithCode(7), "");
}

// %NAME% expands to the variable's value, while unknown names and a trailing lone '%' stay
// literal. The return value counts the terminator, or is 0 when the nine-character value overflows
// 8 bytes. Setting null removes the variable.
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

// A 4-byte buffer makes SysModulePath fail. Both the path and the command line must contain the
// test program's name.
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

// Unsigned subtraction keeps the elapsed count right even if the counter wraps between reads.
TEST(Process, TickCountAdvancesAcrossSleep) {
  uint32_t before = SysTickCount();
  SysSleep(100);
  EXPECT_GE(SysTickCount() - before, 50u);  // some systems tick in 15 ms steps
}

// Counts pumped messages and can request cancellation.
class CountingFrontEnd : public FrontEnd {
 public:
  void PumpOneMessage() override { pumps++; }
  int pumps = 0;
};

// SetUp installs the counting front end and restarts the grace period so each test starts fresh.
// TearDown uninstalls it before the fixture's object is destroyed.
class KeepResponsiveTest : public testing::Test {
 protected:
  void SetUp() override {
    InstallFrontEnd(&frontEnd);
    ResetKeepResponsive();
  }
  void TearDown() override { InstallFrontEnd(nullptr); }
  CountingFrontEnd frontEnd;
};

// Two calls right after the reset pump nothing; after a 150 ms sleep each call pumps exactly once.
TEST_F(KeepResponsiveTest, QuietDuringGraceThenPumpsOnEveryCall) {
  frontEnd.cancelState = CancelRequested;  // not acted on during the grace either
  KeepResponsive();
  KeepResponsive();
  EXPECT_EQ(frontEnd.pumps, 0);
  frontEnd.cancelState = Running;
  SysSleep(150);
  KeepResponsive();
  KeepResponsive();
  EXPECT_EQ(frontEnd.pumps, 2);
}

// After the grace, both CancelRequested and Closing end the process with code 255. Each runs in
// its own death-test child, so the first exit does not stop the second check.
TEST_F(KeepResponsiveTest, CancelAfterGraceEndsWithUserBreak) {
  KeepResponsive();
  SysSleep(150);
  frontEnd.cancelState = CancelRequested;
  EXPECT_EXIT(KeepResponsive(), testing::ExitedWithCode(255), "");
  frontEnd.cancelState = Closing;
  EXPECT_EXIT(KeepResponsive(), testing::ExitedWithCode(255), "");
}

}  // namespace
