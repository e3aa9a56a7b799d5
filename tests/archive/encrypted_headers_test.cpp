// Encrypted headers. Most cases read through a stand-in cipher: a keyed XOR that works in
// whole 16-byte units like the real one, so salts, padding, offsets and the password prompt
// are what is under test, not the cipher. The last ones read what the writer encrypted.
#include "crypt/crc32.h"
#include "reader_fixture.h"

namespace {

// Derives a one-byte XOR key from only the first password byte and the first salt byte. The writer
// helper and the cipher both call it, so they stay in step. The same password under salts 10, 20
// and 30 gives three different keys.
uint8_t KeyOf(const char* password, const unsigned char* salt) {
  return static_cast<uint8_t>(password[0] ^ salt[0] ^ 0x5C);
}

// Header cipher that also records how the reader drives it: how many times it was keyed and the
// last preserveInput flag it got.
class XorCipher : public HeaderCipher {
 public:
  // The reader calls this for each encrypted header it reads, passing that header's own salt. The
  // first test compares the count kept here against 4.
  void SetKey(const char* password, const unsigned char* salt, bool preserveInput) override {
    key_ = KeyOf(password, salt);
    ++keyings;
    lastPreserveInput = preserveInput;
  }
  // Only whole 16-byte units are XOR-ed, and the return value is their length. Any tail shorter
  // than a unit is left as it is, so the reader must hand over padded lengths to get the whole
  // header back.
  int DecryptCbc(unsigned char* data, int length) override {
    // Integer division rounds down, so a length of 37 gives 37 / 16 * 16 = 32, and the last 5
    // bytes stay encrypted.
    int whole = length / 16 * 16;
    for (int i = 0; i < whole; ++i) data[i] ^= key_;
    return whole;
  }
  int keyings = 0;
  bool lastPreserveInput = false;

 private:
  uint8_t key_ = 0;
};

// Appends header (as the writer made it) as an encrypted block: salt, padded and XOR-ed
// header, then the data area.
void AppendEncrypted(ByteVector& out, ByteVector header, const std::string& password, uint8_t salt0,
                     const std::string& data = "") {
  // Only the first salt byte varies between blocks. KeyOf ignores the other seven, but they still
  // take up kSaltSize bytes in the stream.
  unsigned char salt[kSaltSize] = {salt0, 1, 2, 3, 4, 5, 6, 7};
  out.insert(out.end(), salt, salt + kSaltSize);
  while (header.size() % 16 != 0) header.push_back(0);
  // Padding comes before the XOR, so the zero fill is encrypted too and the header matches
  // DecryptCbc's whole-unit rule. For example, a 37-byte header is padded to 48 bytes.
  uint8_t key = KeyOf(password.c_str(), salt);
  for (uint8_t& b : header) b ^= key;
  out.insert(out.end(), header.begin(), header.end());
  // The data is appended in plain form after the padded header. A block therefore spans the salt,
  // the padded header and the data.
  out.insert(out.end(), data.begin(), data.end());
}

// Runs write on a fresh writer and returns the bytes it produced.
ByteVector HeaderOf(void (*write)(ArchiveWriter&)) {
  ArchiveWriter writer;
  write(writer);
  return writer.Bytes();
}

// Leaves the marker and main header plain, then adds three encrypted blocks under salts 10, 20 and
// 30: first.txt with five data bytes, second.txt with two, and an end block. endFlags and
// wrongEndCrc only shape the end block.
ByteVector EncryptedArchive(const std::string& password, uint16_t endFlags = 0x4000,
                            bool wrongEndCrc = false) {
  MainSpec main;
  main.flags = kMainEncryptedHeaders | kMainEncryptVersion;
  main.encryptVersion = 36;
  ArchiveWriter writer;
  writer.WriteMarker();
  writer.WriteMainHeader(main);
  ByteVector out = writer.Bytes();
  EntrySpec first = FileEntry("first.txt");
  AppendEncrypted(out, ArchiveWriter::EncodeEntryHeader(first, 5, 5, 0, false), password, 10, "12345");
  EntrySpec second = FileEntry("second.txt");
  AppendEncrypted(out, ArchiveWriter::EncodeEntryHeader(second, 2, 2, 0, false), password, 20, "ab");
  ArchiveWriter end;
  EndSpec spec;
  spec.flags = endFlags;
  spec.wrongCrc = wrongEndCrc;
  end.WriteEndBlock(spec);
  // The end block goes through the same salt-and-pad path, so reading it also needs a key.
  AppendEncrypted(out, end.Bytes(), password, 30);
  return out;
}

}  // namespace

