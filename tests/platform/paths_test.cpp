// Path-name operations, above all the sanitising that keeps stored names inside the
// destination folder.
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/charset.h"
#include "platform/strings.h"

namespace {

// Each byte passes through unsigned char, so bytes from 0x80 up become U+0080 to U+00FF instead of
// negative values.
std::u16string ToWide(const std::string& text) {
  std::u16string wide;
  for (unsigned char c : text) wide.push_back(c);
  return wide;
}

// Keeps only the low byte of each unit; for these tests it undoes ToWide.
std::string ToNarrow(const std::u16string& wide) {
  std::string text;
  for (char16_t c : wide) text.push_back(static_cast<char>(c));
  return text;
}

// Makes 0x81 a lead byte for the duration of a test, as in a double-byte ANSI code page.
class DoubleByteCodePage {
 public:
  // Copies the global table before changing it, and the destructor puts the copy back, so the lead
  // byte lasts only for the test.
  DoubleByteCodePage() : saved_(leadByteTable) {
    leadByteTable.isLead[0x81] = true;
    leadByteTable.multiByte = true;
  }
  ~DoubleByteCodePage() { leadByteTable = saved_; }

 private:
  LeadByteTable saved_;
};

TEST(Paths, Separators) {
  EXPECT_TRUE(IsSeparator('\\'));
  EXPECT_TRUE(IsSeparator('/'));
  EXPECT_FALSE(IsSeparator(':'));
  EXPECT_FALSE(IsSeparator(0));
}

TEST(Paths, FindNamePartInBothForms) {
  // Offset where the name part begins: after the last separator, or after a "X:" drive prefix.
  struct Case {
    const char* name;
    size_t offset;
  } cases[] = {
      {"", 0},        {"file", 0},        {"C:", 2},     {"C:file", 2}, {"dir/", 4},
      {"a\\b/c", 4},  {"\\\\srv\\s", 6},  {"C:\\x", 3},  {":", 0},
  };
  for (const Case& c : cases) {
    // The narrow and the wide overloads must agree on every case.
    EXPECT_EQ(FindNamePart(c.name) - c.name, static_cast<ptrdiff_t>(c.offset)) << c.name;
    std::u16string wide = ToWide(c.name);
    EXPECT_EQ(FindNamePart(wide.c_str()) - wide.c_str(), static_cast<ptrdiff_t>(c.offset)) << c.name;
  }
}

TEST(Paths, WalksRespectDoubleByteCharacters) {
  DoubleByteCodePage codePage;
  const char* name = "\x81\\x\x81.";  // the trail bytes are a backslash and a dot
  // "\x81\\" is one character, so its backslash is no separator and the whole string is the name.
  EXPECT_EQ(FindNamePart(name), name);
  EXPECT_EQ(FindExtension(name), nullptr);
  // The characters start at 0 ("\x81\\"), 2 ("x") and 3 ("\x81."), so the last one starts at
  // offset 3.
  EXPECT_EQ(FindLastCharacter(name), name + 3);
  const char* drive = "\x81:x";  // a double-byte character is no drive letter
  EXPECT_EQ(FindNamePart(drive), drive);
  // The pair "\x81\\" is one character, so the last real separator is the one at index 1, and
  // truncation leaves "d".
  char folder[] = "d\\\x81\\";
  TruncateToFolder(folder);
  EXPECT_STREQ(folder, "d");
  char unsafe[] = "\x81?";
  SanitizeFileName(unsafe, true);  // the trail byte is part of the character, not a '?'
  EXPECT_STREQ(unsafe, "\x81?");
}

TEST(Paths, LastCharacterAndExtension) {
  const char* empty = "";
  EXPECT_EQ(FindLastCharacter(empty), empty);
  const char* abc = "abc";
  EXPECT_EQ(FindLastCharacter(abc), abc + 2);

  const char* archive = "archive.tar.kub";
  // "archive" takes offsets 0 to 6; the dots are at 7 and 11, and the last one starts the
  // extension.
  EXPECT_EQ(FindExtension(archive), archive + 11);
  // A dot in the folder part is no extension, whichever separator follows it.
  EXPECT_EQ(FindExtension("dir.d\\file"), nullptr);
  EXPECT_EQ(FindExtension("dir.d/file"), nullptr);
  const char* hidden = "dir\\.profile";
  // A leading dot in the name part counts as the start of an extension.
  EXPECT_EQ(FindExtension(hidden), hidden + 4);

  // Comparison ignores case and leaves out the dot. "a." has an empty extension, while "exe"
  // without a dot has none.
  EXPECT_TRUE(ExtensionEquals("SETUP.Exe", "exe"));
  EXPECT_TRUE(ExtensionEquals("a.", ""));
  EXPECT_FALSE(ExtensionEquals("a.exe", "ex"));
  EXPECT_FALSE(ExtensionEquals("exe", "exe"));
  EXPECT_FALSE(ExtensionEquals("x.exe\\file", "exe"));
}

TEST(Paths, ContainsWildcardsPrefersTheWideName) {
  // An empty wide name falls back to the narrow one.
  EXPECT_TRUE(ContainsWildcards("*.txt", nullptr));
  EXPECT_TRUE(ContainsWildcards("a?", u""));
  EXPECT_FALSE(ContainsWildcards("a.txt", nullptr));
  EXPECT_FALSE(ContainsWildcards("*.txt", u"plain"));  // a non-empty wide name decides
  EXPECT_TRUE(ContainsWildcards("plain", u"x*"));
  EXPECT_TRUE(ContainsWildcards(nullptr, u"?"));
  EXPECT_FALSE(ContainsWildcards(nullptr, nullptr));
}

TEST(Paths, FolderParts) {
  struct Case {
    const char* name;
    const char* folderPart;  // CopyFolderPart
    const char* truncated;   // TruncateToFolder
  } cases[] = {
      {"file", "", ""},
      {"\\file", "\\", "\\"},
      {"C:\\file", "C:\\", "C:\\"},
      {"C:file", "C:", "C:"},
      {"dir\\sub\\file", "dir\\sub\\", "dir\\sub"},
      {"C:\\", "C:\\", "C:\\"},
      {"C:\\dir\\", "C:\\dir\\", "C:\\dir"},
      {"dir/file", "dir/", "dir"},
      {"\\\\srv\\share\\f", "\\\\srv\\share\\", "\\\\srv\\share"},
  };
  // CopyFolderPart keeps the trailing separator. TruncateToFolder drops it, except in a root such
  // as "\\" or "C:\\".
  for (const Case& c : cases) {
    char buffer[64];
    CopyFolderPart(c.name, buffer);
    EXPECT_STREQ(buffer, c.folderPart) << c.name;
    strcpy(buffer, c.name);
    CopyFolderPart(buffer, buffer);  // in place
    EXPECT_STREQ(buffer, c.folderPart) << c.name;
    strcpy(buffer, c.name);
    TruncateToFolder(buffer);
    EXPECT_STREQ(buffer, c.truncated) << c.name;
  }
}

TEST(Paths, FindVolumeNumber) {
  struct Case {
    const char* name;
    size_t offset;
  } cases[] = {
      {"setup.part07.kub", 11},
      {"disk12.kub", 5},
      {"vol.1x2.kub", 4},      // the number after the first dot
      {"disk1x2.kub", 6},      // a number before the first dot does not count
      {"vol.12x34.kub", 5},
      {"a1.b2.kub", 4},
      {"12.kub", 1},
      {"C:\\v.1\\disk2.kub", 11},  // only the name part's dot counts
      {"name.kub", 0},         // no digit: the first character
      {"", 0},
  };
  // The offset points at the last digit of the number found. For "disk12.kub" it is 5, the '2'.
  for (const Case& c : cases) {
    std::string name = c.name;
    EXPECT_EQ(FindVolumeNumber(&name[0]) - name.c_str(), static_cast<ptrdiff_t>(c.offset)) << c.name;
  }
}

TEST(Paths, SafeNamesAndSanitising) {
  struct Case {
    const char* name;
    bool safe;
    const char* strict;
    const char* lenient;
  } cases[] = {
      {"C:name", true, "C:name", "C:name"},
      {"name:stream", false, "name_stream", "name_stream"},
      {"ab:", false, "ab_", "ab_"},
      {"a<b:c", false, "a_b_c", "a<b_c"},
      {"a<b>?*|\"c", false, "a_b_____c", "a<b>__|\"c"},
      {"tab\there", false, "tab_here", "tab\there"},
      {"", false, "", ""},
      {"a", true, "a", "a"},
      {":", true, ":", ":"},
      {"dir\\f.txt", true, "dir\\f.txt", "dir\\f.txt"},
      {"caf\xE9", true, "caf\xE9", "caf\xE9"},
  };
  // Strict sanitising replaces <>?*|" and control characters as well as a colon that does not
  // follow a drive letter. Lenient sanitising replaces only ?, * and such a colon, so "a<b>?*|\"c"
  // keeps <, >, | and ".
  for (const Case& c : cases) {
    EXPECT_EQ(IsSafeFileName(c.name), c.safe) << c.name;
    char buffer[64];
    strcpy(buffer, c.name);
    SanitizeFileName(buffer, true);
    EXPECT_STREQ(buffer, c.strict) << c.name;
    // Apart from the empty name, the strict result must pass IsSafeFileName.
    EXPECT_TRUE(*buffer == 0 || IsSafeFileName(buffer)) << "strict result still unsafe: " << c.name;
    strcpy(buffer, c.name);
    SanitizeFileName(buffer, false);
    EXPECT_STREQ(buffer, c.lenient) << c.name;
  }
}

TEST(Paths, BackslashSeparators) {
  char source[] = "a/b\\c/";
  // Without an output buffer the change is made in place and the source is returned.
  EXPECT_EQ(BackslashSeparators(source), source);
  EXPECT_STREQ(source, "a\\b\\c\\");

  char original[] = "x/yz";
  char output[8];
  // "x/yz" needs 5 bytes with its terminator, so 5 is enough.
  EXPECT_EQ(BackslashSeparators(original, output, 5), output);
  EXPECT_STREQ(output, "x\\yz");
  EXPECT_STREQ(original, "x/yz");  // the source stays as it was
  strcpy(output, "junk");
  EXPECT_EQ(BackslashSeparators(original, output, 4), output);  // 4 characters need 5 bytes
  EXPECT_STREQ(output, "");
  EXPECT_EQ(BackslashSeparators(original, original, 1), original);  // same buffer: in place
  EXPECT_STREQ(original, "x\\yz");
}

// Only an ASCII letter followed by a colon is a drive. Its root is "X:\\" even without a backslash
// in the name, and a UNC root keeps its trailing backslash only when the name has one; "junk"
// shows that a name with no root clears the buffer.
TEST(Paths, DriveLettersAndRoots) {
  struct Case {
    const char* name;
    bool drive;
    const char* root;
  } cases[] = {
      {"c:\\dir", true, "c:\\"},
      {"C:", true, "C:\\"},
      {"z:file", true, "z:\\"},
      {"1:\\x", false, ""},
      {"\x87:\\x", false, ""},  // an accented OEM letter is not a drive
      {"", false, ""},
      {":", false, ""},
      {"\\\\srv\\share\\a\\b", false, "\\\\srv\\share\\"},
      {"\\\\srv\\share", false, "\\\\srv\\share"},
      {"\\\\srv", false, ""},
      {"\\dir", false, ""},
      {"//srv/share/a", false, ""},  // roots are found with backslashes only
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StartsWithDriveLetter(c.name), c.drive) << c.name;
    char root[64] = "junk";
    GetRootPrefix(c.name, root);
    EXPECT_STREQ(root, c.root) << c.name;
  }
}

