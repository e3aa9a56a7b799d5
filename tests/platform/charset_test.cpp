// Character sets: UTF-8 decoding and encoding, UTF-16 byte strings, code-page conversions, comparison and
// the lead-byte walks. Expectations hold for every ANSI code page that has the Latin-1
// letters used here (the UTF-8 of the POSIX backend, 1252 on Windows) and an OEM code page
// of 437.
#include "platform/charset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

std::u16string Decode(const char* text, int capacity) {
  std::vector<WideChar> out(static_cast<size_t>(capacity) + 4, u'#');
  DecodeUtf8(text, out.data(), capacity);
  for (size_t i = static_cast<size_t>(capacity); i < out.size(); i++)
    EXPECT_EQ(out[i], u'#') << "wrote past the capacity for " << text;
  return std::u16string(out.data());
}

TEST(DecodeUtf8, DecodesAndStopsAsSpecified) {
  struct Case {
    const char* text;
    int capacity;
    std::u16string expected;
  } cases[] = {
      {"AB", 1, u""},                                    // only the terminator fits
      {"AB", 2, u"A"},
      {"AB", 3, u"AB"},
      {"\xC3\xA9t\xC3\xA9", 16, u"\u00E9t\u00E9"},       // two-byte forms
      {"\xE2\x82\xAC!", 16, u"\u20AC!"},                  // three-byte form
      {"\xF0\x9F\x98\x80", 16, u"\xD83D\xDE00"},          // U+1F600 as a surrogate pair
      {"a\xF0\x9F\x98\x80", 3, u"a"},                     // the pair does not fit in one unit
      {"\xF4\x8F\xBF\xBF", 3, u"\xDBFF\xDFFF"},           // U+10FFFF, the last code point
      {"x\xF4\x90\x80\x80y", 16, u"x"},                   // above U+10FFFF ends the output
      {"A\x80" "B", 16, u"A"},                            // stray continuation byte
      {"A\xC3" "B", 16, u"A"},                            // missing continuation byte
      {"A\xE2\x82", 16, u"A"},                            // sequence cut by the terminator
      {"A\xF8\x88\x80\x80\x80", 16, u"A"},                // five-byte lead
      {"A\xFF", 16, u"A"},
      {"\xED\xA0\x80", 16, u"\xD800"},                    // encoded surrogates are not checked
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.text, c.capacity), c.expected) << c.text;

  // Overlong forms are not checked either: C0 80 decodes to a zero unit.
  WideChar out[4] = {u'#', u'#', u'#', u'#'};
  DecodeUtf8("\xC0\x80" "A", out, 4);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], u'A');
  EXPECT_EQ(out[2], 0);

  WideChar untouched = u'#';
  DecodeUtf8("A", &untouched, 0);
  EXPECT_EQ(untouched, u'#');
}

TEST(EncodeUtf8, EncodesAllRangesAndRepairsLoneSurrogates) {
  char out[32];
  const WideChar text[] = {u'A', 0x00E9, 0x20AC, 0xD83D, 0xDE00, 0xDC00, 0};
  EXPECT_EQ(EncodeUtf8(text, out, sizeof(out)), 1 + 2 + 3 + 4 + 3);
  EXPECT_STREQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD");
  // Only whole characters fit.
  EXPECT_EQ(EncodeUtf8(text, out, 4), 3);
  EXPECT_STREQ(out, "A\xC3\xA9");
}

TEST(Utf8Pieces, SequencesDecodeAsWrittenAndStrictnessIsSeparate) {
  struct Case {
    const char* what;
    const char* bytes;
    int left;
    int length;       // 0: no sequence
    uint32_t code;    // when length > 0
    bool strict;
  } cases[] = {
      {"ASCII", "A", 1, 1, 'A', true},
      {"two bytes", "\xC3\xA9", 2, 2, 0xE9, true},
      {"three bytes", "\xE2\x82\xAC", 3, 3, 0x20AC, true},
      {"four bytes", "\xF0\x9F\x98\x80", 4, 4, 0x1F600, true},
      {"cut by the count", "\xE2\x82\xAC", 2, 0, 0, false},
      {"cut by the terminator", "\xE2\x82", 16, 0, 0, false},
      {"stray continuation", "\x80", 1, 0, 0, false},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", 5, 0, 0, false},
      {"missing continuation", "\xC3" "B", 2, 0, 0, false},
      {"overlong", "\xC0\x80", 2, 2, 0, false},
      {"overlong slash", "\xE0\x80\xAF", 3, 3, '/', false},
      {"encoded surrogate", "\xED\xA0\x80", 3, 3, 0xD800, false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 4, 4, 0x110000, false},
      {"last code point", "\xF4\x8F\xBF\xBF", 4, 4, 0x10FFFF, true},
  };
  for (const Case& c : cases) {
    uint32_t code = 0xDEAD;
    int length = DecodeUtf8Sequence(c.bytes, c.left, &code);
    EXPECT_EQ(length, c.length) << c.what;
    if (c.length == 0) continue;
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(IsStrictUtf8(code, length), c.strict) << c.what;
    // Every strict value encodes back to the bytes it came from.
    if (c.strict) {
      char bytes[4];
      ASSERT_EQ(EncodeUtf8Char(code, bytes), length) << c.what;
      EXPECT_EQ(std::string(bytes, length), std::string(c.bytes, length)) << c.what;
    }
  }
}

