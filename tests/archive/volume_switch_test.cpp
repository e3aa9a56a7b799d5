// Reading split entries across the volumes of a set written by the pack library: the switch,
// the packed CRC of every part, the question for a missing volume and its answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/volume_switch.h"
#include "core/string_table.h"
#include "crypt/crc32.h"
#include "pack/archive_writer.h"
#include "pack/volume_writer.h"
#include "support/recording_front_end.h"
#include "support/scratch_folder.h"
#include "unpack/packed_stream.h"

namespace {

// Answers the next-volume question with a scripted function.
class VolumeFrontEnd : public RecordingFrontEnd {
 public:
  bool AskNextVolume(char* name) override {
    questions.push_back(name);
    return answer ? answer(name) : false;
  }
  std::function<bool(char*)> answer;
  std::vector<std::string> questions;
};

// The archive layer's side of the stream, as the extraction driver gives it.
class SwitchingLink : public ArchiveLink {
 public:
  explicit SwitchingLink(ArchiveReader& reader) : reader_(reader) {}
  bool GoverningPartContinues(const PackedStream&) override {
    return (reader_.File.BlockFlags & kFileSplitAfter) != 0;
  }
  int64_t CurrentBlockOffset() override { return reader_.BlockOffset; }
  bool SwitchVolume(PackedStream& stream, RunCommand command) override {
    return SwitchToNextVolume(reader_, &stream, command);
  }

 private:
  ArchiveReader& reader_;
};

ByteVector Pattern(size_t size, unsigned seed) {
  ByteVector data(size);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return data;
}

class VolumeSwitchTest : public ::testing::Test {
 protected:
  // One stored file of data in a set of volumes of volumeSize bytes; the volumes' names.
  std::vector<std::string> WriteSet(const std::string& first, uint64_t volumeSize,
                                    bool oldNaming, const ByteVector& data,
                                    const char* password = nullptr) {
    VolumeWriter volumes(volumeSize, oldNaming, true);
    EXPECT_TRUE(volumes.Create(scratch.File(first)));
    ArchiveWriter writer(volumes.Current());
    writer.SetVolumes(&volumes);
    if (password != nullptr) writer.SetPassword(password);
    writer.WriteMarker();
    writer.WriteMainHeader(MainSpec());
    EntrySpec spec;
    spec.name = "data.bin";
    spec.encrypted = password != nullptr;
    writer.BeginEntry(spec, data.size());
    writer.WriteEntryData(data.data(), data.size());
    EXPECT_TRUE(writer.EndEntry(data.size(), Crc32Of(data.data(), data.size())));
    writer.WriteEndBlock();
    EXPECT_TRUE(writer.Status().Ok());
    EXPECT_TRUE(volumes.Finish());
    return volumes.Names();
  }

  // Opens the first volume at the file's data and starts the stream on it.
  void Start(const std::string& name, const char* password = nullptr) {
    ASSERT_TRUE(reader.OpenArchive(name.c_str(), nullptr));
    ASSERT_TRUE(reader.LocateArchive(false));
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    ASSERT_EQ(kBlockFile, reader.CurrentBlockType);
    reader.Seek(reader.NextBlockOffset - static_cast<int64_t>(reader.File.PackedSize),
                SeekOrigin::Begin);
    StreamFile file;
    file.packedSize = static_cast<int64_t>(reader.File.PackedSize);
    file.continuesInNextVolume = (reader.File.BlockFlags & kFileSplitAfter) != 0;
    file.archive = &reader;
    file.use = UnpackedUse::CheckOnly;
    stream.StartFile(file);
    stream.AttachArchiveLink(&link);
    const bool encrypted = (reader.File.BlockFlags & kFileEncrypted) != 0;
    stream.SetDecryption(encrypted ? reader.File.UnpackVersion : 0, password,
                         (reader.File.BlockFlags & kFileSalt) != 0 ? reader.File.Salt : nullptr,
                         false);
  }