TEST_F(ReaderTest, EncryptedHeadersAskOnceAndChainPastSaltAndPadding) {
  frontEnd.password = "secret";
  XorCipher cipher;
  ArchiveReader reader;
  reader.SetHeaderCipher(&cipher);
  ASSERT_TRUE(Open(reader, EncryptedArchive("secret")));
  ASSERT_TRUE(reader.LocateArchive(false));
  EXPECT_TRUE(reader.HasEncryptedHeaders);

  // Reading the first header is what prompts for the password, and it asks exactly once, for the
  // Headers kind.
  ASSERT_GT(reader.ReadBlockHeader(), 0);
  EXPECT_EQ(frontEnd.passwordRequests, 1);
  EXPECT_EQ(frontEnd.lastPasswordKind, PasswordKind::Headers);
  EXPECT_TRUE(cipher.lastPreserveInput);  // EncryptVersion 36
  EXPECT_STREQ(reader.File.Name, "first.txt");
  // HeaderSalt holds the salt of the header just read, which is 10 for first.txt.
  EXPECT_EQ(reader.HeaderSalt[0], 10);
  // Salt, header rounded up to 16, then the data.
  int header = reader.File.HeaderSize;
  // Worked example: for a 37-byte header, the next block starts 8 + 48 + 5 = 61 bytes after
  // BlockOffset.
  EXPECT_EQ(reader.NextBlockOffset, reader.BlockOffset + 8 + (header + 15) / 16 * 16 + 5);
  char data[6] = {};
  // The data lies in the last 5 bytes of the block, and it is plain because only headers were
  // encrypted.
  reader.Seek(reader.NextBlockOffset - 5, SeekOrigin::Begin);
  EXPECT_EQ(reader.Read(data, 5), 5);
  EXPECT_STREQ(data, "12345");
  reader.SkipBlock();

  ASSERT_GT(reader.ReadBlockHeader(), 0);
  EXPECT_STREQ(reader.File.Name, "second.txt");
  reader.SkipBlock();
  ASSERT_GT(reader.ReadBlockHeader(), 0);
  EXPECT_EQ(reader.CurrentBlockType, kBlockEnd);
  reader.SkipBlock();
  // A result of 0 after the end block means there are no more headers to read.
  EXPECT_EQ(reader.ReadBlockHeader(), 0);
  // The password from the first prompt is reused for every later header.
  EXPECT_EQ(frontEnd.passwordRequests, 1);
  // One key per header read, from its own salt: the opening scan for a comment read the
  // first header too.
  EXPECT_EQ(cipher.keyings, 4);
  EXPECT_EQ(std::string(reader.Password()), "secret");
  EXPECT_TRUE(frontEnd.log.empty());
  EXPECT_EQ(CurrentExitCode(), 0);
}

// A wrong password yields a different XOR key, so the decrypted header fails its CRC check. The
// reader then logs the error, closes the archive, marks the header damaged and sets exit code 3.
TEST_F(ReaderTest, WrongHeaderPasswordClosesTheArchive) {
  frontEnd.password = "wrong";
  XorCipher cipher;
  ArchiveReader reader;
  reader.SetHeaderCipher(&cipher);
  // The archive is written to a named file because the expected error line contains that file
  // name.
  std::string name = WriteFile(EncryptedArchive("secret"));
  ASSERT_TRUE(reader.OpenArchive(name.c_str(), nullptr));
  ASSERT_TRUE(reader.LocateArchive(false));
  EXPECT_EQ(reader.ReadBlockHeader(), 0);
  EXPECT_TRUE(LoggedError("CRC failed in the encrypted file " + name + " (wrong password ?)"));
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_TRUE(reader.HeaderDamaged);
  EXPECT_EQ(CurrentExitCode(), 3);
}

// The check of an entry with an embedded file comment leaves the comment out, encrypted or not.
TEST_F(ReaderTest, EncryptedEntryWithAnEmbeddedCommentPassesItsCheck) {
  frontEnd.password = "secret";
  MainSpec main;
  // Unlike EncryptedArchive, no encrypt version flag is set here.
  main.flags = kMainEncryptedHeaders;
  ArchiveWriter writer;
  writer.WriteMarker();
  writer.WriteMainHeader(main);
  ByteVector bytes = writer.Bytes();
  EntrySpec noted = FileEntry("noted.txt");
  noted.embeddedComment = "an old file comment";
  // The comment text is encoded into the encrypted header, and the checks that follow show it does
  // not break the header check.
  AppendEncrypted(bytes, ArchiveWriter::EncodeEntryHeader(noted, 3, 3, 0, false), "secret", 10, "abc");
  ArchiveWriter end;
  end.WriteEndBlock();
  AppendEncrypted(bytes, end.Bytes(), "secret", 20);

  XorCipher cipher;
  ArchiveReader reader;
  reader.SetHeaderCipher(&cipher);
  ASSERT_TRUE(Open(reader, bytes));
  ASSERT_TRUE(reader.LocateArchive(false));
  ASSERT_GT(reader.ReadBlockHeader(), 0);
  EXPECT_STREQ(reader.File.Name, "noted.txt");
  reader.SkipBlock();
  ASSERT_GT(reader.ReadBlockHeader(), 0);
  EXPECT_EQ(reader.CurrentBlockType, kBlockEnd);
  EXPECT_TRUE(reader.IsOpen());
  EXPECT_FALSE(reader.HeaderDamaged);
  EXPECT_TRUE(frontEnd.log.empty());
  EXPECT_EQ(CurrentExitCode(), 0);
}