// The suffix after the last ';' is split off. Cutting removes it from the name, and the returned
// version is its number, or 0 when it has no digits ("a;b"). A zero from the narrow name is
// replaced by the wide name's number, and the wide name is cut the same way.
TEST(Paths, SplitVersionSuffix) {
  struct Case {
    const char* name;
    const char16_t* wide;  // or null
    bool cut;
    uint32_t version;
    const char* nameAfter;
    const char16_t* wideAfter;
  } cases[] = {
      {"a.txt;3", nullptr, true, 3, "a.txt", nullptr},
      {"a;b", nullptr, true, 0, "a", nullptr},
      {"a.txt;3", nullptr, false, 3, "a.txt;3", nullptr},
      {"a;1;22", nullptr, true, 22, "a;1", nullptr},
      {"plain", nullptr, true, 0, "plain", nullptr},
      {"a;0", u"a;5", true, 5, "a", u"a"},      // the wide number fills in for a zero
      {"a;4", u"a;5", false, 4, "a;4", u"a;5"},
      {"a", u"b;7", true, 7, "a", u"b"},
  };
  for (const Case& c : cases) {
    char name[32];
    strcpy(name, c.name);
    std::u16string wide = c.wide != nullptr ? c.wide : u"";
    EXPECT_EQ(SplitVersionSuffix(name, c.wide != nullptr ? &wide[0] : nullptr, c.cut), c.version)
        << c.name;
    EXPECT_STREQ(name, c.nameAfter) << c.name;
    // Compared up to the first zero, because cutting writes a terminator inside the string.
    if (c.wide != nullptr) EXPECT_EQ(std::u16string(wide.c_str()), c.wideAfter) << c.name;
  }
}