  // Everything the stream gives, in reads of whole cipher units that straddle the ends of
  // parts; stops at the end or at a failure (then failed is set).
  ByteVector ReadAll(bool* failed = nullptr) {
    ByteVector out;
    uint8_t buffer[1008];
    for (;;) {
      int32_t got = stream.ReadPacked(buffer, sizeof buffer);
      if (got < 0 && failed != nullptr) *failed = true;
      if (got <= 0) break;
      out.insert(out.end(), buffer, buffer + got);
    }
    return out;
  }

  size_t Count(const std::string& line) const {
    size_t n = 0;
    for (const std::string& l : frontEnd.log) n += l == line;
    return n;
  }

  ScratchFolder scratch;
  VolumeFrontEnd frontEnd;
  ArchiveReader reader;
  SwitchingLink link{reader};
  PackedStream stream;
};

TEST_F(VolumeSwitchTest, StoredAndEncryptedDataCrossEveryVolume) {
  const ByteVector data = Pattern(5000, 1);
  struct Case {
    const char* first;
    bool oldNaming;
    const char* password;
    uint64_t volumeSize;
  } cases[] = {{"plain.part1.kub", false, nullptr, 400},
               {"plain.kub", true, nullptr, 777},
               {"secret.part1.exe", false, "pw", 400},
               {"secret.sfx", true, "pw", 513}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    frontEnd.ClearLog();
    std::vector<std::string> names = WriteSet(c.first, c.volumeSize, c.oldNaming, data, c.password);
    ASSERT_GE(names.size(), 6u);
    Start(names[0], c.password);
    ByteVector read = ReadAll();
    if (c.password == nullptr) {
      EXPECT_TRUE(read == data);
    } else {
      read.resize(data.size());  // the last cipher unit is padded
      EXPECT_TRUE(read == data);
    }
    // The last part carries the file's CRC; the parts before it, their own.
    EXPECT_EQ(Crc32Of(data.data(), data.size()), reader.File.DataCrc);
    EXPECT_FALSE(frontEnd.Logged(StringTableText(kTextPackedCrcFailed)));
    EXPECT_EQ(0u, frontEnd.errorCount + frontEnd.questions.size());
    // One notice per volume entered, by its last name component.
    for (size_t i = 1; i < names.size(); ++i) {
      std::string last = names[i].substr(names[i].find_last_of("\\/") + 1);
      EXPECT_EQ(1u, Count("Extracting from " + last)) << last;
    }
    EXPECT_EQ(names.back(), std::string(reader.Name()));
    reader.Close();
  }
}

// Flips one byte of a volume file.
void Damage(const std::string& name, long offsetFromEnd) {
  std::string native = name;
#ifndef _WIN32
  for (char& c : native)
    if (c == '\\') c = '/';
#endif
  FILE* f = std::fopen(native.c_str(), "r+b");
  ASSERT_NE(nullptr, f);
  std::fseek(f, -offsetFromEnd, SEEK_END);
  int c = std::fgetc(f);
  std::fseek(f, -offsetFromEnd, SEEK_END);
  std::fputc(c ^ 0x20, f);
  std::fclose(f);
}

std::string Native(std::string name) {
#ifndef _WIN32
  for (char& c : name)
    if (c == '\\') c = '/';
#endif
  return name;
}

TEST_F(VolumeSwitchTest, ADamagedPartIsReportedByItsPackedCrcAndReadingGoesOn) {
  const ByteVector data = Pattern(3000, 2);
  std::vector<std::string> names = WriteSet("set.part1.kub", 600, false, data);
  ASSERT_GE(names.size(), 4u);
  Damage(names[1], 100);  // data of the second part, before the end block
  Start(names[0]);
  ByteVector read = ReadAll();
  ASSERT_EQ(data.size(), read.size());
  size_t differing = 0;
  for (size_t i = 0; i < data.size(); ++i) differing += data[i] != read[i];
  EXPECT_EQ(1u, differing);
  EXPECT_EQ(1u, Count("Packed data CRC failed in data.bin"));
  EXPECT_EQ(kExitSuccess, CurrentExitCode());  // logged only
  EXPECT_EQ(names.back(), std::string(reader.Name()));
}

TEST_F(VolumeSwitchTest, AMissingVolumeIsAskedForUntilItIsThere) {
  const ByteVector data = Pattern(3000, 3);
  std::vector<std::string> names = WriteSet("set.part1.kub", 600, false, data);
  ASSERT_GE(names.size(), 5u);
  const std::string moved = scratch.File("moved.part3.kub");
  ASSERT_EQ(0, std::rename(Native(names[2]).c_str(), Native(moved).c_str()));
  // "Try again" with nothing changed, then where the volume is now, then (the name after
  // moved.part3.kub being moved.part4.kub) where the set goes on.
  const std::vector<std::string> answers = {"", moved, names[3]};
  frontEnd.answer = [&](char* name) {
    const std::string& given = answers.at(frontEnd.questions.size() - 1);
    if (!given.empty()) std::snprintf(name, kNameBufferSize, "%s", given.c_str());
    return true;
  };
  Start(names[0]);
  EXPECT_TRUE(ReadAll() == data);
  ASSERT_EQ(3u, frontEnd.questions.size());
  EXPECT_EQ(names[2], frontEnd.questions[0]);
  EXPECT_EQ(names[2], frontEnd.questions[1]);
  EXPECT_EQ(scratch.File("moved.part4.kub"), frontEnd.questions[2]);
  EXPECT_EQ(1u, Count("Extracting from moved.part3.kub"));
  EXPECT_EQ(kExitSuccess, CurrentExitCode());
}

TEST_F(VolumeSwitchTest, GivingUpLeavesThePreviousVolumeOpenWhereItWas) {
  const ByteVector data = Pattern(3000, 4);
  std::vector<std::string> names = WriteSet("set.part1.kub", 600, false, data);
  ASSERT_GE(names.size(), 3u);
  ASSERT_EQ(0, std::remove(Native(names[1]).c_str()));
  Start(names[0]);
  const int64_t dataEnd = reader.NextBlockOffset;
  bool failed = false;
  ByteVector read = ReadAll(&failed);
  EXPECT_TRUE(failed);
  EXPECT_TRUE(stream.VolumeSwitchFailed());
  EXPECT_EQ(1u, frontEnd.questions.size());
  EXPECT_TRUE(frontEnd.Logged(StringTableText(kTextVolumeAbsent), true));
  EXPECT_TRUE(reader.IsOpen());
  EXPECT_EQ(names[0], std::string(reader.Name()));
  EXPECT_EQ(dataEnd, reader.Tell());
}

TEST_F(VolumeSwitchTest, TheOldSchemeNameIsTriedOnceBeforeAsking) {
  const ByteVector data = Pattern(3000, 5);
  std::vector<std::string> names = WriteSet("setup.part1.exe", 600, false, data);
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(scratch.File("setup.part2.kub"), names[1]);
  ASSERT_EQ(0, std::rename(Native(names[1]).c_str(),
                           Native(scratch.File("setup.part1.k00")).c_str()));
  Start(names[0]);
  ByteVector read = ReadAll();
  // part1.k00 stands in for part2. The name after it counts on in its last digit group, the
  // extension: setup.part1.k01 does not exist and is asked for.
  EXPECT_EQ(1u, Count("Extracting from setup.part1.k00"));
  ASSERT_EQ(1u, frontEnd.questions.size());
  EXPECT_EQ(scratch.File("setup.part1.k01"), frontEnd.questions[0]);
  EXPECT_TRUE(stream.VolumeSwitchFailed());
}

using VolumeSwitchDeathTest = VolumeSwitchTest;

TEST_F(VolumeSwitchDeathTest, ANextVolumeThatIsNoArchiveEndsTheProgramWith2) {
  const ByteVector data = Pattern(3000, 6);
  std::vector<std::string> names = WriteSet("set.part1.kub", 600, false, data);
  ASSERT_GE(names.size(), 3u);
  FILE* f = std::fopen(Native(names[1]).c_str(), "wb");
  ASSERT_NE(nullptr, f);
  std::fputs("not an archive at all", f);
  std::fclose(f);
  EXPECT_EXIT(
      {
        VolumeFrontEnd dying;
        Start(names[0]);
        ReadAll();
      },
      ::testing::ExitedWithCode(2),
      "finish: recorded=2 probe=none last=The archive is either in unknown format or damaged");
}


}  // namespace