TEST(Utf8Pieces, Utf16CodePointsPairSurrogatesAndRepairLoneOnes) {
  const WideChar text[] = {u'a', 0xD83D, 0xDE00, 0xDC00, 0xD800, u'b', 0xD800, 0};
  const uint32_t expected[] = {'a', 0x1F600, 0xFFFD, 0xFFFD, 'b', 0xFFFD, 0};
  const WideChar* p = text;
  for (uint32_t code : expected) EXPECT_EQ(NextUtf16CodePoint(p), code);
  EXPECT_EQ(p, text + 8);  // past the terminator

  WideChar units[2];
  EXPECT_EQ(EncodeUtf16(0x20AC, units), 1);
  EXPECT_EQ(units[0], 0x20AC);
  EXPECT_EQ(EncodeUtf16(0x1F600, units), 2);
  EXPECT_EQ(std::u16string(units, 2), u"\xD83D\xDE00");
}

TEST(LeBytes, RoundTripAndLimits) {
  unsigned char bytes[8];
  memset(bytes, 0xAA, sizeof(bytes));
  WideToLeBytes(u"\u00E9", bytes, 4);
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 6),
            (std::vector<unsigned char>{0xE9, 0x00, 0x00, 0x00, 0xAA, 0xAA}));

  memset(bytes, 0xAA, sizeof(bytes));
  WideToLeBytes(u"\u1234\uABCD", bytes, 1);  // stops at the maximum, unterminated
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 3),
            (std::vector<unsigned char>{0x34, 0x12, 0xAA}));

  const unsigned char stored[] = {'a', 0, 0x34, 0x12, 0, 0, 'z', 0};
  WideChar wide[4] = {u'#', u'#', u'#', u'#'};
  LeBytesToWide(stored, wide, 4);
  EXPECT_EQ(std::u16string(wide, 4), std::u16string(u"a\u1234\0#", 4));
  wide[0] = wide[1] = u'#';
  LeBytesToWide(stored, wide, 1);
  EXPECT_EQ(wide[0], u'a');
  EXPECT_EQ(wide[1], u'#');
}

TEST(PlainAscii, PrintableRangeOnly) {
  EXPECT_TRUE(IsPlainAscii(""));
  EXPECT_TRUE(IsPlainAscii(" Setup~1.exe\x7F"));
  EXPECT_FALSE(IsPlainAscii("tab\there"));
  EXPECT_FALSE(IsPlainAscii("caf\xE9"));
  EXPECT_TRUE(IsPlainAscii(u""));
  EXPECT_TRUE(IsPlainAscii(u"name.txt"));
  EXPECT_FALSE(IsPlainAscii(u"\x001F"));
  EXPECT_FALSE(IsPlainAscii(u"caf\u00E9"));
  EXPECT_FALSE(IsPlainAscii(u"\u0100"));
}

// The ANSI form of a UTF-16 text, whatever the ANSI code page is.
std::string Ansi(const std::u16string& text) {
  char out[kNameBufferSize];
  EXPECT_TRUE(WideToAnsi(text.c_str(), out, sizeof(out)));
  return out;
}

std::u16string Wide(const std::string& text) {
  WideChar out[kNameBufferSize];
  EXPECT_TRUE(AnsiToWide(text.c_str(), out, kNameBufferSize));
  return out;
}

TEST(AnsiWide, RoundTripAndCapacity) {
  const std::u16string text = u"Caf\u00E9 \u00C4rger \u00DF";
  std::string ansi = Ansi(text);
  EXPECT_EQ(Wide(ansi), text);

  WideChar wide[4];
  EXPECT_FALSE(AnsiToWide("abcd", wide, 4));  // no room for the terminator
  EXPECT_TRUE(AnsiToWide("abc", wide, 4));
  EXPECT_EQ(std::u16string(wide), u"abc");
  char narrow[4];
  EXPECT_FALSE(WideToAnsi(u"abcd", narrow, 4));
  EXPECT_TRUE(WideToAnsi(u"abc", narrow, 4));
  EXPECT_STREQ(narrow, "abc");
}

TEST(OemAnsi, ConvertsThroughTheOemCodePage) {
  // 0x82, 0x87, 0x90 and 0x99 are e-acute, c-cedilla, E-acute and O-diaeresis in CP437.
  EXPECT_EQ(Wide(OemToAnsiStatic("\x82t\x87 \x90\x99.TXT")), u"\u00E9t\u00E7 \u00C9\u00D6.TXT");
  const char* first = OemToAnsiStatic("plain");
  EXPECT_STREQ(first, "plain");
  EXPECT_EQ(OemToAnsiStatic("other"), first);  // one process-wide buffer

  char buffer[kNameBufferSize] = "\x82t\x82";
  OemToAnsi(buffer, buffer);  // in place
  EXPECT_EQ(Wide(buffer), u"\u00E9t\u00E9");
  AnsiToOem(buffer, buffer);  // and back, in place
  EXPECT_STREQ(buffer, "\x82t\x82");

  char oem[64];
  AnsiToOem(Ansi(u"\u00C7a \u00FC\u00E5").c_str(), oem);
  EXPECT_STREQ(oem, "\x80" "a \x81\x86");
}