struct StripCase {
  const char* name;
  const char* result;
};

// Shared by the narrow and wide tests. Each result must drop roots, drives, device prefixes and
// ".." climbs while keeping the rest of the name.
const StripCase kStripCases[] = {
    {"..\\..\\Windows\\x.dll", "Windows\\x.dll"},
    {"C:\\dir\\f.txt", "dir\\f.txt"},
    {"\\\\srv\\share\\a\\b", "a\\b"},
    {"a\\..\\b", "b"},
    {"/etc/x", "etc/x"},
    {"...", "..."},
    {"..", ""},
    {"../x", "x"},
    {"..//..//x", "x"},
    {"a/b/../../../etc/passwd", "etc/passwd"},
    {"a\\b/..\\c", "c"},
    {"C:..\\x", "x"},
    {"C:C:\\x", "x"},
    {"c:/x", "x"},
    {"1:\\x", "x"},
    {"C:..", ""},
    {"\\..", ""},
    {"\\\\srv\\share\\..", ""},
    {"\\\\?\\C:\\Windows\\x", "Windows\\x"},
    {"\\\\.\\C:\\x", "x"},
    {"\\\\srv", "srv"},
    {"\\\\srv\\share", "srv\\share"},
    {"//srv/share/a", "srv/share/a"},
    {".\\.\\x", "x"},
    {".hidden", ".hidden"},
    {"..hidden", "..hidden"},
    {"./.x", ".x"},
    {"a\\..", "a\\.."},  // names the destination itself, not its parent
    {"dir\\file.txt", "dir\\file.txt"},
    {"", ""},
};

