// The writer against the byte layout of the format, written out by hand, and its streaming
// and name-packing paths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/name_forms.h"
#include "crypt/crc32.h"
#include "platform/output_file.h"
#include "pack/archive_writer.h"
#include "support/scratch_folder.h"

namespace {

uint16_t HeaderCrc(const ByteVector& bytes, size_t start, size_t end) {
  return static_cast<uint16_t>(Crc32Of(bytes.data() + start + 2, end - start - 2));
}

uint16_t Le16(const ByteVector& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace

TEST(ArchiveWriterTest, WritesTheDocumentedLayout) {
  EntrySpec spec;
  spec.name = "a";
  spec.attributes = 0x20;
  BrokenDownTime& time = spec.times[kTimeModification].time;
  time.year = 2000;
  time.month = 1;
  time.day = 2;
  time.hour = 3;
  time.minute = 4;
  time.second = 6;
  ArchiveWriter writer;
  writer.WriteMarker();
  writer.WriteMainHeader(MainSpec());
  writer.AddEntry(spec, "x");
  writer.WriteEndBlock();

  const uint32_t dos = (20u << 25) | (1u << 21) | (2u << 16) | (3u << 11) | (4u << 5) | 3u;
  const uint32_t crcOfX = 0x8CDC1683;
  ByteVector expected = {'K', 'u', 'b', '!', 0x1A, 0x07, 0x00,
                         // main header: CRC, type, flags, size 13, AV position high and low
                         0, 0, 0x73, 0x00, 0x00, 13, 0, 0, 0, 0, 0, 0, 0,
                         // file header: CRC, type, flags 0x8000, size 33
                         0, 0, 0x74, 0x00, 0x80, 33, 0,
                         1, 0, 0, 0,  // packed size
                         1, 0, 0, 0,  // unpacked size
                         2,           // host
                         static_cast<uint8_t>(crcOfX), static_cast<uint8_t>(crcOfX >> 8),
                         static_cast<uint8_t>(crcOfX >> 16), static_cast<uint8_t>(crcOfX >> 24),
                         static_cast<uint8_t>(dos), static_cast<uint8_t>(dos >> 8),
                         static_cast<uint8_t>(dos >> 16), static_cast<uint8_t>(dos >> 24),
                         29, 0x30,     // version, method
                         1, 0,         // name size
                         0x20, 0, 0, 0,
                         'a', 'x',
                         // end block, flags 0x4000, size 7
                         0, 0, 0x7B, 0x00, 0x40, 7, 0};
  uint16_t crc = HeaderCrc(expected, 7, 20);
  expected[7] = static_cast<uint8_t>(crc);
  expected[8] = static_cast<uint8_t>(crc >> 8);
  crc = HeaderCrc(expected, 20, 53);
  expected[20] = static_cast<uint8_t>(crc);
  expected[21] = static_cast<uint8_t>(crc >> 8);
  crc = HeaderCrc(expected, 54, 61);
  expected[54] = static_cast<uint8_t>(crc);
  expected[55] = static_cast<uint8_t>(crc >> 8);
  EXPECT_EQ(writer.Bytes(), expected);
}

TEST(ArchiveWriterTest, MainHeaderWithOldCommentIsCheckedOverElevenBytes) {
  MainSpec main;
  main.flags = kMainComment;
  main.embeddedComment = ByteVector(20, 0xCC);
  ArchiveWriter writer;
  writer.WriteMainHeader(main);
  const ByteVector& bytes = writer.Bytes();
  ASSERT_EQ(bytes.size(), 33u);
  EXPECT_EQ(Le16(bytes, 5), 33);
  EXPECT_EQ(Le16(bytes, 0), HeaderCrc(bytes, 0, 13));
}

TEST(ArchiveWriterTest, StreamedEntryEqualsOneWrittenWhole) {
  EntrySpec spec;
  spec.name = "streamed.bin";
  spec.method = 0x33;  // packed by someone else; sizes and CRC come from the caller
  spec.times[kTimeModification].stored = true;
  spec.times[kTimeModification].time.year = 2024;
  spec.times[kTimeModification].time.second = 5;
  spec.times[kTimeModification].time.fraction = 1;
  const std::string packed = "compressed bytes";
  ArchiveWriter whole;
  EntrySpec wholeSpec = spec;
  wholeSpec.unpackedSize = 1000;
  wholeSpec.dataCrc = 0xCAFEF00D;
  whole.AddEntry(wholeSpec, packed);

  ArchiveWriter streamed;
  streamed.BeginEntry(spec, 1000);
  streamed.WriteEntryData(packed.data(), 5);
  streamed.WriteEntryData(packed.data() + 5, packed.size() - 5);
  EXPECT_TRUE(streamed.EndEntry(1000, 0xCAFEF00D));
  EXPECT_EQ(streamed.Bytes(), whole.Bytes());

  // A header written for small sizes cannot take a size that needs 64-bit fields.
  ArchiveWriter small;
  small.BeginEntry(spec, 10);
  EXPECT_FALSE(small.EndEntry(0x100000000ull, 0));
  ArchiveWriter large;
  large.BeginEntry(spec, 0x100000000ull);
  EXPECT_TRUE(large.EndEntry(0x100000000ull, 0));
  EXPECT_NE(Le16(large.Bytes(), 3) & kFileLargeSizes, 0);
}

TEST(PackWideNameTest, RoundTripsThroughTheDecoder) {
  struct Case {
    std::string narrow;
    std::u16string wide;
  } const cases[] = {
      {"plain.txt", u"plain.txt"},
      {"?mega\\????.txt", u"\u03A9mega\\\u0444\u0430\u0439\u043B.txt"},
      {"x?y?z", u"x\u0101y\u2202z"},
      {"", u"\u65E5\u672C\u8A9E"},
      {"short", u"short but longer \u00E9"},
      {std::string(300, 'r'), std::u16string(300, u'r') + u"\u0416"},
  };
  for (const Case& c : cases) {
    ByteVector packed = PackWideName(c.narrow, c.wide);
    WideChar out[kNameBufferSize];
    DecodePackedWideName(c.narrow.c_str(), packed.data(), static_cast<int>(packed.size()), out,
                         kNameBufferSize);
    EXPECT_EQ(std::u16string(out), c.wide) << c.narrow;
    // Runs over the narrow name keep plain names short.
    if (c.narrow == "plain.txt") EXPECT_LE(packed.size(), 4u);
  }
}

namespace {

uint8_t saltCounter = 0;
// Salts 1 1 1 ..., 2 2 2 ...: two writers fed from a reset counter draw the same salts.
bool CountingSalts(void* buffer, size_t size) {
  ++saltCounter;
  std::memset(buffer, saltCounter, size);
  return true;
}

bool NoRandomBytes(void*, size_t) { return false; }

ArchiveWriter& StartEncrypted(ArchiveWriter& writer, uint8_t encryptVersion) {
  saltCounter = 0;
  writer.SetRandomSource(CountingSalts);
  writer.SetPassword("streamed secret");
  writer.WriteMarker();
  MainSpec main;
  main.flags = kMainEncryptedHeaders | kMainEncryptVersion;
  main.encryptVersion = encryptVersion;
  writer.WriteMainHeader(main);
  return writer;
}

}  // namespace

TEST(ArchiveWriterTest, EncryptedEntryStreamedInAnyPiecesEqualsOneWrittenWhole) {
  std::string data(40000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  EntrySpec spec;
  spec.name = "secret.bin";
  spec.encrypted = true;
  spec.unpackVersion = 36;
  spec.dataCrc = Crc32Of(data.data(), data.size());
  ArchiveWriter whole;
  StartEncrypted(whole, 36).AddEntry(spec, data);

  // Pieces that start and end inside cipher units, and one beyond the writer's work buffer.
  const size_t pieces[] = {1, 15, 17, 16, 3, 20000};
  ArchiveWriter streamed;
  StartEncrypted(streamed, 36).BeginEntry(spec, data.size());
  size_t at = 0;
  for (size_t piece : pieces) {
    streamed.WriteEntryData(data.data() + at, piece);
    at += piece;
  }
  streamed.WriteEntryData(data.data() + at, data.size() - at);
  EXPECT_TRUE(streamed.EndEntry(data.size(), *spec.dataCrc));
  ASSERT_EQ(streamed.Bytes(), whole.Bytes());

  // Marker, main header with the version byte, header salt, padded header, data.
  const ByteVector& bytes = whole.Bytes();
  const size_t headerAt = 7 + 14;
  const size_t paddedHeader = (32 + spec.name.size() + kSaltSize + 15) / 16 * 16;
  const size_t dataAt = headerAt + kSaltSize + paddedHeader;
  ASSERT_EQ(bytes.size(), dataAt + 40000);  // already a whole number of units
  // The entry's salt was drawn first (1), the header's second (2).
  EXPECT_EQ(bytes[headerAt], 2);
  unsigned char salt[kSaltSize];
  std::memset(salt, 1, sizeof salt);
  AesDecryptor decryptor;
  SetPasswordKey(decryptor, "streamed secret", salt, KeyPreservesInput(36));
  ByteVector plain(bytes.begin() + static_cast<ptrdiff_t>(dataAt), bytes.end());
  DecryptCbc(decryptor, plain.data(), static_cast<int32_t>(plain.size()));
  EXPECT_EQ(std::string(plain.begin(), plain.end()), data);
}

// Without random bytes the writer stops: nothing under a predictable salt reaches the archive,
// nor anything after it.
TEST(ArchiveWriterTest, EncryptionNeedsARandomSource) {
  ArchiveWriter writer;
  writer.SetRandomSource(NoRandomBytes);
  writer.SetPassword("secret");
  writer.WriteMarker();
  EXPECT_TRUE(writer.Status().Ok());
  const size_t written = writer.Bytes().size();
  EntrySpec spec;
  spec.name = "a";
  spec.encrypted = true;
  writer.AddEntry(spec, "data");
  EXPECT_EQ(writer.Status().error, PackError::NoRandomBytes);
  EXPECT_EQ(writer.Bytes().size(), written);
  writer.WriteEndBlock();
  EXPECT_EQ(writer.Bytes().size(), written);
}

// A dropped entry is cut off whole, in memory and in a file, whether an entry or only the end
// block follows: the archive equals one written without it.
TEST(ArchiveWriterTest, DiscardedEntryLeavesNoTrace) {
  ScratchFolder scratch;
  EntrySpec dropped;
  dropped.name = "dropped.bin";
  dropped.method = 0x33;
  const std::string data(50000, 'd');
  EntrySpec kept;
  kept.name = "kept.txt";
  for (bool keptFollows : {true, false}) {
    ArchiveWriter expected;
    expected.WriteMarker();
    expected.WriteMainHeader(MainSpec());
    if (keptFollows) expected.AddEntry(kept, "kept");
    expected.WriteEndBlock();
    for (bool toFile : {false, true}) {
      SCOPED_TRACE(std::string(keptFollows ? "entry" : "end") + (toFile ? " in a file" : " in memory"));
      std::string name = scratch.File("discard.kub");
      OutputFile file;
      ASSERT_TRUE(file.CreateOutput(name.c_str(), nullptr));
      ArchiveWriter inFile(file);
      ArchiveWriter inMemory;
      ArchiveWriter& writer = toFile ? inFile : inMemory;
      writer.WriteMarker();
      writer.WriteMainHeader(MainSpec());
      const uint64_t entryStart = writer.Position();
      writer.BeginEntry(dropped, data.size());
      writer.WriteEntryData(data.data(), 7);
      writer.WriteEntryData(data.data() + 7, data.size() - 7);
      EXPECT_EQ(writer.PendingDataSize(), data.size());
      writer.DiscardEntry();
      EXPECT_EQ(writer.Position(), entryStart);
      if (keptFollows) writer.AddEntry(kept, "kept");
      writer.WriteEndBlock();
      ByteVector bytes = inMemory.Bytes();
      if (toFile) {
        bytes.resize(static_cast<size_t>(file.Length()));
        ASSERT_TRUE(file.Seek(0, SeekOrigin::Begin));
        file.Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
        file.Close();
      }
      EXPECT_EQ(bytes, expected.Bytes());
    }
  }
}
