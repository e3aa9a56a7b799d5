// The archive reader against archives built with the writer (and, where the layout itself is
// under test, bytes put together by hand).
#include <cstring>
#include <random>

#include "archive/name_forms.h"
#include "crypt/crc32.h"
#include "core/string_table.h"
#include "reader_fixture.h"

namespace {

std::string Narrow(const WideChar* wide) {
  std::string out;
  for (; *wide != 0; ++wide) out.push_back(*wide < 0x80 ? static_cast<char>(*wide) : '?');
  return out;
}

std::u16string Wide(const WideChar* wide) { return std::u16string(wide); }

// Reads every block and returns the types seen; stops after limit blocks so that a reader that
// fails to advance shows up as a failure rather than a hang.
std::vector<uint8_t> WalkBlocks(ArchiveReader& reader, int limit = 1000) {
  // Each type is recorded before SkipBlock, so the last block read (usually the end block) is in
  // the list; stopping at limit means a result of exactly limit entries marks a walk that did not
  // end on its own.
  std::vector<uint8_t> types;
  while (reader.ReadBlockHeader() > 0) {
    types.push_back(reader.CurrentBlockType);
    if (static_cast<int>(types.size()) >= limit) break;
    reader.SkipBlock();
  }
  return types;
}

// a is taken by value, so the caller's vector is left untouched and the joined bytes are returned.
ByteVector Concat(ByteVector a, const ByteVector& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Locating the archive

TEST_F(ReaderTest, MarkerIsFoundOnlyInsideTheSearchWindow) {
  // The archive has to be found at offset 0 and at every offset from 7 up to 524272, but not at 3
  // or 6, and not at 524273, one byte past the last start that is accepted.
  struct Case {
    size_t prefix;
    bool found;
  } const cases[] = {{0, true}, {3, false}, {6, false}, {7, true}, {0x18A00, true},
                     {524272, true}, {524273, false}};
  ByteVector archive = MakeArchive([](ArchiveWriter& w) { w.AddEntry(FileEntry("a.txt"), "abc"); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    // The prefix is full of near-markers, as an executable might be.
    const char nearMarker[] = "Kub!\x1A\x07";
    ByteVector bytes;
    for (size_t i = 0; i < c.prefix; ++i) bytes.push_back(static_cast<uint8_t>(nearMarker[i % 6]));
    bytes = Concat(bytes, archive);
    ArchiveReader reader;
    ASSERT_TRUE(Open(reader, bytes));
    EXPECT_EQ(reader.LocateArchive(false), c.found);
    if (c.found) {
      // ArchiveOffset is where the marker starts; BlockOffset is kMarkerSize bytes further on,
      // where the first block after the marker begins.
      EXPECT_EQ(reader.ArchiveOffset, c.prefix);
      EXPECT_EQ(reader.BlockOffset, static_cast<int64_t>(c.prefix + kMarkerSize));
      // The first block read after locating is the file entry, which shows the main header was
      // read from the right place and passed over.
      ASSERT_GT(reader.ReadBlockHeader(), 0);
      EXPECT_EQ(reader.CurrentBlockType, kBlockFile);
      EXPECT_STREQ(reader.File.Name, "a.txt");
    }
  }
  // Neither the misses nor the finds log anything or set an exit code.
  EXPECT_TRUE(frontEnd.log.empty());
  EXPECT_EQ(CurrentExitCode(), 0);
}

TEST_F(ReaderTest, ShortOrForeignFilesAreNotArchives) {
  // Three bytes, 1000 foreign bytes and an empty file; LocateArchive(true) turns down each of them
  // without a message.
  for (const ByteVector& bytes : {ByteVector{'K', 'u', 'b'}, ByteVector(1000, 'x'), ByteVector{}}) {
    ArchiveReader reader;
    ASSERT_TRUE(Open(reader, bytes));
    EXPECT_FALSE(reader.LocateArchive(true));
  }
  EXPECT_TRUE(frontEnd.log.empty());
  EXPECT_EQ(CurrentExitCode(), 0);
}

// A program that carries the reader (and the writer) must not carry the marker itself, or a
// self-extractor would find its own code before the archive appended to it.
TEST_F(ReaderTest, ProgramsHoldNoMarkerOfTheirOwn) {
  char self[kNameBufferSize];
  // SysModulePath gives the path of the running test program itself.
  ASSERT_TRUE(SysModulePath(self, sizeof(self)));
  OutputFile file;
  ASSERT_TRUE(file.OpenExisting(self, nullptr));
  ByteVector program;
  unsigned char piece[0x10000];
  // Reads in 64 KiB pieces until Read returns zero or less.
  for (int64_t read; (read = file.Read(piece, sizeof(piece))) > 0;)
    program.insert(program.end(), piece, piece + read);
  // Requiring more than 10000 bytes keeps a failed or empty read from passing as a program without
  // markers.
  ASSERT_GT(program.size(), 10000u);
  size_t markers = 0;
  // Every offset is checked, including ones that overlap, so a marker split across the 64 KiB
  // pieces would still be counted.
  for (size_t i = 0; i + kMarkerSize <= program.size(); ++i) markers += IsMarker(&program[i]);
  EXPECT_EQ(markers, 0u);
}

TEST_F(ReaderTest, OpenFailuresAreReported) {
  ArchiveReader reader;
  std::string name = TempFile("no-such-archive.kub");
  // A file that does not exist fails to open, and the log gets "Cannot open" followed by the path.
  EXPECT_FALSE(reader.OpenArchive(name.c_str(), nullptr));
  EXPECT_TRUE(LoggedError("Cannot open " + name));

  ArchiveReader other;
  std::string foreign = WriteFile(ByteVector(100, 'x'));
  // OpenAndLocate opens the file, finds no archive in 100 'x' bytes, logs the unknown-format
  // message and leaves the reader closed.
  EXPECT_FALSE(other.OpenAndLocate(foreign.c_str(), nullptr));
  EXPECT_TRUE(LoggedError("The archive is either in unknown format or damaged"));
  EXPECT_FALSE(other.IsOpen());
}

// A caller with events of its own hears of every problem; nothing is logged, no exit code is
// recorded, and the header password comes from it.
class RecordingEvents : public ArchiveReaderEvents {
 public:
  void Problem(ArchiveProblem problem, const char* name) override {
    // A null name is stored as an empty string, which is what the unknown-format problem is
    // compared with below.
    problems.push_back({problem, name != nullptr ? name : ""});
  }
  bool AskHeaderPassword(const char*, char* password) override {
    // Each request is counted and answered with the same wrong password; returning true lets the
    // reader go on and try it, and a reader that asked twice would show in the count.
    ++passwordRequests;
    std::snprintf(password, kPasswordBufferSize, "%s", "not it");
    return true;
  }
  std::vector<std::pair<ArchiveProblem, std::string>> problems;
  int passwordRequests = 0;
};

// Salts from a seed, so that what a wrong key makes of a header is the same on every run.
uint32_t saltSeed = 0;
bool SeededSalt(void* buffer, size_t size) {
  // The same saltSeed always gives the same bytes: one multiply-add step per byte, keeping the top
  // byte of the state.
  uint32_t x = saltSeed * 2654435761u + 12345u;
  for (size_t i = 0; i < size; i++) {
    x = x * 1103515245u + 12345u;
    static_cast<unsigned char*>(buffer)[i] = static_cast<unsigned char>(x >> 24);
  }
  return true;
}

// An archive with encrypted headers, sealed with salts from the given seed.
ByteVector LockedArchive(uint32_t seed) {
  // saltSeed is global and is read by SeededSalt whenever the writer asks for salt, so it has to
  // be set before the writer below seals anything.
  saltSeed = seed;
  ArchiveWriter writer;
  writer.SetRandomSource(SeededSalt);
  writer.SetPassword("right");
  writer.WriteMarker();
  MainSpec encrypted;
  // Encrypted headers, with encryption version 36, the highest version the reader accepts in the
  // encrypt-version test further down.
  encrypted.flags = kMainEncryptedHeaders | kMainEncryptVersion;
  encrypted.encryptVersion = 36;
  writer.WriteMainHeader(encrypted);
  writer.AddEntry(FileEntry("a"), "a");
  writer.WriteEndBlock();
  return writer.Bytes();
}

// Decrypted with a wrong key a header is noise, and about one salt in 128 makes the noise read
// as an entry header: that is still a wrong password, and no damaged entry with a name of noise.
// Seeds 2 and 52 give such salts for the password the events give; seed 0 an ordinary one.
TEST_F(ReaderTest, AWrongHeaderPasswordStaysOneEvenWhenTheNoiseReadsAsAnEntry) {
  for (uint32_t seed : {2u, 52u, 0u}) {
    RecordingEvents events;
    ArchiveReader locked(nullptr, &events);
    ASSERT_TRUE(Open(locked, LockedArchive(seed), "w"));
    ASSERT_TRUE(locked.LocateArchive(false));
    // A wrong header password stops the reading: zero is returned, and the only problem reported
    // is WrongHeaderPassword with the archive's name, never a damaged entry.
    EXPECT_EQ(locked.ReadBlockHeader(), 0);
    const std::vector<std::pair<ArchiveProblem, std::string>> expected = {
        {ArchiveProblem::WrongHeaderPassword, locked.Name()}};
    EXPECT_EQ(events.problems, expected) << "seed " << seed;
    // The reader closes itself after the wrong password.
    EXPECT_FALSE(locked.IsOpen());
  }
}

TEST_F(ReaderTest, ProblemsGoToTheCallersEvents) {
  // One events object is shared by all four readers, so the expected list below is in the order
  // the problems arose.
  RecordingEvents events;
  std::string missing = TempFile("no-such-archive.kub");
  ArchiveReader absent(nullptr, &events);
  EXPECT_FALSE(absent.OpenArchive(missing.c_str(), nullptr));
  ArchiveReader foreign(nullptr, &events);
  std::string foreignName = WriteFile(ByteVector(100, 'x'), "foreign");
  EXPECT_FALSE(foreign.OpenAndLocate(foreignName.c_str(), nullptr));

  EntrySpec broken = FileEntry("broken.txt");
  broken.wrongCrc = true;
  ArchiveReader damaged(nullptr, &events);
  ASSERT_TRUE(Open(damaged, MakeArchive([&](ArchiveWriter& w) { w.AddEntry(broken, "x"); }), "d"));
  ASSERT_TRUE(damaged.LocateArchive(false));
  // The damaged file header is still read and returned with a positive result, and it is reported
  // as a problem.
  EXPECT_GT(damaged.ReadBlockHeader(), 0);

  ArchiveReader locked(nullptr, &events);
  ASSERT_TRUE(Open(locked, LockedArchive(0), "e"));
  ASSERT_TRUE(locked.LocateArchive(false));
  EXPECT_EQ(locked.ReadBlockHeader(), 0);

  const std::vector<std::pair<ArchiveProblem, std::string>> expected = {
      {ArchiveProblem::CannotOpen, missing},
      {ArchiveProblem::UnknownFormat, ""},
      // Once by the search for a comment behind the main header, once when read.
      {ArchiveProblem::FileHeaderCorrupt, "broken.txt"},
      {ArchiveProblem::FileHeaderCorrupt, "broken.txt"},
      {ArchiveProblem::WrongHeaderPassword, locked.Name()},
  };
  EXPECT_EQ(events.problems, expected);
  // Only the locked archive asks for a password, and it asks once.
  EXPECT_EQ(events.passwordRequests, 1);
  // All the problems went to the events: the front end logged nothing, was never asked for a
  // password and recorded no exit code.
  EXPECT_TRUE(frontEnd.log.empty());
  EXPECT_EQ(frontEnd.passwordRequests, 0);
  EXPECT_EQ(CurrentExitCode(), 0);
}

TEST_F(ReaderTest, CheckOrExitEndsTheProgramOnAForeignFile) {
  std::string foreign = WriteFile(ByteVector(100, 'x'));
  // EXPECT_EXIT runs the block in a child process; CheckOrExit(true) on a file with no archive has
  // to end that process with exit code 2.
  EXPECT_EXIT(
      {
        ArchiveReader reader;
        reader.OpenArchive(foreign.c_str(), nullptr);
        reader.CheckOrExit(true);
      },
      ::testing::ExitedWithCode(2), "");
}

// ---------------------------------------------------------------------------------------------
// Entries

TEST_F(ReaderTest, ReadsEntryFieldsSizesAndChaining) {
  EntrySpec file = FileEntry("docs/readme.txt");
  file.attributes = 0x21;
  file.times[kTimeModification].time = LocalTime(2021, 6, 15, 10, 20, 30);
  EntrySpec folder = FileEntry("docs");
  // Marked as a directory by the directory flag; the next entry is marked only by an unpack
  // version below 20 together with the folder attribute.
  folder.directory = true;
  folder.attributes = kAttrFolder;
  EntrySpec oldFolder = FileEntry("old");
  oldFolder.unpackVersion = 15;
  oldFolder.attributes = kAttrFolder;
  EntrySpec large = FileEntry("large.bin");
  // largeSizes stores the upper 32 bits of the sizes in extra fields; 0x123456789 has an upper
  // part of 1, which shows up as UnpackedSizeHigh.
  large.largeSizes = true;
  large.unpackedSize = 0x123456789ull;
  large.dataCrc = 0xDEADBEEF;
  large.method = 0x33;
  EntrySpec unknown = FileEntry("unknown.bin");
  // With unknownSize set, the reader reports 0x7FFFFFFF00000000 as the unpacked size.
  unknown.unknownSize = true;

  ByteVector bytes = MakeArchive([&](ArchiveWriter& w) {
    w.AddEntry(folder);
    w.AddEntry(file, "hello");
    w.AddEntry(oldFolder);
    w.AddEntry(large, "packed");
    w.AddEntry(unknown, "?");
  });
  ArchiveReader reader;
  ASSERT_TRUE(Open(reader, bytes));
  ASSERT_TRUE(reader.LocateArchive(false));

  ASSERT_GT(reader.ReadBlockHeader(), 0);
  EXPECT_STREQ(reader.File.Name, "docs");
  EXPECT_TRUE(reader.IsDirectoryEntry());
  reader.SkipBlock();

  // ReadBlockHeader returns the size of the header it read, which is the same as File.HeaderSize.
  int size = reader.ReadBlockHeader();
  EXPECT_EQ(size, reader.File.HeaderSize);
  EXPECT_STREQ(reader.File.Name, "docs\\readme.txt");  // separator rule
  EXPECT_FALSE(reader.IsDirectoryEntry());
  EXPECT_EQ(reader.File.PackedSize, 5u);
  EXPECT_EQ(reader.File.UnpackedSize, 5u);
  EXPECT_EQ(reader.File.DataCrc, 0x3610A686u);  // CRC-32 of "hello"
  EXPECT_EQ(reader.File.Attributes, 0x21u);
  EXPECT_EQ(reader.File.HostSystem, kHostWin32);
  EXPECT_EQ(reader.File.Method, kMethodStored);
  EXPECT_EQ(reader.File.UnpackVersion, 29);
  EXPECT_EQ(reader.File.Times[kTimeModification].year, 2021);
  EXPECT_EQ(reader.File.Times[kTimeModification].second, 30);
  EXPECT_EQ(reader.File.Times[kTimeCreation].year, 0);
  // The 5 packed bytes of "hello" follow the header, so the next block starts at this block plus
  // its header size plus 5.
  EXPECT_EQ(reader.NextBlockOffset, reader.BlockOffset + size + 5);
  // The packed data follows the header.
  char data[6] = {};
  // Seeking 5 bytes back from the next block lands on the first data byte.
  reader.Seek(reader.NextBlockOffset - 5, SeekOrigin::Begin);
  EXPECT_EQ(reader.Read(data, 5), 5);
  EXPECT_STREQ(data, "hello");
  reader.SkipBlock();

  ASSERT_GT(reader.ReadBlockHeader(), 0);
  EXPECT_STREQ(reader.File.Name, "old");
  EXPECT_TRUE(reader.IsDirectoryEntry());  // version below 20 with the folder attribute
  reader.SkipBlock();

  ASSERT_GT(reader.ReadBlockHeader(), 0);
  EXPECT_EQ(reader.File.UnpackedSize, 0x123456789ull);
  EXPECT_EQ(reader.File.UnpackedSizeHigh, 1u);
  EXPECT_EQ(reader.File.PackedSize, 6u);
  EXPECT_EQ(reader.File.DataCrc, 0xDEADBEEFu);
  reader.SkipBlock();

  ASSERT_GT(reader.ReadBlockHeader(), 0);
  EXPECT_EQ(reader.File.UnpackedSize, 0x7FFFFFFF00000000ull);
  reader.SkipBlock();

  ASSERT_GT(reader.ReadBlockHeader(), 0);
  EXPECT_EQ(reader.CurrentBlockType, kBlockEnd);
  reader.SkipBlock();
  // The file simply ends where the last block ends: no message.
  EXPECT_EQ(reader.ReadBlockHeader(), 0);
  EXPECT_TRUE(frontEnd.log.empty());
  EXPECT_EQ(CurrentExitCode(), 0);
  // HeaderDamaged stays false across all the blocks.
  EXPECT_FALSE(reader.HeaderDamaged);
}

TEST_F(ReaderTest, HostSystemDecidesHowAttributesAreRead) {
  // For Win32 and MS-DOS hosts the attributes come through both steps unchanged; a Unix mode is
  // kept on reading and turned into kAttrArchive (or kAttrFolder for a directory) by
  // ApplyHostAttributes; host 6 is replaced already on reading. Only MS-DOS 0x08 counts as a
  // volume label; the same value from Unix does not.
  struct Case {
    uint8_t host;
    uint32_t attributes;
    bool directory;
    uint32_t parsed;   // after ReadBlockHeader
    uint32_t applied;  // after ApplyHostAttributes
    bool volumeLabel;
  } const cases[] = {
      {kHostWin32, 0x27, false, 0x27, 0x27, false},
      {kHostMsDos, 0x08, false, 0x08, 0x08, true},
      {kHostUnix, 0x81A4, false, 0x81A4, kAttrArchive, false},
      {kHostUnix, 0x08, false, 0x08, kAttrArchive, false},
      {kHostUnix, 0x41ED, true, 0x41ED, kAttrFolder, false},
      {6, 0x1234, false, kAttrArchive, kAttrArchive, false},
      {6, 0x1234, true, kAttrFolder, kAttrFolder, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.host));
    EntrySpec spec = FileEntry("x");
    spec.hostSystem = c.host;
    spec.attributes = c.attributes;
    spec.directory = c.directory;
    ArchiveReader reader;
    ASSERT_TRUE(Open(reader, MakeArchive([&](ArchiveWriter& w) { w.AddEntry(spec); })));
    ASSERT_TRUE(reader.LocateArchive(false));
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_EQ(reader.File.Attributes, c.parsed);
    EXPECT_EQ(reader.IsVolumeLabelEntry(), c.volumeLabel);
    // ApplyHostAttributes rewrites File.Attributes in place, so the value checked next is the
    // mapped one.
    reader.ApplyHostAttributes();
    EXPECT_EQ(reader.File.Attributes, c.applied);
  }
}

// ---------------------------------------------------------------------------------------------
// Names

TEST_F(ReaderTest, NameFormsAndSeparators) {
  struct Case {
    const char* label;
    EntrySpec spec;
    std::string narrow;  // expected narrow name, empty: not checked
    std::u16string wide;
    bool unicodeFlag;
  };
  // raw, when given, is the name field used for the entry, which the two hand-packed cases rely
  // on.
  auto make = [](std::string name, std::u16string wide, NameForm form, std::string raw = "") {
    EntrySpec spec = FileEntry(name);
    spec.wideName = wide;
    spec.nameForm = form;
    spec.rawNameField = raw;
    return spec;
  };
  // In every form, '/' and '\' both come out as '\'; a Unicode form sets kFileUnicodeName unless
  // its wide part decodes to nothing.
  const Case cases[] = {
      {"narrow", make("a/b\\c.txt", u"", NameForm::Narrow), "a\\b\\c.txt", u"", false},
      {"utf8", make("", u"\u03A9mega/\u0444\u0430\u0439\u043B.txt", NameForm::Utf8), "",
       u"\u03A9mega\\\u0444\u0430\u0439\u043B.txt", true},
      {"utf8 ascii", make("", u"plain/name", NameForm::Utf8), "plain\\name", u"plain\\name", true},
      {"packed", make("?mega\\????.txt", u"\u03A9mega\\\u0444\u0430\u0439\u043B.txt", NameForm::Packed),
       "?mega\\????.txt", u"\u03A9mega\\\u0444\u0430\u0439\u043B.txt", true},
      {"packed two high bytes", make("x?y?", u"x\u0101y\u2202", NameForm::Packed), "x?y?",
       u"x\u0101y\u2202", true},
      // Ten characters, a zero, high byte 1, one flag byte with action 3, length code 8.
      {"packed by hand", make("", u"", NameForm::Packed, std::string("Readme.txt\0\x01\xC0\x08", 14)),
       "Readme.txt", u"Readme.txt", true},
      // An empty packed part decodes to an empty wide name, which clears the flag.
      {"packed empty", make("", u"", NameForm::Packed, std::string("abc\0", 4)), "abc", u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ArchiveReader reader;
    ASSERT_TRUE(Open(reader, MakeArchive([&](ArchiveWriter& w) { w.AddEntry(c.spec); })));
    ASSERT_TRUE(reader.LocateArchive(false));
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    // An empty narrow expectation skips the exact check, but the narrow name may never be empty.
    if (!c.narrow.empty()) EXPECT_EQ(std::string(reader.File.Name), c.narrow);
    EXPECT_NE(reader.File.Name[0], 0);
    EXPECT_EQ(Wide(reader.File.WideName), c.wide);
    EXPECT_EQ((reader.File.BlockFlags & kFileUnicodeName) != 0, c.unicodeFlag);
    EXPECT_FALSE(reader.HeaderDamaged);
  }
}

TEST_F(ReaderTest, LongNamesAreCutToTheirLimits) {
  // 3000 narrow bytes are cut to 1023, and 1500 wide é characters to 1023 characters; 5000 bytes
  // go past even the 4095 read from the field, so NameSize reports kNameFieldReadLimit.
  EntrySpec narrow = FileEntry(std::string(3000, 'n'));
  EntrySpec wide = FileEntry("");
  wide.nameForm = NameForm::Utf8;
  wide.wideName = std::u16string(1500, u'\u00E9');
  EntrySpec huge = FileEntry(std::string(5000, 'h'));  // beyond the 4095 bytes read
  ArchiveReader reader;
  ASSERT_TRUE(Open(reader, MakeArchive([&](ArchiveWriter& w) {
    w.AddEntry(narrow);
    w.AddEntry(wide);
    w.AddEntry(huge);
  })));
  ASSERT_TRUE(reader.LocateArchive(false));
  ASSERT_GT(reader.ReadBlockHeader(), 0);
  EXPECT_EQ(std::strlen(reader.File.Name), 1023u);
  reader.SkipBlock();
  ASSERT_GT(reader.ReadBlockHeader(), 0);
  EXPECT_EQ(Wide(reader.File.WideName), std::u16string(1023, u'\u00E9'));
  // The narrow form of the wide name is held to 1023 bytes as well.
  EXPECT_LE(std::strlen(reader.File.Name), 1023u);
  reader.SkipBlock();
  ASSERT_GT(reader.ReadBlockHeader(), 0);
  EXPECT_EQ(std::strlen(reader.File.Name), 1023u);
  EXPECT_EQ(reader.File.NameSize, kNameFieldReadLimit);
  reader.SkipBlock();
  // Whatever the oversized name did to the fields after it, the chain goes on to the end.
  EXPECT_EQ(WalkBlocks(reader), std::vector<uint8_t>{kBlockEnd});
}

TEST(PackedWideNameTest, DecodesRunsCorrectionsAndCapacity) {
  WideChar out[16];
  // Flag byte 0xC0: action 3; length code 1 copies three narrow characters.
  const unsigned char run[] = {0x00, 0xC0, 0x01};
  // Length code 1 gives three characters, so the count is the code plus 2, taken from the start of
  // the narrow name.
  DecodePackedWideName("abcdef", run, sizeof(run), out, 16);
  EXPECT_EQ(Wide(out), u"abc");
  // Length code with 0x80: correction K added to each narrow byte, high byte H.
  const unsigned char corrected[] = {0x04, 0xC0, 0x81, 0x02};
  // 0x04 is the high byte, 0x81 asks for a correction with code 1 (three characters), and 0x02 is
  // the correction: 'a' 0x61 + 2 = 0x63, which gives 0x0463.
  DecodePackedWideName("abc", corrected, sizeof(corrected), out, 16);
  EXPECT_EQ(Wide(out), (std::u16string{0x0463, 0x0464, 0x0465}));
  // Actions 0, 1 and 2 in one flag byte: 00 01 10 -> 0x18 << 2.
  const unsigned char mixed[] = {0x21, 0x18, 'A', 0x22, 0x34, 0x12};
  // 0x21 is the high byte: action 0 takes 'A' with a zero high byte, action 1 takes 0x22 under
  // high byte 0x21 (0x2122), and action 2 takes two bytes low first (0x1234).
  DecodePackedWideName("", mixed, sizeof(mixed), out, 16);
  EXPECT_EQ(Wide(out), (std::u16string{u'A', 0x2122, 0x1234}));
  // A run longer than the room left stops at the capacity, terminated at C - 1.
  const unsigned char longRun[] = {0x00, 0xC0, 0x08};
  // Code 8 asks for 10 characters of "Readme.txt"; with room for 5, four characters and a zero are
  // written.
  DecodePackedWideName("Readme.txt", longRun, sizeof(longRun), out, 5);
  EXPECT_EQ(Wide(out), u"Read");
  // Truncated input never reads past its end.
  const unsigned char cut[] = {0x00, 0x80};
  // Action 2 needs two more bytes and none are left, so the output is only the terminator.
  DecodePackedWideName("", cut, sizeof(cut), out, 16);
  EXPECT_EQ(Wide(out), u"");
}

// ---------------------------------------------------------------------------------------------
// Extended times

TEST_F(ReaderTest, ExtendedTimesFromAHandBuiltHeader) {
  // File "t", extended times: modification with the odd-second bit and 3 fraction bytes,
  // creation with a DOS time and 1 fraction byte, access absent, archiving without fraction.
  const uint32_t dos = (41u << 25) | (6u << 21) | (15u << 16) | (10u << 11) | (20u << 5) | 15u;
  // The head is the CRC (2 bytes, set below), the type, the flags 0x9000 low byte first, and the
  // header size (2 bytes, set below).
  ByteVector header = {0, 0, kBlockFile, 0x00, 0x90,  // flags 0x9000
                       0, 0};                          // size, set below
  auto put32 = [&header](uint32_t v) {
    for (int i = 0; i < 4; ++i) header.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put32(0);               // packed
  put32(0);               // unpacked
  header.push_back(2);    // host
  put32(0);               // CRC
  // DOS fields: year 41 counted from 1980 is 2021, month 6, day 15, 10:20, and 15 units of two
  // seconds make 30 seconds.
  put32(dos);             // DosTime: 2021-06-15 10:20:30
  header.push_back(29);
  header.push_back(0x30);
  // The name length of 1 takes two bytes, low byte first; 0x20 are the attributes.
  header.push_back(1);    // NameSize
  header.push_back(0);
  put32(0x20);
  header.push_back('t');
  // In the 0xDB88 word each time has a 4-bit control, starting from the top: modification,
  // creation, access, archiving.
  header.push_back(0x88);  // flags word 0xDB88 -> low byte first
  header.push_back(0xDB);  // modification D (8|4|1), creation B (8|3)... see below
  // modification: control 0xD = present, odd second, 1 fraction byte
  header.push_back(0x12);
  // creation: control 0xB = present, 3 fraction bytes
  put32(dos);
  // Fraction bytes are stored low first: 0x56, 0x34, 0x12 read back as 0x123456.
  header.push_back(0x56);
  header.push_back(0x34);
  header.push_back(0x12);
  // access: control 0x8 = present, no fraction; archiving: control 0x8 as well
  put32(dos);
  put32(dos);
  // Only the low size byte is set; the header stays under 256 bytes, so the high byte remains 0.
  header[5] = static_cast<uint8_t>(header.size());
  // CRC-32 over everything after the CRC field; its low 16 bits go into the first two bytes.
  uint32_t crc = Crc32Of(header.data() + 2, header.size() - 2);
  header[0] = static_cast<uint8_t>(crc);
  header[1] = static_cast<uint8_t>(crc >> 8);

  ArchiveWriter writer;
  writer.WriteMarker();
  writer.WriteMainHeader(MainSpec());
  writer.AppendBytes(header.data(), header.size());
  writer.WriteEndBlock();
  ArchiveReader reader;
  ASSERT_TRUE(Open(reader, writer.Bytes()));
  ASSERT_TRUE(reader.LocateArchive(false));
  ASSERT_GT(reader.ReadBlockHeader(), 0);
  EXPECT_FALSE(reader.HeaderDamaged);
  const BrokenDownTime* t = reader.File.Times;
  EXPECT_EQ(t[kTimeModification].year, 2021);
  EXPECT_EQ(t[kTimeModification].minute, 20);
  // The odd-second bit adds one, so 30 becomes 31; the single fraction byte 0x12 becomes the top
  // byte, giving 0x120000.
  EXPECT_EQ(t[kTimeModification].second, 31);
  EXPECT_EQ(t[kTimeModification].fraction, 0x120000);
  EXPECT_EQ(t[kTimeCreation].second, 30);
  EXPECT_EQ(t[kTimeCreation].fraction, 0x123456);
  EXPECT_EQ(t[kTimeAccess].second, 30);
  EXPECT_EQ(t[kTimeAccess].fraction, 0);
  EXPECT_EQ(t[kTimeArchiving].day, 15);
  // With no packed data, the next block starts right after this header.
  EXPECT_EQ(reader.NextBlockOffset, reader.BlockOffset + static_cast<int64_t>(header.size()));
}

TEST_F(ReaderTest, ExtendedTimesRoundTripAndStayWithTheirOwnBlock) {
  EntrySpec file = FileEntry("f");
  file.times[kTimeModification] = {true, LocalTime(2022, 2, 3, 4, 5, 7, 9876543), 3};
  file.times[kTimeCreation] = {true, LocalTime(2001, 1, 1, 0, 0, 0, 0x345678), 1};
  file.times[kTimeArchiving] = {true, LocalTime(2010, 12, 31, 23, 59, 58, 777), 0};
  EntrySpec sub;
  sub.type = kBlockSub;
  sub.name = kSubStream;
  sub.times[kTimeModification] = {true, LocalTime(1999, 9, 9, 9, 9, 9, 99), 3};

  ArchiveReader reader;
  ASSERT_TRUE(Open(reader, MakeArchive([&](ArchiveWriter& w) {
    w.AddEntry(file);
    w.AddEntry(sub);
  })));
  ASSERT_TRUE(reader.LocateArchive(false));
  ASSERT_GT(reader.ReadBlockHeader(), 0);
  reader.SkipBlock();
  // The sub-block's own 1999 stamp does not replace File.Times, so the times checked below are
  // still those of the file before it.
  ASSERT_GT(reader.ReadBlockHeader(), 0);
  ASSERT_EQ(reader.CurrentBlockType, kBlockSub);
  const BrokenDownTime* t = reader.File.Times;
  // Three fraction bytes keep 9876543 exactly; the creation time's single byte keeps only 0x34 of
  // 0x345678, which gives 0x340000, and the archiving time with no bytes loses its fraction.
  EXPECT_TRUE(TimesEqual(t[kTimeModification], LocalTime(2022, 2, 3, 4, 5, 7, 9876543)));
  EXPECT_TRUE(TimesEqual(t[kTimeCreation], LocalTime(2001, 1, 1, 0, 0, 0, 0x340000)));
  EXPECT_EQ(t[kTimeAccess].year, 0);
  EXPECT_TRUE(TimesEqual(t[kTimeArchiving], LocalTime(2010, 12, 31, 23, 59, 58, 0)));
  EXPECT_FALSE(reader.HeaderDamaged);
}

// ---------------------------------------------------------------------------------------------
// Sub-blocks and other blocks

TEST_F(ReaderTest, SubBlocksCarryTheirInHeaderData) {
  EntrySpec stream;
  stream.type = kBlockSub;
  stream.name = kSubStream;
  // Four bytes of in-header data and a salt; the recovery sub-block's last four data bytes read
  // low first as RecoverySectors 0x1234; the sub-block with 64-bit sizes still carries its 3 data
  // bytes.
  stream.subData = {':', 0, 's', 0};
  stream.salt = std::array<uint8_t, kSaltSize>{1, 2, 3, 4, 5, 6, 7, 8};
  EntrySpec recovery;
  recovery.type = kBlockSub;
  recovery.name = kSubRecovery;
  recovery.subData = {'P', 'r', 'o', 't', 'e', 'c', 't', '!', 0x34, 0x12, 0, 0};
  EntrySpec large;
  large.type = kBlockSub;
  large.name = kSubSecurity;
  large.largeSizes = true;
  large.subData = {9, 8, 7};
  ArchiveReader reader;
  ASSERT_TRUE(Open(reader, MakeArchive([&](ArchiveWriter& w) {
    w.AddEntry(FileEntry("host.txt"), "x");
    w.AddEntry(stream, "stream data");
    w.AddEntry(recovery);
    w.AddEntry(large, "acl");
  })));
  ASSERT_TRUE(reader.LocateArchive(false));
  ASSERT_GT(reader.ReadBlockHeader(), 0);
  reader.SkipBlock();

  ASSERT_GT(reader.ReadBlockHeader(), 0);
  ASSERT_EQ(reader.CurrentBlockType, kBlockSub);
  EXPECT_STREQ(reader.Sub.Name, "STM");
  EXPECT_STREQ(reader.File.Name, "host.txt");  // the file header is left alone
  ASSERT_EQ(reader.Sub.SubData.Size(), 4);
  EXPECT_EQ(reader.Sub.SubData[2], 's');
  EXPECT_EQ(reader.Sub.Salt[7], 8);
  // "stream data" is 11 bytes.
  EXPECT_EQ(reader.Sub.PackedSize, 11u);
  reader.SkipBlock();

  ASSERT_GT(reader.ReadBlockHeader(), 0);
  EXPECT_EQ(reader.Sub.RecoverySectors, 0x1234u);
  reader.SkipBlock();

  ASSERT_GT(reader.ReadBlockHeader(), 0);
  ASSERT_EQ(reader.Sub.SubData.Size(), 3);
  EXPECT_EQ(reader.Sub.SubData[0], 9);
  reader.SkipBlock();
  EXPECT_EQ(WalkBlocks(reader), std::vector<uint8_t>{kBlockEnd});
  EXPECT_FALSE(reader.HeaderDamaged);
}

TEST_F(ReaderTest, SkippedBlocksAreStepedOverByTheirDeclaredSizes) {
  // A block with 50 data bytes behind kBlockHasData, a second kind with none, and an unknown type
  // 0x7C with 9 data bytes; the walk below reaches the file only if each is stepped over by its
  // declared sizes.
  RawBlockSpec authenticity{kBlockAuthenticity, kBlockHasData, {1, 2, 3}, ByteVector(50, 0xAA)};
  RawBlockSpec authenticity2{kBlockAuthenticity2, 0, {4, 5}, {}};
  RawBlockSpec unknown{0x7C, kBlockHasData, {}, ByteVector(9, 0x55)};
  // Only 13 bytes of an old-style comment are read; its declared size is still skipped.
  RawBlockSpec oldComment{kBlockOldComment, 0, ByteVector(40, 'c'), {}};
  EndSpec end;
  // Both the data CRC and the volume number are asked for, and both are read back from the end
  // block.
  end.flags = 0x4000 | kEndDataCrc | kEndVolumeNumber;
  end.archiveDataCrc = 0x11223344;
  end.volumeNumber = 7;
  ArchiveWriter writer;
  writer.WriteMarker();
  writer.WriteMainHeader(MainSpec());
  writer.WriteRawBlock(authenticity);
  writer.WriteRawBlock(authenticity2);
  writer.WriteRawBlock(unknown);
  writer.WriteRawBlock(oldComment);
  writer.AddEntry(FileEntry("after"), "z");
  writer.WriteEndBlock(end);

  ArchiveReader reader;
  ASSERT_TRUE(Open(reader, writer.Bytes()));
  ASSERT_TRUE(reader.LocateArchive(false));
  EXPECT_EQ(WalkBlocks(reader), (std::vector<uint8_t>{kBlockAuthenticity, kBlockAuthenticity2, 0x7C,
                                                      kBlockOldComment, kBlockFile, kBlockEnd}));
  EXPECT_STREQ(reader.File.Name, "after");
  EXPECT_EQ(reader.End.ArchiveDataCrc, 0x11223344u);
  EXPECT_EQ(reader.End.VolumeNumber, 7);
  EXPECT_TRUE(frontEnd.log.empty());
}

TEST_F(ReaderTest, CommentSubBlockIsNoticedOnlyBeforeTheFirstFile) {
  EntrySpec acl;
  acl.type = kBlockSub;
  acl.name = kSubSecurity;
  EntrySpec comment;
  comment.type = kBlockSub;
  comment.name = kSubComment;
  ByteVector early = MakeArchive([&](ArchiveWriter& w) {
    w.AddEntry(acl, "a");
    w.AddEntry(comment, "Title=x");
    w.AddEntry(FileEntry("f"), "1");
  });
  ByteVector late = MakeArchive([&](ArchiveWriter& w) {
    w.AddEntry(FileEntry("f"), "1");
    w.AddEntry(comment, "Title=x");
  });

  ArchiveReader reader;
  ASSERT_TRUE(Open(reader, early, "early"));
  ASSERT_TRUE(reader.LocateArchive(false));
  // The early archive's comment sub-block counts even though an ACL sub-block comes before it; in
  // the late archive below it follows the file and does not count.
  EXPECT_TRUE(reader.HasComment);
  // The scan leaves the reader where it was: the next block is the first sub-block.
  EXPECT_EQ(WalkBlocks(reader), (std::vector<uint8_t>{kBlockSub, kBlockSub, kBlockFile, kBlockEnd}));

  ArchiveReader other;
  ASSERT_TRUE(Open(other, late, "late"));
  ASSERT_TRUE(other.LocateArchive(false));
  EXPECT_FALSE(other.HasComment);
  // FindSubBlockOfKind still finds the late comment by its name; its packed size of 7 is
  // "Title=x".
  EXPECT_GT(other.FindSubBlockOfKind("CMT"), 0);
  EXPECT_EQ(other.Sub.PackedSize, 7u);
  // The late archive has no ACL sub-block, so the search gives zero.
  EXPECT_EQ(other.FindSubBlockOfKind("ACL"), 0);
}

TEST_F(ReaderTest, FindBlockOfTypeStopsAtTheEndBlock) {
  ByteVector bytes = MakeArchive([&](ArchiveWriter& w) {
    // 300 blocks of type 0x7D, without data, sit in front of the file.
    for (int i = 0; i < 300; ++i) w.WriteRawBlock(RawBlockSpec{0x7D, 0, {}, {}});
    w.AddEntry(FileEntry("late"), "");
  });
  ArchiveReader reader;
  ASSERT_TRUE(Open(reader, bytes));
  ASSERT_TRUE(reader.LocateArchive(false));
  EXPECT_GT(reader.FindBlockOfType(kBlockFile), 0);
  EXPECT_STREQ(reader.File.Name, "late");
  reader.SkipBlock();
  // A search past the last file stops at the end block and returns zero, leaving CurrentBlockType
  // set to the end.
  EXPECT_EQ(reader.FindBlockOfType(kBlockSub), 0);
  EXPECT_EQ(reader.CurrentBlockType, kBlockEnd);
  // Starting again right after the marker, a search for the end block succeeds.
  reader.Seek(reader.ArchiveOffset + kMarkerSize, SeekOrigin::Begin);
  EXPECT_GT(reader.FindBlockOfType(kBlockEnd), 0);
}

// ---------------------------------------------------------------------------------------------
// Header checks

TEST_F(ReaderTest, MainHeaderChecks) {
  MainSpec damaged;
  damaged.wrongCrc = true;
  ByteVector bytes = MakeArchive([](ArchiveWriter& w) { w.AddEntry(FileEntry("f"), "1"); }, damaged);
  {
    ArchiveReader reader;
    ASSERT_TRUE(Open(reader, bytes));
    // LocateArchive(false) refuses a main header with a wrong CRC and logs it; with true, below,
    // the same archive is accepted and walked as usual.
    EXPECT_FALSE(reader.LocateArchive(false));
    EXPECT_TRUE(LoggedError("The archive header is corrupt"));
  }
  {
    ArchiveReader reader;
    ASSERT_TRUE(Open(reader, bytes));
    EXPECT_TRUE(reader.LocateArchive(true));
    EXPECT_EQ(WalkBlocks(reader), (std::vector<uint8_t>{kBlockFile, kBlockEnd}));
  }
  // The logged message did not set an exit code.
  EXPECT_EQ(CurrentExitCode(), 0);
}

// A marker with no main header readable behind it is no archive, even where a damaged main
// header would be accepted: there are no flags to go on and no block to start from.
TEST_F(ReaderTest, MarkerWithoutAReadableMainHeaderIsNoArchive) {
  // Nothing behind the marker ends without an exit code; a cut head or a header size of 5 gives
  // exit code 3.
  struct Case {
    const char* label;
    ByteVector after;  // the bytes behind the marker
    int exitCode;
  } const cases[] = {
      {"nothing", {}, 0},
      {"cut inside the head", {0x12, 0x34, kBlockMain}, 3},
      {"header size 5", {0, 0, kBlockMain, 0, 0, 5, 0}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TheErrorState().Reset();
    ArchiveWriter writer;
    writer.WriteMarker();
    writer.AppendBytes(c.after.data(), c.after.size());
    ArchiveReader reader;
    ASSERT_TRUE(Open(reader, writer.Bytes()));
    EXPECT_FALSE(reader.LocateArchive(true));
    EXPECT_EQ(CurrentExitCode(), c.exitCode);
  }
}

TEST_F(ReaderTest, MainHeaderFlagsAndEmbeddedOldComment) {
  MainSpec main;
  main.flags = kMainComment | kMainSolid | kMainVolume;
  main.avPosition = 0x01020304;
  // An old-style comment block after the 13 bytes; only those 13 are checked.
  main.embeddedComment = {0, 0, kBlockOldComment, 0, 0, 20, 0, 'n', 'o', 't', 'e', 0, 0,
                          0, 0, 0, 0, 0, 0, 0};
  ByteVector bytes = MakeArchive([](ArchiveWriter& w) { w.AddEntry(FileEntry("f"), "1"); }, main);
  bytes[7 + 13 + 8] ^= 0xFF;  // damage the embedded comment: not covered by the check
  ArchiveReader reader;
  ASSERT_TRUE(Open(reader, bytes));
  ASSERT_TRUE(reader.LocateArchive(false));
  EXPECT_TRUE(reader.HasComment);
  EXPECT_TRUE(reader.IsSolid);
  EXPECT_TRUE(reader.IsVolume);
  EXPECT_FALSE(reader.HasEncryptedHeaders);
  EXPECT_EQ(reader.Main.AvPosition, 0x01020304u);
  // 33 bytes: the 13 of the main header plus the 20 of the embedded comment.
  EXPECT_EQ(reader.Main.HeaderSize, 33);
  EXPECT_EQ(WalkBlocks(reader), (std::vector<uint8_t>{kBlockFile, kBlockEnd}));
  EXPECT_TRUE(frontEnd.log.empty());
}

TEST_F(ReaderTest, EncryptVersionAbove36IsRefusedSilently) {
  // Version 36 is accepted; 37 is refused with exit code 1, and neither writes a message.
  for (uint8_t version : {36, 37}) {
    SCOPED_TRACE(static_cast<int>(version));
    TheErrorState().Reset();
    MainSpec main;
    main.flags = kMainEncryptVersion;
    main.encryptVersion = version;
    ArchiveReader reader;
    ASSERT_TRUE(Open(reader, MakeArchive([](ArchiveWriter&) {}, main)));
    EXPECT_EQ(reader.LocateArchive(true), version == 36);
    EXPECT_EQ(reader.Main.EncryptVersion, version);
    EXPECT_EQ(CurrentExitCode(), version == 36 ? 0 : 1);
  }
  EXPECT_TRUE(frontEnd.log.empty());
}

TEST_F(ReaderTest, DamagedEntryHeadersAreReportedAndStillReturned) {
  EntrySpec file = FileEntry("broken.txt");
  file.wrongCrc = true;
  EntrySpec comment;
  comment.type = kBlockSub;
  comment.name = kSubComment;
  comment.wrongCrc = true;
  EntrySpec withNote = FileEntry("noted.txt");
  withNote.embeddedComment = "an old file comment";
  ByteVector bytes = MakeArchive([&](ArchiveWriter& w) {
    w.AddEntry(withNote, "n");
    w.AddEntry(file, "data");
    w.AddEntry(comment, "c");
  });
  // The embedded file comment lies outside the check: damaging it changes nothing.
  bytes[7 + 13 + 32 + 9 + 3] ^= 0xFF;
  ArchiveReader reader;
  ASSERT_TRUE(Open(reader, bytes));
  ASSERT_TRUE(reader.LocateArchive(false));
  ASSERT_GT(reader.ReadBlockHeader(), 0);
  // Damaging the embedded file comment leaves this header whole.
  EXPECT_FALSE(reader.HeaderDamaged);
  reader.SkipBlock();
  ASSERT_GT(reader.ReadBlockHeader(), 0);
  EXPECT_TRUE(reader.HeaderDamaged);
  // A damaged header still gives its fields: a packed size of 4 for "data".
  EXPECT_EQ(reader.File.PackedSize, 4u);
  EXPECT_TRUE(LoggedError("The file \"broken.txt\" header is corrupt"));
  reader.SkipBlock();
  ASSERT_GT(reader.ReadBlockHeader(), 0);
  EXPECT_STREQ(reader.Sub.Name, "CMT- ???");
  // The stored header CRC and the computed one differ, as expected for a block written with a
  // wrong CRC.
  EXPECT_NE(reader.HeaderCrc16, reader.Sub.BlockCrc);
  EXPECT_TRUE(LoggedError("The file \"CMT- ???\" header is corrupt"));
  reader.SkipBlock();
  EXPECT_EQ(WalkBlocks(reader), std::vector<uint8_t>{kBlockEnd});
  // After damaged headers the exit code is 1, and the walk still reaches the end block.
  EXPECT_EQ(CurrentExitCode(), 1);
}

TEST_F(ReaderTest, FatalHeaderErrors) {
  struct Case {
    const char* label;
    ByteVector block;
    int exitCode;
    const char* message;
  };
  EntrySpec huge = FileEntry("huge");
  const Case cases[] = {
      {"header size 5", {0, 0, kBlockFile, 0, 0, 5, 0}, 3, "The file \"???\" header is corrupt"},
      {"header size 0 in an unknown block", {0, 0, 0x7C, 0, 0, 0, 0}, 3,
       "The file \"???\" header is corrupt"},
      {"packed size past any offset",
       ArchiveWriter::EncodeEntryHeader(huge, ~0ull, 1, 0, true), 3,
       "The file \"???\" header is corrupt"},
      {"cut inside the head", {0x12, 0x34, kBlockFile}, 3, "The file \"???\" header is corrupt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TheErrorState().Reset();
    frontEnd.ClearLog();
    ArchiveWriter writer;
    writer.WriteMarker();
    writer.WriteMainHeader(MainSpec());
    writer.AppendBytes(c.block.data(), c.block.size());
    ArchiveReader reader;
    ASSERT_TRUE(Open(reader, writer.Bytes()));
    ASSERT_TRUE(reader.LocateArchive(false));
    EXPECT_EQ(reader.ReadBlockHeader(), 0);
    EXPECT_TRUE(reader.HeaderDamaged);
    EXPECT_EQ(CurrentExitCode(), c.exitCode);
    EXPECT_TRUE(LoggedError(c.message));
  }
}

TEST_F(ReaderTest, TruncatedArchiveIsAnUnexpectedEnd) {
  ByteVector bytes = MakeArchive([](ArchiveWriter& w) { w.AddEntry(FileEntry("f"), "0123456789"); });
  // 11 bytes are dropped: 7 for the end block and the last 4 of the 10 data bytes.
  bytes.resize(bytes.size() - 7 - 4);  // drop the end block and part of the data
  ArchiveReader reader;
  ASSERT_TRUE(Open(reader, bytes));
  ASSERT_TRUE(reader.LocateArchive(false));
  // The file header is still read; going past its missing data ends the walk with the message and
  // exit code 1.
  EXPECT_EQ(WalkBlocks(reader), std::vector<uint8_t>{kBlockFile});
  EXPECT_TRUE(LoggedError("Unexpected end of archive"));
  EXPECT_EQ(CurrentExitCode(), 1);
}

TEST_F(ReaderTest, ClosedReaderReadsNothing) {
  ArchiveReader reader;
  ASSERT_TRUE(Open(reader, MakeArchive([](ArchiveWriter& w) { w.AddEntry(FileEntry("f")); })));
  ASSERT_TRUE(reader.LocateArchive(false));
  reader.Close();
  // After Close neither reading nor searching finds anything, and nothing is logged.
  EXPECT_EQ(reader.ReadBlockHeader(), 0);
  EXPECT_EQ(reader.FindBlockOfType(kBlockFile), 0);
  EXPECT_TRUE(frontEnd.log.empty());
}

// ---------------------------------------------------------------------------------------------
// Damaged input of every shape: the reader must end, inside its buffers, without crashing.

namespace {
ByteVector RichArchive() {
  // Packed and UTF-8 names, large sizes with a salt, a recovery sub-block, an embedded comment,
  // raw blocks and a solid main header with an encryption version, so damage reaches many parsing
  // paths.
  EntrySpec unicode = FileEntry("?mega\\????.txt");
  unicode.wideName = u"\u03A9mega\\\u0444\u0430\u0439\u043B.txt";
  unicode.nameForm = NameForm::Packed;
  unicode.times[kTimeModification] = {true, LocalTime(2020, 1, 2, 3, 4, 5, 6), 3};
  unicode.times[kTimeAccess] = {true, LocalTime(2020, 1, 2, 3, 4, 6, 7), 2};
  EntrySpec utf8 = FileEntry("");
  utf8.wideName = u"\u00E9t\u00E9";
  utf8.nameForm = NameForm::Utf8;
  utf8.largeSizes = true;
  utf8.salt = std::array<uint8_t, kSaltSize>{};
  EntrySpec sub;
  sub.type = kBlockSub;
  sub.name = kSubRecovery;
  sub.subData = ByteVector(16, 1);
  EntrySpec noted = FileEntry("n");
  noted.embeddedComment = "note";
  MainSpec main;
  main.flags = kMainEncryptVersion | kMainSolid;
  main.encryptVersion = 29;
  return MakeArchive(
      [&](ArchiveWriter& w) {
        w.AddEntry(sub, "rr");
        w.AddEntry(unicode, "text");
        w.AddEntry(utf8, "more text");
        w.AddEntry(noted, "");
        w.WriteRawBlock(RawBlockSpec{kBlockAuthenticity, kBlockHasData, {1}, {2, 3}});
        w.WriteRawBlock(RawBlockSpec{kBlockOldComment, 0, ByteVector(10, 'c'), {}});
      },
      main);
}

// Opens, locates and walks; false when the walk did not end by itself.
bool WalkToTheEnd(ArchiveReader& reader) {
  // An archive that was not located, or a reader that closed itself, counts as ended; otherwise
  // the walk has to stop before 200 blocks.
  if (!reader.LocateArchive(true) || !reader.IsOpen()) return true;
  return WalkBlocks(reader, 200).size() < 200;
}
}  // namespace

TEST_F(ReaderTest, TruncationAtEveryByteEndsCleanly) {
  frontEnd.password = "password";  // damage may turn on encrypted headers
  ByteVector bytes = RichArchive();
  // Every length from 0 up to and including the full archive.
  for (size_t size = 0; size <= bytes.size(); ++size) {
    SCOPED_TRACE(size);
    ArchiveReader reader;
    ASSERT_TRUE(Open(reader, ByteVector(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(size))));
    EXPECT_TRUE(WalkToTheEnd(reader));
  }
}

TEST_F(ReaderTest, RandomDamageEndsCleanly) {
  frontEnd.password = "password";  // damage may turn on encrypted headers
  const ByteVector bytes = RichArchive();
  // A fixed seed, so each run damages the same bytes.
  std::mt19937 random(12345);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    ByteVector damaged = bytes;
    // Each round changes one to four bytes.
    int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes; ++i) {
      // Beyond the marker, so the damage reaches the headers.
      size_t at = kMarkerSize + random() % (damaged.size() - kMarkerSize);
      damaged[at] = static_cast<uint8_t>(random());
    }
    ArchiveReader reader;
    ASSERT_TRUE(Open(reader, damaged));
    EXPECT_TRUE(WalkToTheEnd(reader));
  }
}