// The end block is written with a wrong CRC and the rebuilt flag. With its last 7 bytes zeroed,
// the reader accepts it and reports three blocks. Without the zeroing, only the two entries are
// read and the exit code becomes 3.
TEST_F(ReaderTest, RebuiltEndBlockWithZeroTailPassesItsCheck) {
  for (bool zeroTail : {true, false}) {
    SCOPED_TRACE(zeroTail);
    // The exit code carries over between iterations, so it is reset here; the false pass otherwise
    // leaves it at 3.
    TheErrorState().Reset();
    frontEnd.password = "secret";
    ByteVector bytes = EncryptedArchive("secret", 0x4000 | kEndRebuilt, true);
    // Zeroes the last 7 bytes of the archive, which belong to the encrypted end block.
    if (zeroTail) std::fill(bytes.end() - 7, bytes.end(), 0);
    XorCipher cipher;
    ArchiveReader reader;
    reader.SetHeaderCipher(&cipher);
    ASSERT_TRUE(Open(reader, bytes));
    ASSERT_TRUE(reader.LocateArchive(false));
    std::vector<uint8_t> types;
    while (reader.ReadBlockHeader() > 0) {
      types.push_back(reader.CurrentBlockType);
      reader.SkipBlock();
    }
    EXPECT_EQ(types.size(), zeroTail ? 3u : 2u);
    EXPECT_EQ(CurrentExitCode(), zeroTail ? 0 : 3);
  }
}

// No password is set on the front end and no cipher is installed. The first header read ends the
// process with code 255, which EXPECT_EXIT checks in a child process.
TEST_F(ReaderTest, DecliningTheHeaderPasswordEndsTheRun) {
  std::string name = WriteFile(EncryptedArchive("secret"));
  EXPECT_EXIT(
      {
        ArchiveReader reader;
        reader.OpenArchive(name.c_str(), nullptr);
        reader.LocateArchive(false);
        reader.ReadBlockHeader();
      },
      ::testing::ExitedWithCode(255), "");
}

TEST_F(ReaderTest, KnownPasswordIsNotAskedFor) {
  char password[kPasswordBufferSize] = "secret";
  XorCipher cipher;
  // A password buffer handed to the constructor is used directly, so there is no prompt.
  ArchiveReader reader(password);
  reader.SetHeaderCipher(&cipher);
  ASSERT_TRUE(Open(reader, EncryptedArchive("secret")));
  ASSERT_TRUE(reader.LocateArchive(false));
  ASSERT_GT(reader.ReadBlockHeader(), 0);
  EXPECT_STREQ(reader.File.Name, "first.txt");
  EXPECT_EQ(frontEnd.passwordRequests, 0);
}

// The real cipher on archives the writer encrypted: headers under the archive password with a
// salt each, file data under their own salts.
namespace {

// The writer encrypts headers and data itself, using the real cipher. Each entry's unpackVersion
// is set to encryptVersion, so the data key uses the same variant as the headers.
ByteVector WriterEncryptedArchive(const std::string& password, uint8_t encryptVersion) {
  ArchiveWriter writer;
  writer.SetPassword(password.c_str());
  writer.WriteMarker();
  MainSpec main;
  main.flags = kMainEncryptedHeaders | kMainEncryptVersion;
  main.encryptVersion = encryptVersion;
  writer.WriteMainHeader(main);
  EntrySpec first = FileEntry("dir\\first.txt");
  first.encrypted = true;
  first.unpackVersion = encryptVersion;
  // This text is 44 bytes long, which pads to the 48 checked below.
  writer.AddEntry(first, std::string("The first file, longer than one cipher unit."));
  EntrySpec second = FileEntry("second.txt");
  second.encrypted = true;
  second.unpackVersion = encryptVersion;
  // Streams the entry in pieces and closes it with the CRC of "abc". Its 3 bytes pad to one
  // 16-byte unit.
  writer.BeginEntry(second, 3);
  writer.WriteEntryData("abc", 3);
  EXPECT_TRUE(writer.EndEntry(3, Crc32Of("abc", 3)));
  writer.WriteEndBlock();
  return writer.Bytes();
}

// Reads the entry's packed bytes and decrypts them with the file's own salt and the key variant
// picked from UnpackVersion. It then trims the padding back to UnpackedSize, for example 48 bytes
// down to 44.
std::string DecryptData(ArchiveReader& reader, const char* password) {
  const FileHeader& file = reader.File;
  std::string data(static_cast<size_t>(file.PackedSize), '\0');
  // The packed data ends at NextBlockOffset, so it starts PackedSize bytes before that.
  reader.Seek(reader.NextBlockOffset - static_cast<int64_t>(file.PackedSize), SeekOrigin::Begin);
  EXPECT_EQ(reader.Read(&data[0], static_cast<uint32_t>(data.size())), int64_t(data.size()));
  AesDecryptor decryptor;
  SetPasswordKey(decryptor, password, file.Salt, KeyPreservesInput(file.UnpackVersion));
  DecryptCbc(decryptor, reinterpret_cast<unsigned char*>(&data[0]), int32_t(data.size()));
  data.resize(static_cast<size_t>(file.UnpackedSize));
  return data;
}

}  // namespace

