// The archive comment after the main header and the unpacking of sub-block data, against
// archives built with the writer.
#include <fstream>
#include <iterator>

#include "archive/archive_comment.h"
#include "pack/comment_block.h"
#include "platform/charset.h"
#include "platform/memory.h"
#include "reader_fixture.h"

namespace {

// Copies each character as one byte and adds no terminator, so Bytes("Title=x") is exactly 7
// bytes, the same 7 bytes the comment cases expect to get back.
ByteVector Bytes(const std::string& text) { return ByteVector(text.begin(), text.end()); }

// text in the ANSI code page of the system the test runs on.
std::string Ansi(const std::u16string& text) {
  // Converts through a 64-byte buffer; when WideToAnsi reports failure the expected text becomes a
  // fixed placeholder, so the expected value is never read from a buffer the conversion did not
  // fill.
  char out[64];
  return WideToAnsi(text.c_str(), out, sizeof(out)) ? out : "<not convertible>";
}

ByteVector Utf16(const std::u16string& text) {
  ByteVector out;
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

// A "CMT" sub-block whose header says what the case needs; its data are stored.
EntrySpec CommentSpec() {
  // Cases copy this spec and change a single field (name, unpacked size, method, CRCs,
  // encryption), so every other header field is the same across them.
  EntrySpec spec;
  spec.type = kBlockSub;
  spec.name = kSubComment;
  spec.attributes = 0;
  return spec;
}

}  // namespace

class CommentTest : public ReaderTest {
 protected:
  // Opens the archive and reads its comment; the text, or "<none>" when none was found.
  std::string CommentOf(const ByteVector& archive, char* password = nullptr) {
    // A null password means the reader knows none; the encrypted-comment case passes one to show
    // that the text can then be read.
    ArchiveReader reader(password);
    if (!Open(reader, archive) || !reader.LocateArchive(false)) return "<not an archive>";
    // FindArchiveComment has to leave the reader where it found it; the expectation below compares
    // the positions before and after.
    const int64_t before = reader.Tell();
    DynArray<unsigned char> comment;
    const bool found = FindArchiveComment(reader, comment);
    EXPECT_EQ(reader.Tell(), before) << "the reader's position moved";
    if (!found) return "<none>";
    // Built from Data and Size rather than read as a C string, so the length is exactly what
    // FindArchiveComment delivered.
    return std::string(reinterpret_cast<const char*>(comment.Data()),
                       static_cast<size_t>(comment.Size()));
  }
};

TEST_F(CommentTest, CommentFormsAndWhereTheyAreFound) {
  const std::string script = "Title=Demo\r\nSilent=1\r\nText\r\n{\r\n<b>hello</b>\r\n}\r\n";
  std::string repetitive;
  // 300 copies of a 34-byte line make 10200 bytes of repetition, which gives the level-3 block
  // below something to pack.
  for (int i = 0; i < 300; ++i) repetitive += "Shortcut=D, \"app.exe\", \"\", \"App\"\r\n";
  struct Case {
    const char* what;
    ByteVector archive;
    std::string comment;
  } const cases[] = {
      {"stored", MakeArchive([&](ArchiveWriter& w) {
         // Level 0 writes the comment stored; the "packed" case below passes level 3 instead.
         ASSERT_TRUE(WriteCommentBlock(w, Bytes(script), 0));
         w.AddEntry(FileEntry("a.txt"), "abc");
       }), script},
      {"packed", MakeArchive([&](ArchiveWriter& w) {
         ASSERT_TRUE(WriteCommentBlock(w, Bytes(repetitive), 3));
         w.AddEntry(FileEntry("a.txt"), "abc");
       }), repetitive},
      {"after another sub-block", MakeArchive([&](ArchiveWriter& w) {
         // A sub-block named "XYZ" comes first, so the search has to step over sub-blocks with
         // other names to reach the comment.
         EntrySpec other = CommentSpec();
         other.name = "XYZ";
         w.AddEntry(other, "other data");
         ASSERT_TRUE(WriteCommentBlock(w, Bytes(script), 0));
       }), script},
      {"Unicode, even count", MakeArchive([&](ArchiveWriter& w) {
         // The last argument asks for a Unicode comment; its 10 bytes make five characters, which
         // come back as narrow "Hello".
         ASSERT_TRUE(WriteCommentBlock(w, Utf16(u"Hello"), 0, true));
       }), "Hello"},
      {"Unicode, odd count drops the last byte", MakeArchive([&](ArchiveWriter& w) {
         // With 11 bytes the unpaired last byte is dropped, so the result is the same as in the
         // even case.
         ByteVector odd = Utf16(u"Hello");
         odd.push_back('!');
         ASSERT_TRUE(WriteCommentBlock(w, odd, 0, true));
       }), "Hello"},
      {"Unicode, beyond ASCII, cut at a zero", MakeArchive([&](ArchiveWriter& w) {
         // The text ends at the zero character, so "rest" never appears; the expected text goes
         // through Ansi because how é reads in narrow form depends on the system code page.
         ASSERT_TRUE(WriteCommentBlock(w, Utf16(std::u16string(u"caf\u00e9") + u'\0' + u"rest"), 0, true));
       }), Ansi(u"caf\u00e9")},
      {"header claims more than the data hold", MakeArchive([&](ArchiveWriter& w) {
         EntrySpec spec = CommentSpec();
         // The header claims 100 bytes but only 7 are stored; the result is the 7 bytes that are
         // present, and the exit code still shows success.
         spec.unpackedSize = 100;
         w.AddEntry(spec, "Title=x");
       }), "Title=x"},
      {"after the first file block", MakeArchive([&](ArchiveWriter& w) {
         // A comment sub-block after the first file block is not looked for, so this archive
         // counts as having none.
         w.AddEntry(FileEntry("a.txt"), "abc");
         ASSERT_TRUE(WriteCommentBlock(w, Bytes(script), 0));
       }), "<none>"},
      {"no comment", MakeArchive([&](ArchiveWriter& w) { w.AddEntry(FileEntry("a.txt"), "abc"); }),
       "<none>"},
      {"empty", MakeArchive([&](ArchiveWriter& w) {
         // An empty comment block reads the same as no comment at all.
         ASSERT_TRUE(WriteCommentBlock(w, ByteVector(), 0));
       }), "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Resetting before each case means the exit-code check below sees only what this case did.
    TheErrorState().Reset();
    EXPECT_EQ(CommentOf(c.archive), c.comment);
    EXPECT_EQ(CurrentExitCode(), kExitSuccess);
  }
}

TEST_F(CommentTest, OldStyleMainFlagGivesNoCommentEvenWithACommentSubBlock) {
  MainSpec main;
  // With the old-style comment flag set on the main header, the CMT sub-block that follows is not
  // reported either.
  main.flags = kMainComment;
  main.embeddedComment = {0, 0, kBlockOldComment, 0, 0, 20, 0, 'n', 'o', 't', 'e', 0, 0,
                          0, 0, 0, 0, 0, 0, 0};
  ByteVector archive = MakeArchive(
      [](ArchiveWriter& w) { ASSERT_TRUE(WriteCommentBlock(w, Bytes("Title=x"), 0)); }, main);
  EXPECT_EQ(CommentOf(archive), "<none>");
}

TEST_F(CommentTest, UnusableSubBlocksAreIgnoredAndDamagedOnesAreCrcErrors) {
  struct Case {
    const char* what;
    // A lambda without captures converts to this function pointer; each case changes one field of
    // the spec.
    void (*change)(EntrySpec&);
    bool damageHeader;
    int exitCode;
  } const cases[] = {
      {"method 0x36", [](EntrySpec& s) { s.method = 0x36; }, false, kExitSuccess},
      {"method below stored", [](EntrySpec& s) { s.method = 0x2F; }, false, kExitSuccess},
      {"unpack version 37", [](EntrySpec& s) { s.unpackVersion = 37; }, false, kExitSuccess},
      {"data CRC wrong", [](EntrySpec& s) { s.dataCrc = 0x12345678; }, false, kExitCrc},
      // The reader marks the damaged sub-block's name, so it is no "CMT" any more; only the
      // reader's own warning code remains.
      {"header CRC wrong", [](EntrySpec&) {}, true, kExitWarning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TheErrorState().Reset();
    // Clearing the log means the size check below counts only the messages from this case.
    frontEnd.ClearLog();
    EntrySpec spec = CommentSpec();
    // Methods and unpack versions the comment code cannot use are skipped without any message; a
    // wrong data CRC fails the comment with a CRC exit code; a wrong header CRC leaves only the
    // reader's own warning.
    c.change(spec);
    // Damages the header checksum when the case asks for it, apart from the field change above.
    spec.wrongCrc = c.damageHeader;
    ByteVector archive = MakeArchive([&](ArchiveWriter& w) { w.AddEntry(spec, "Title=x"); });
    EXPECT_EQ(CommentOf(archive), "<none>");
    EXPECT_EQ(CurrentExitCode(), c.exitCode);
    // Only the reader's own header message may appear; the comment code shows nothing.
    EXPECT_EQ(frontEnd.log.size(), c.damageHeader ? 1u : 0u);
  }
}

TEST_F(CommentTest, DamagedSubBlockHeaderIsACrcErrorForItsData) {
  EntrySpec spec = CommentSpec();
  spec.name = kSubStream;
  spec.wrongCrc = true;
  ByteVector archive = MakeArchive([&](ArchiveWriter& w) { w.AddEntry(spec, "stream data"); });
  ArchiveReader reader;
  ASSERT_TRUE(Open(reader, archive));
  ASSERT_TRUE(reader.LocateArchive(false));
  // A header with a wrong CRC is still read and returned (a positive result) and only raises a
  // warning; ReadSubBlockData is then the step that refuses it.
  ASSERT_GT(reader.ReadBlockHeader(), 0);
  ASSERT_EQ(reader.CurrentBlockType, kBlockSub);
  EXPECT_EQ(CurrentExitCode(), kExitWarning);
  DynArray<unsigned char> data;
  // With a damaged header no data are delivered: the call fails, the exit code rises from warning
  // to CRC, and the buffer stays empty.
  EXPECT_FALSE(ReadSubBlockData(reader, &data, nullptr));
  EXPECT_EQ(CurrentExitCode(), kExitCrc);
  EXPECT_EQ(data.Size(), 0);
}

TEST_F(CommentTest, EncryptedCommentNeedsAPasswordAlreadyKnown) {
  ArchiveWriter writer;
  writer.SetPassword("secret");
  writer.WriteMarker();
  writer.WriteMainHeader(MainSpec());
  EntrySpec spec = CommentSpec();
  spec.encrypted = true;
  writer.AddEntry(spec, "Title=hidden");
  writer.WriteEndBlock();

  // Without a password given to the reader, the encrypted comment is skipped quietly: no prompt
  // and no error.
  EXPECT_EQ(CommentOf(writer.Bytes()), "<none>");
  EXPECT_EQ(frontEnd.passwordRequests, 0);
  EXPECT_EQ(CurrentExitCode(), kExitSuccess);

  char password[kPasswordBufferSize] = "secret";
  EXPECT_EQ(CommentOf(writer.Bytes(), password), "Title=hidden");
  char wrong[kPasswordBufferSize] = "public";
  // A wrong password decrypts to bytes that fail the data check, so there is no comment and the
  // exit code is a CRC error.
  EXPECT_EQ(CommentOf(writer.Bytes(), wrong), "<none>");
  EXPECT_EQ(CurrentExitCode(), kExitCrc);
}

TEST_F(CommentTest, SubBlockDataGoIntoAnOpenFile) {
  std::string data;
  // 5000 bytes cycle through 13 letters; 5000 = 384 × 13 + 8, so the data end in "abcdefgh".
  for (int i = 0; i < 5000; ++i) data += static_cast<char>('a' + i % 13);
  // Level 0 stores and level 5 packs, as the method check below expects, so ReadSubBlockData
  // writes into the file on both its stored and its unpacking path.
  for (int level : {0, 5}) {
    SCOPED_TRACE(level);
    ByteVector archive = MakeArchive([&](ArchiveWriter& w) {
      ASSERT_TRUE(WriteCommentBlock(w, Bytes(data), level));
    });
    ArchiveReader reader;
    ASSERT_TRUE(Open(reader, archive));
    ASSERT_TRUE(reader.LocateArchive(false));
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    ASSERT_EQ(reader.CurrentBlockType, kBlockSub);
    EXPECT_EQ(reader.Sub.Method, level == 0 ? kMethodStored : 0x35);
    const std::string name = TempFile("sub_block_output_" + std::to_string(level));
    OutputFile output;
    ASSERT_TRUE(output.CreateOutput(name.c_str(), nullptr));
    // No buffer is given, only an open output file, so the data go straight into the file.
    EXPECT_TRUE(ReadSubBlockData(reader, nullptr, &output));
    // The file is closed before it is read back by name.
    output.Close();
    std::ifstream in(name, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), data);
    // The next block is reached from where the data ended.
    reader.SkipBlock();
    // After SkipBlock the next header is the end block, so reading the data did not disturb where
    // the next block starts.
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_EQ(reader.CurrentBlockType, kBlockEnd);
  }
}

TEST_F(CommentTest, ReadArchiveCommentGivesAZeroTerminatedCopy) {
  std::string name = WriteFile(MakeArchive([](ArchiveWriter& w) {
    ASSERT_TRUE(WriteCommentBlock(w, Bytes("Path=C:\\Demo\r\n"), 0));
  }));
  // A non-null sentinel and a length of -1 mean the checks below see values that
  // ReadArchiveComment wrote, not values left over from before.
  char* comment = reinterpret_cast<char*>(1);
  int length = -1;
  ReadArchiveComment(name.c_str(), &comment, &length);
  ASSERT_NE(comment, nullptr);
  // "Path=C:\Demo\r\n" is 14 bytes; the length leaves out the terminating zero that EXPECT_STREQ
  // relies on.
  EXPECT_EQ(length, 14);
  EXPECT_STREQ(comment, "Path=C:\\Demo\r\n");
  // The copy belongs to the caller and is released with MemFree.
  MemFree(comment);

  // An archive without a comment gives a null pointer and a zero length.
  std::string plain = WriteFile(MakeArchive([](ArchiveWriter&) {}), "_plain");
  ReadArchiveComment(plain.c_str(), &comment, &length);
  EXPECT_EQ(comment, nullptr);
  EXPECT_EQ(length, 0);

  // Not an archive: the unknown-format message, no comment.
  std::string other = WriteFile(Bytes("just some text, no archive in here"), "_text");
  // The sentinel is set again, since the call before left comment null.
  comment = reinterpret_cast<char*>(1);
  ReadArchiveComment(other.c_str(), &comment, &length);
  EXPECT_EQ(comment, nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(LoggedError("The archive is either in unknown format or damaged"));
}