TEST(StripUnsafePrefix, NarrowForm) {
  for (const StripCase& c : kStripCases) {
    std::string name = c.name;
    // Without an output buffer the result is a pointer into the name; with one, the result is
    // copied there, and the same buffer may serve as both.
    EXPECT_STREQ(StripUnsafePrefix(&name[0]), c.result) << c.name;
    EXPECT_EQ(name, c.name) << "without output the name stays as it was";
    char buffer[kNameBufferSize];
    strcpy(buffer, c.name);
    EXPECT_EQ(StripUnsafePrefix(buffer, buffer), buffer);
    EXPECT_STREQ(buffer, c.result) << c.name;
  }
}

TEST(StripUnsafePrefix, WideForm) {
  for (const StripCase& c : kStripCases) {
    std::u16string name = ToWide(c.name);
    EXPECT_EQ(ToNarrow(StripUnsafePrefix(&name[0])), c.result) << c.name;
    WideChar buffer[kNameBufferSize];
    WideChar* out = StripUnsafePrefix(&name[0], buffer);
    EXPECT_EQ(out, buffer);
    EXPECT_EQ(ToNarrow(buffer), c.result) << c.name;
  }
}

TEST(StripUnsafePrefix, OutputIsCutTo1023Characters) {
  std::vector<char> name(3000, 'n');
  // After the "C:\\" prefix is stripped, 2996 characters remain. The copy keeps kNameBufferSize -
  // 1 of them plus a terminator, and the '#' just after shows nothing was written beyond.
  memcpy(name.data(), "C:\\", 3);
  name.back() = 0;
  std::vector<char> out(kNameBufferSize + 8, '#');
  StripUnsafePrefix(name.data(), out.data());
  EXPECT_EQ(strlen(out.data()), static_cast<size_t>(kNameBufferSize - 1));
  EXPECT_EQ(out[kNameBufferSize], '#');

  std::vector<WideChar> wide(3000, u'n');
  wide.back() = 0;
  std::vector<WideChar> wideOut(kNameBufferSize + 8, u'#');
  StripUnsafePrefix(wide.data(), wideOut.data());
  EXPECT_EQ(WideLength(wideOut.data()), static_cast<size_t>(kNameBufferSize - 1));
  EXPECT_EQ(wideOut[kNameBufferSize], u'#');
}