TEST_F(ReaderTest, WriterEncryptedArchiveReadsBackWithThePassword) {
  // Versions 29 and 36 cover both results of KeyPreservesInput.
  for (uint8_t version : {29, 36}) {
    SCOPED_TRACE(version);
    // frontEnd persists across iterations, so the prompt count is reset here.
    frontEnd.passwordRequests = 0;
    frontEnd.password = "pass word";
    ByteVector bytes = WriterEncryptedArchive("pass word", version);
    // No name is readable in the archive's bytes.
    std::string raw(bytes.begin(), bytes.end());
    EXPECT_EQ(raw.find("first"), std::string::npos);
    EXPECT_EQ(raw.find("The first file"), std::string::npos);

    ArchiveReader reader;
    ASSERT_TRUE(Open(reader, bytes));
    ASSERT_TRUE(reader.LocateArchive(false));
    ASSERT_TRUE(reader.HasEncryptedHeaders);
    EXPECT_EQ(reader.Main.EncryptVersion, version);

    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_STREQ(reader.File.Name, "dir\\first.txt");
    EXPECT_NE(reader.File.BlockFlags & kFileEncrypted, 0);
    EXPECT_NE(reader.File.BlockFlags & kFileSalt, 0);
    EXPECT_EQ(reader.File.PackedSize, 48u);  // padded to whole cipher units
    const unsigned char firstSalt = reader.File.Salt[0];
    const unsigned char firstHeaderSalt = reader.HeaderSalt[0];
    EXPECT_EQ(DecryptData(reader, reader.Password()), "The first file, longer than one cipher unit.");
    reader.SkipBlock();

    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_STREQ(reader.File.Name, "second.txt");
    EXPECT_EQ(reader.File.PackedSize, 16u);
    EXPECT_EQ(reader.File.DataCrc, Crc32Of("abc", 3));
    // Salts are drawn afresh (the chance of two equal first bytes twice over is remote).
    EXPECT_FALSE(reader.File.Salt[0] == firstSalt && reader.HeaderSalt[0] == firstHeaderSalt);
    EXPECT_EQ(DecryptData(reader, reader.Password()), "abc");
    reader.SkipBlock();

    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_EQ(reader.CurrentBlockType, kBlockEnd);
    reader.SkipBlock();
    EXPECT_EQ(reader.ReadBlockHeader(), 0);
    // After the end block, the reader stands exactly at the end of the archive.
    EXPECT_EQ(reader.Tell(), int64_t(bytes.size()));
    EXPECT_EQ(frontEnd.passwordRequests, 1);
    EXPECT_FALSE(reader.HeaderDamaged);
    EXPECT_TRUE(frontEnd.log.empty());
    EXPECT_EQ(CurrentExitCode(), 0);
  }
}

TEST_F(ReaderTest, WriterEncryptedArchiveRefusesAWrongPassword) {
  // Both key variants: a wrong password must not pass the header check under either.
  for (uint8_t version : {29, 36}) {
    SCOPED_TRACE(version);
    TheErrorState().Reset();
    frontEnd.ClearLog();
    // Differs from the real password only in the case of its first letter.
    frontEnd.password = "Pass word";
    std::string name = WriteFile(WriterEncryptedArchive("pass word", version));
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(name.c_str(), nullptr));
    ASSERT_TRUE(reader.LocateArchive(false));
    EXPECT_EQ(reader.ReadBlockHeader(), 0);
    EXPECT_TRUE(LoggedError("CRC failed in the encrypted file " + name + " (wrong password ?)"));
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(CurrentExitCode(), 3);
  }
}
