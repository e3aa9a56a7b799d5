// The POSIX code pages: UTF-8 as ANSI (walked byte-wise), CP437 as OEM.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/charset.h"
#include "platform/platform.h"

namespace {

std::u16string Wide(const char* text) {
  WideChar out[kNameBufferSize];
  EXPECT_TRUE(AnsiToWide(text, out, kNameBufferSize));
  return out;
}

std::string Ansi(const std::u16string& text) {
  char out[kNameBufferSize];
  EXPECT_TRUE(WideToAnsi(text.c_str(), out, sizeof(out)));
  return out;
}

TEST(CodePagePosix, AnsiIsUtf8WalkedByteWise) {
  EXPECT_EQ(SysMaxCharSize(), 1);
  for (int b = 0; b < 256; b++) EXPECT_FALSE(SysIsLeadByte(static_cast<unsigned char>(b)));
  EXPECT_EQ(Wide("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), u"\u00E9\u20AC\xD83D\xDE00");
  EXPECT_EQ(Ansi(u"\u00E9\u20AC\xD83D\xDE00"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(Ansi(u"a\xD800" "b"), "a\xEF\xBF\xBD" "b");  // unpaired surrogate
  EXPECT_EQ(Ansi(u"a\xDC00"), "a\xEF\xBF\xBD");
  EXPECT_EQ(Wide("a\xFF" "b"), u"a\xFFFD" "b");           // invalid byte
  EXPECT_EQ(Wide("\xC0\xAF"), u"\xFFFD\xFFFD");            // overlong '/' is not a separator
  EXPECT_EQ(Wide("\xED\xA0\x80"), u"\xFFFD\xFFFD\xFFFD");  // encoded surrogate

  WideChar small[3];
  EXPECT_FALSE(AnsiToWide("\xF0\x9F\x98\x80" "a", small, 3));  // pair, letter, terminator
  char narrow[4];
  EXPECT_FALSE(WideToAnsi(u"\u20AC", narrow, 3));  // three bytes and the terminator
  EXPECT_TRUE(WideToAnsi(u"\u20AC", narrow, 4));
}

TEST(CodePagePosix, Cp437RoundTripsThroughUtf8) {
  for (int b = 1; b < 256; b++) {
    char oem[2] = {static_cast<char>(b), 0};
    char ansi[kNameBufferSize];
    OemToAnsi(oem, ansi);
    char back[kNameBufferSize];
    AnsiToOem(ansi, back);
    EXPECT_EQ(static_cast<unsigned char>(back[0]), b) << b;
    EXPECT_EQ(back[1], 0) << b;
  }
  EXPECT_EQ(Wide(OemToAnsiStatic("\xB0\xE1\xFB")), u"\u2591\u00DF\u221A");
  char oem[32];
  AnsiToOem("\xE4\xB8\xAD.txt", oem);  // CP437 has no CJK
  EXPECT_STREQ(oem, "?.txt");
  AnsiToOem("a\xFF" "b", oem);  // nor do invalid bytes
  EXPECT_STREQ(oem, "a?b");
}

TEST(CodePagePosix, LongOemNamesKeepWholeCharacters) {
  // 400 box-drawing characters need three UTF-8 bytes each: 341 fit in 1023 bytes.
  std::string source(400, '\xB0');
  char out[kNameBufferSize];
  OemToAnsi(source.c_str(), out);
  EXPECT_EQ(strlen(out), 1023u);
  EXPECT_EQ(Wide(out), std::u16string(341, u'\u2591'));
}

TEST(CodePagePosix, CaseFoldingCoversEuropeanScripts) {
  struct Case {
    std::u16string a, b;
  } equal[] = {
      {u"\u00C0\u00DE", u"\u00E0\u00FE"},           // Latin-1
      {u"\u0100\u0139\u017D", u"\u0101\u013A\u017E"},  // Latin Extended-A
      {u"\u0391\u03A9", u"\u03B1\u03C9"},           // Greek
      {u"\u0416\u0401", u"\u0436\u0451"},           // Cyrillic
  };
  for (const Case& c : equal) EXPECT_EQ(CompareNoCase(Ansi(c.a).c_str(), Ansi(c.b).c_str()), 0);
  EXPECT_NE(CompareNoCase(Ansi(u"\u00D7").c_str(), Ansi(u"\u00F7").c_str()), 0);  // signs
  EXPECT_NE(CompareNoCase("a\xFF", "a\xFE"), 0);  // distinct invalid bytes stay distinct
  EXPECT_LT(CompareNoCase("a", Ansi(u"\u00E9").c_str()), 0);  // code point order
  EXPECT_EQ(static_cast<unsigned char>(UpperOemChar('\x98')), 0x98);  // no capital y-diaeresis
}

}  // namespace