// True when name, taken relative to a folder, stays inside it: not rooted, no drive, and
// no ".." climbs above the start (separators of both kinds).
template <typename Char>
bool StaysInside(const Char* name) {
  // A separate check of the rule, written without using StripUnsafePrefix: a leading separator or
  // a second-character colon already fails.
  if (IsSeparator(name[0]) || (name[0] != 0 && name[1] == ':')) return false;
  // Counts the components below the start: ".." subtracts one, while "." and empty parts change
  // nothing.
  int depth = 0;
  for (const Char* part = name;;) {
    const Char* end = part;
    while (*end != 0 && !IsSeparator(*end)) end++;
    if (end - part == 2 && part[0] == '.' && part[1] == '.') {
      if (--depth < 0) return false;
    } else if (end != part && !(end - part == 1 && part[0] == '.')) {
      depth++;
    }
    if (*end == 0) return true;
    part = end + 1;
  }
}

// All 5^0 + ... + 5^8 = 488281 names up to eight characters over these five characters are tried.
TEST(StripUnsafePrefix, NoNameLeavesTheDestination) {
  // Every name of up to eight characters over the characters that matter ('a' doubles as
  // a drive letter).
  const char alphabet[] = {'a', '.', '\\', '/', ':'};
  for (int length = 0; length <= 8; length++) {
    int digits[8] = {};
    for (;;) {
      char name[9], narrow[9];
      WideChar wide[9];
      // The same characters go into the narrow and wide copies, so the two results can be compared
      // by offset.
      for (int i = 0; i < length; i++) name[i] = narrow[i] = wide[i] = alphabet[digits[i]];
      name[length] = narrow[length] = 0;
      wide[length] = 0;
      // Called without output, so the result points into narrow itself.
      const char* narrowResult = StripUnsafePrefix(narrow);
      ASSERT_TRUE(StaysInside(narrowResult)) << name << " -> " << narrowResult;
      const WideChar* wideResult = StripUnsafePrefix(wide);
      ASSERT_TRUE(StaysInside(wideResult)) << name;
      ASSERT_EQ(wideResult - wide, narrowResult - narrow) << name;  // both forms agree
      int position = length - 1;
      while (position >= 0 && ++digits[position] == 5) digits[position--] = 0;
      if (position < 0) break;
    }
  }
}

}  // namespace