TEST(OemAnsi, LongNamesStayInsideTheBuffer) {
  std::string source(1500, '\x82');
  std::vector<char> out(kNameBufferSize + 64, '#');
  OemToAnsi(source.c_str(), out.data());
  size_t length = strlen(out.data());
  EXPECT_LT(length, static_cast<size_t>(kNameBufferSize));
  EXPECT_EQ(out[kNameBufferSize], '#');
  std::u16string wide = Wide(out.data());
  EXPECT_GT(wide.size(), 300u);
  EXPECT_EQ(wide, std::u16string(wide.size(), u'\u00E9'));  // whole characters only
}

TEST(UpperOemChar, UpperCasesThroughAnsi) {
  struct Case {
    char in, out;
  } cases[] = {
      {'a', 'A'},       {'z', 'Z'},       {'Q', 'Q'},       {'1', '1'},     {':', ':'},
      {'\x87', '\x80'},  // c-cedilla
      {'\x82', '\x90'},  // e-acute
      {'\x84', '\x8E'},  // a-diaeresis
      {'\x94', '\x99'},  // o-diaeresis
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<unsigned char>(UpperOemChar(c.in)), static_cast<unsigned char>(c.out))
        << static_cast<int>(static_cast<unsigned char>(c.in));
}

TEST(CompareNoCase, IgnoresCaseAndOrders) {
  EXPECT_EQ(CompareNoCase("Setup.EXE", "setup.exe"), 0);
  EXPECT_EQ(CompareNoCase("", ""), 0);
  EXPECT_EQ(CompareNoCase(Ansi(u"\u00C9COLE \u00D6L").c_str(), Ansi(u"\u00E9cole \u00F6l").c_str()), 0);
  EXPECT_LT(CompareNoCase("abc", "ABD"), 0);
  EXPECT_GT(CompareNoCase("b", "A"), 0);
  EXPECT_LT(CompareNoCase("ab", "AB1"), 0);
  EXPECT_NE(CompareNoCase("kub", "exe"), 0);

  EXPECT_EQ(CompareNoCaseN("KUBSFX123", "kubsfx", 6), 0);
  EXPECT_EQ(CompareNoCaseN("kubSfx", "KubSFX-other", 6), 0);
  EXPECT_NE(CompareNoCaseN("Kub", "KubSFX", 6), 0);  // a shorter name does not match
  EXPECT_NE(CompareNoCaseN("KubSFY", "KubSFX", 6), 0);
}

TEST(LeadBytes, TableMatchesTheCodePage) {
  LeadByteTable table;
  InitLeadByteTable(table);
  EXPECT_EQ(table.multiByte, SysMaxCharSize() > 1);
  for (int b = 0; b < 256; b++) {
    EXPECT_EQ(table.isLead[b], SysIsLeadByte(static_cast<unsigned char>(b))) << b;
    EXPECT_EQ(leadByteTable.isLead[b], table.isLead[b]) << "filled before main";
  }
  for (int b = 0; b < 0x80; b++) EXPECT_FALSE(table.isLead[b]) << b;
  EXPECT_EQ(leadByteTable.multiByte, table.multiByte);
}

TEST(LeadBytes, WalksSkipTrailBytes) {
  // A double-byte table in which 0x81 leads: its trail byte '\' is not a separator.
  LeadByteTable table{};
  table.isLead[0x81] = true;
  table.multiByte = true;
  const char* name = "\x81\\a\\b\x81\\";
  EXPECT_EQ(NextChar(table, name), name + 2);
  EXPECT_EQ(NextChar(table, name + 2), name + 3);
  EXPECT_EQ(FindCharMb(table, name, '\\'), name + 3);
  EXPECT_EQ(FindLastCharMb(table, name, '\\'), name + 3);
  EXPECT_EQ(FindCharMb(table, name, 'z'), nullptr);
  EXPECT_EQ(FindCharMb(table, name, 0), nullptr);

  const char* cut = "a\x81";  // a lead byte right before the terminator
  EXPECT_EQ(NextChar(table, cut + 1), cut + 2);
  EXPECT_EQ(FindLastCharMb(table, cut, 'a'), cut);

  LeadByteTable single{};
  EXPECT_EQ(FindCharMb(single, name, '\\'), name + 1);
  EXPECT_EQ(FindLastCharMb(single, name, '\\'), name + 6);
}

TEST(NtMajorVersion, NonzeroSoWideNamesAreUsed) {
  EXPECT_GT(NtMajorVersion(), 0);
  EXPECT_EQ(NtMajorVersion(), NtMajorVersion());
}

}  // namespace
