// Formatting with the %s %c %d %u %x subset into bounded buffers.
#include "core/text_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Wraps the va_list form. The returned length must equal strlen of the result, so it counts the
// characters written without the terminator.
std::string Format(const char* format, ...) {
  char buffer[2048];
  va_list arguments;
  va_start(arguments, format);
  int length = FormatTextV(buffer, format, arguments);
  va_end(arguments);
  EXPECT_EQ(static_cast<size_t>(length), strlen(buffer));
  return buffer;
}

TEST(Formatting, SupportedConversions) {
  EXPECT_EQ(Format("Extracting %s", "a\\b.txt"), "Extracting a\\b.txt");
  EXPECT_EQ(Format("%d|%d|%d", 0, -42, 2147483647), "0|-42|2147483647");
  EXPECT_EQ(Format("%d", static_cast<int>(0x80000000u)), "-2147483648");
  EXPECT_EQ(Format("%u", 0xFFFFFFFFu), "4294967295");
  EXPECT_EQ(Format("%08x", 0xBEEFu), "0000beef");
  EXPECT_EQ(Format("%X", 0xABCDEF12u), "ABCDEF12");
  // With zero padding the sign comes first and counts toward the width: -42 in width 5 becomes
  // -0042.
  EXPECT_EQ(Format("[%5d][%-5d][%05d]", 42, 42, -42), "[   42][42   ][-0042]");
  EXPECT_EQ(Format("[%6s][%-6s]", "ab", "ab"), "[    ab][ab    ]");
  EXPECT_EQ(Format("%c%c", 'o', 'k'), "ok");
  EXPECT_EQ(Format("100%%"), "100%");
  // A null %s argument prints "(null)" instead of being dereferenced.
  EXPECT_EQ(Format("%s", static_cast<const char*>(nullptr)), "(null)");
  EXPECT_EQ(Format("%ld %lu", -1L, 7UL), "-1 7");
  // %I64u takes a 64-bit argument: 0x123456789 prints as 4886718345.
  EXPECT_EQ(Format("%I64u %lld", 0x123456789ull, -5ll), "4886718345 -5");
}

TEST(Formatting, OutputIsBounded) {
  char buffer[8];
  memset(buffer, '#', sizeof(buffer));
  // The size includes the terminator: size 5 keeps "abc-" plus a NUL at index 4 and returns 4, and
  // byte 5 stays untouched.
  EXPECT_EQ(FormatTextN(buffer, 5, "%s-%d", "abc", 12345), 4);
  EXPECT_STREQ(buffer, "abc-");
  EXPECT_EQ(buffer[5], '#');
  // Size 1 leaves room only for the terminator, so the result is empty and the return value is 0.
  EXPECT_EQ(FormatTextN(buffer, 1, "%s", "abc"), 0);
  EXPECT_STREQ(buffer, "");
  buffer[0] = '#';
  EXPECT_EQ(FormatTextN(buffer, 0, "%s", "abc"), 0);
  EXPECT_EQ(buffer[0], '#');  // size 0 writes nothing
  EXPECT_EQ(FormatTextN(buffer, 4, "%08x", 1u), 3);  // padding is cut as well
  EXPECT_STREQ(buffer, "000");

  // The unbounded form stops where the formatting call it mirrors does: 1024 bytes.
  std::string longText(3000, 'n');
  char large[4096];
  memset(large, '#', sizeof(large));
  // The unbounded form stops at 1024 bytes including the terminator: 1023 characters, a NUL at
  // index 1023 and byte 1024 untouched, so "tail" is never reached.
  EXPECT_EQ(FormatText(large, "%s%s", longText.c_str(), "tail"), 1023);
  EXPECT_EQ(large[1023], 0);
  EXPECT_EQ(large[1024], '#');
}

}  // namespace
