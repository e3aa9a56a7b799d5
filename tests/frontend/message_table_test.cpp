// The translation table: its block format, the keyed look-up, dialog scales, the text
// direction, and finding the block inside an executable before the archive.
#include "frontend/message_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "support/file_content.h"
#include "support/scratch_folder.h"
#include "support/translation_key.h"

namespace {


// The line that starts a translation block.
const std::string kMarker = "***messages***";

// One translation line: key, equals sign, quoted translation, CRLF.
std::string Line(const std::string& key, const std::string& translation) {
  return key + "=\"" + translation + "\"\r\n";
}

// A table as a translator writes it: the marker line, then one line per text.
std::string Block() {
  // Valid lines are mixed with ones the parser must ignore. sNoQuote has no quotes and sIndented
  // does not start its line. sQuote carries escapes, and the bare $STARTDLG key holds a
  // width*height scale.
  return kMarker + "\r\n" + Line(TranslationKey("sClose"), "Schliessen") +
         Line(TranslationKey("$STARTDLGInstall"), "Installieren") + Line(TranslationKey("$STARTDLG"), "120*100") +
         Line(TranslationKey("sQuote"), "Say \\\"hi\\\"\\nnow\\\\then \\q") +
         TranslationKey("sNoQuote") + "=Missing\r\n" +  // not a translation line
         "x " + Line(TranslationKey("sIndented"), "never") + Line(TranslationKey("sLast"), "Ende");
}

// Parses in the constructor and frees in the destructor. Translate prefills its output with '#',
// so any byte TranslateText leaves unwritten shows in the result.
class Table {
 public:
  explicit Table(const std::string& block) {
    ParseMessageTable(block.data(), static_cast<int>(block.size()), table);
  }
  ~Table() { FreeMessageTable(table); }
  std::string Translate(const std::string& text, const char* context, char kind,
                        int size = kNameBufferSize) const {
    std::vector<char> out(static_cast<size_t>(size) + 1, '#');
    TranslateText(table, text.c_str(), out.data(), size, context, kind);
    return out.data();
  }
  MessageTable table;
};

TEST(MessageTable, ParsingEndsLinesWithSeparatorsAndResolvesEscapes) {
  Table t(kMarker + "\r\na\\nb\\rc\\td\\\"e\\\\f\\xg\nh" + std::string(1, '\0') + "after");
  EXPECT_EQ(std::string(t.table.text),
            kMarker + "\x0C\x0C" "a\nb\rc\td\"e\\f\\xg\x0Ch");
  // The length equals strlen, so nothing from after the zero byte was kept.
  EXPECT_EQ(t.table.length, static_cast<int>(std::strlen(t.table.text)));
}

TEST(MessageTable, TranslatesByKindContextAndText) {
  Table t(Block());
  struct Case {
    std::string text;
    const char* context;
    char kind;
    std::string expected;
  };
  // Kind letter and context are part of the key: a '$' text is translated only under the dialog it
  // was written for, and an unknown or malformed entry returns the text unchanged.
  const Case cases[] = {
      {"Close", nullptr, 's', "Schliessen"},
      {"Install", "STARTDLG", '$', "Installieren"},
      {"Install", "LICENSEDLG", '$', "Install"},  // other dialogs keep theirs
      {"Close", "STARTDLG", '$', "Close"},
      {"Quote", nullptr, 's', "Say \"hi\"\nnow\\then \\q"},
      {"NoQuote", nullptr, 's', "NoQuote"},
      {"Indented", nullptr, 's', "Indented"},  // keys only count at a line's start
      {"Last", nullptr, 's', "Ende"},
      {"Unknown", nullptr, 's', "Unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(t.Translate(c.text, c.context, c.kind), c.expected) << c.text;
  // FindMessageLine only finds lines whose translation is quoted.
  EXPECT_NE(FindMessageLine(t.table, TranslationKey("sClose").c_str()), nullptr);
  EXPECT_EQ(FindMessageLine(t.table, TranslationKey("sNoQuote").c_str()), nullptr);
}

TEST(MessageTable, TranslationsKeepToTheOutputBuffer) {
  // sTail is the last line and has neither a closing quote nor a line end.
  Table t(kMarker + "\n" + Line(TranslationKey("sLong"), std::string(300, 'L')) + TranslationKey("sTail") + "=\"" +
          std::string(300, 'T'));
  // A size of 256 leaves room for 255 characters and the zero.
  EXPECT_EQ(t.Translate("Long", nullptr, 's', 256), std::string(255, 'L'));
  EXPECT_EQ(t.Translate("Long", nullptr, 's'), std::string(300, 'L'));
  // A last line without separator or closing quote gives at most 255 characters.
  EXPECT_EQ(t.Translate("Tail", nullptr, 's'), std::string(255, 'T'));
  // A smaller buffer cuts the unterminated line further: 9 characters and the zero.
  EXPECT_EQ(t.Translate("Tail", nullptr, 's', 10), std::string(9, 'T'));
}

TEST(MessageTable, TranslatesInPlaceAndCopiesWithoutATable) {
  Table t(Block());
  // Source and output are the same buffer, so the translation replaces the text in place.
  char text[256] = "Close";
  TranslateText(t.table, text, text, sizeof(text), nullptr, 's');
  EXPECT_STREQ(text, "Schliessen");

  // A default MessageTable has no text, so the input is copied, cut to the buffer size minus one:
  // "A longe" is 7 characters.
  MessageTable none;
  char out[8];
  TranslateText(none, "Close", out, sizeof(out), nullptr, 's');
  EXPECT_STREQ(out, "Close");
  TranslateText(none, "A longer text", out, sizeof(out), nullptr, 's');
  EXPECT_STREQ(out, "A longe");
}

TEST(MessageTable, ScalesDialogsAndDecidesTheDirection) {
  struct Case {
    std::string block;
    const char* dialog;
    int width;
    int height;
  };
  // A missing scale line or a value that is not width*height leaves the 100 by 100 default. The
  // same is true of an empty table.
  const Case cases[] = {
      {Block(), "STARTDLG", 120, 100},
      {Block(), "LICENSEDLG", 100, 100},
      {kMarker + "\n" + Line(TranslationKey("$ASKNEXTVOL"), "90*115"), "ASKNEXTVOL", 90, 115},
      {kMarker + "\n" + Line(TranslationKey("$ASKNEXTVOL"), "wide"), "ASKNEXTVOL", 100, 100},
      {"", "STARTDLG", 100, 100},
  };
  for (const Case& c : cases) {
    Table t(c.block);
    int width = 0;
    int height = 0;
    GetDialogScale(t.table, c.dialog, &width, &height);
    EXPECT_EQ(width, c.width) << c.dialog;
    EXPECT_EQ(height, c.height) << c.dialog;
  }
  // Only the translation "RTL" under $LTRLTR makes the table right-to-left. Another value, no
  // entry or no table at all means left-to-right.
  EXPECT_TRUE(TranslationIsRightToLeft(Table(kMarker + "\n" + Line(TranslationKey("$LTRLTR"), "RTL")).table));
  EXPECT_FALSE(TranslationIsRightToLeft(Table(kMarker + "\n" + Line(TranslationKey("$LTRLTR"), "LTR")).table));
  EXPECT_FALSE(TranslationIsRightToLeft(Table(Block()).table));
  EXPECT_FALSE(TranslationIsRightToLeft(MessageTable()));
}

// An executable as the packer lays it out: stub bytes, the table, then the archive.
class TableFile : public ::testing::Test {
 protected:
  // Writes the content as an executable in the scratch folder and returns its path.
  std::string Write(const std::string& content) {
    std::string name = folder_.File("sfx.exe");
    MakeFile(name, content);
    return name;
  }
  bool Load(const std::string& content, MessageTable& table) {
    return LoadMessageTable(Write(content).c_str(), table);
  }
  ScratchFolder folder_;
};

// The byte sequence the loader takes as the start of the archive. A table is looked for only
// before it.
const std::string kArchiveMarker = std::string("Kub!\x1A\x07", 6) + std::string(1, '\0') + "rest";

std::string Stub(size_t size) { return std::string(size, 'M'); }

TEST_F(TableFile, FindsTheTableBeforeTheArchive) {
  // Placed so that the marker straddles the first chunk's end: the overlap finds it.
  for (size_t offset : {size_t(100), size_t(8192 - 8), size_t(8192 - 16), size_t(300000)}) {
    SCOPED_TRACE(offset);
    MessageTable table;
    // The zero byte after the block ends the table, so the "tail" before the archive must not be
    // part of it.
    ASSERT_TRUE(Load(Stub(offset) + Block() + std::string(1, '\0') + "tail" + kArchiveMarker, table));
    char out[64];
    TranslateText(table, "Close", out, sizeof(out), nullptr, 's');
    EXPECT_STREQ(out, "Schliessen");
    EXPECT_EQ(std::string(table.text).find("tail"), std::string::npos);  // ends at the zero
    FreeMessageTable(table);
  }
}

TEST_F(TableFile, IgnoresATableAfterTheArchiveOrBeyondTheSearch) {
  // The cases are: a table after the archive, a table beyond the searched chunks, no table, and an
  // empty file. In each, loading fails and table.text stays null.
  const std::string cases[] = {
      Stub(500) + kArchiveMarker + Stub(500) + Block(),
      Stub(600000) + Block() + kArchiveMarker,  // past 64 chunks
      Stub(500),
      "",
  };
  for (const std::string& content : cases) {
    MessageTable table;
    EXPECT_FALSE(Load(content, table)) << content.size();
    EXPECT_EQ(table.text, nullptr);
  }
  MessageTable table;
  // A file that does not exist also fails.
  EXPECT_FALSE(LoadMessageTable(folder_.File("absent.exe").c_str(), table));
}

TEST_F(TableFile, TheBlockIsCutAt64KiB) {
  std::string block = kMarker + "\n" + Line(TranslationKey("sClose"), "Schliessen");
  // The block is padded to 70000 bytes, and the loader keeps only its first 65536.
  block += std::string(70000 - block.size(), 'p');
  MessageTable table;
  ASSERT_TRUE(Load(Stub(10) + block + kArchiveMarker, table));
  EXPECT_EQ(table.length, 65536);
  FreeMessageTable(table);
}

}  // namespace
