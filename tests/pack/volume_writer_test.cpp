// Volume sets from the writer: first names in both schemes, the size limit of every volume,
// split entries with their part CRCs, and an entry dropped after it crossed volumes.
#include "pack/volume_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "crypt/crc32.h"
#include "pack/archive_writer.h"
#include "platform/file_system.h"
#include "support/recording_front_end.h"
#include "support/scratch_folder.h"

namespace {

TEST(VolumeWriterNames, TheFirstVolumeCarriesPart1InTheNewScheme) {
  struct Case {
    const char* given;
    bool oldNaming;
    const char* first;
  } cases[] = {
      {"set.kub", false, "set.part1.kub"},      {"set.exe", false, "set.part1.exe"},
      {"dir.x/set", false, "dir.x/set.part1"},  {"set.part3.kub", false, "set.part3.kub"},
      {"set.PART01.kub", false, "set.PART01.kub"}, {"set.kub", true, "set.kub"},
      {"v2.0\\set.kub", false, "v2.0\\set.part1.kub"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.first, VolumeWriter::FirstVolumeName(c.given, c.oldNaming)) << c.given;
}

// Returns 0 when the name is not found, so a volume that is missing also passes the size check
// below. Otherwise it joins the two 32-bit halves: sizeHigh 1 and sizeLow 5 give 4294967301.
uint64_t SizeOf(const std::string& name) {
  FoundFile found;
  if (!FindSingle(name.c_str(), nullptr, found)) return 0;
  return (static_cast<uint64_t>(found.sizeHigh) << 32) | found.sizeLow;
}

class VolumeWriterTest : public ::testing::Test {
 protected:
  // Fills the buffer with bytes from a fixed recurrence, so the same seed always gives the same
  // data. The uint8_t cast keeps bits 16 to 23 of each new state.
  ByteVector Data(size_t size, unsigned seed) {
    ByteVector data(size);
    uint32_t x = seed;
    for (uint8_t& b : data) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
    return data;
  }
  // The file entries of the set as (name, flags, packed size, CRC), read part by part.
  struct Part {
    std::string name;
    uint16_t flags;
    uint64_t packed;
    uint32_t crc;
  };
  // Opens every volume on its own and collects its file blocks in volume order. It uses EXPECT
  // rather than ASSERT because gtest's fatal assertions only compile in functions that return
  // void.
  std::vector<Part> Parts(const std::vector<std::string>& names) {
    std::vector<Part> parts;
    for (const std::string& name : names) {
      ArchiveReader reader;
      EXPECT_TRUE(reader.OpenArchive(name.c_str(), nullptr));
      EXPECT_TRUE(reader.LocateArchive(false));
      // The loop ends when no header can be read or when the end block is reached. Blocks of other
      // types are skipped without being recorded.
      while (reader.ReadBlockHeader() > 0 && reader.CurrentBlockType != kBlockEnd) {
        if (reader.CurrentBlockType == kBlockFile)
          parts.push_back({reader.File.Name, reader.File.BlockFlags, reader.File.PackedSize,
                           reader.File.DataCrc});
        // Moves past the current block's data so that the next header read starts at the following
        // block.
        reader.SkipBlock();
      }
    }
    return parts;
  }

  ScratchFolder scratch;
  RecordingFrontEnd frontEnd;
};

TEST_F(VolumeWriterTest, EveryVolumeKeepsToItsSizeAndEveryPartCarriesItsCrc) {
  const ByteVector data = Data(2500, 1);
  VolumeWriter volumes(500, false, true);
  // The name given already carries part1, so the set keeps it as the first volume name.
  ASSERT_TRUE(volumes.Create(scratch.File("s.part1.kub")));
  ArchiveWriter writer(volumes.Current());
  // The writer starts on the current volume. SetVolumes lets it move to the next volume whenever
  // the 500-byte limit is reached.
  writer.SetVolumes(&volumes);
  writer.WriteMarker();
  writer.WriteMainHeader(MainSpec());
  EntrySpec spec;
  spec.name = "big";
  writer.BeginEntry(spec, data.size());
  writer.WriteEntryData(data.data(), data.size());
  ASSERT_TRUE(writer.EndEntry(data.size(), Crc32Of(data.data(), data.size())));
  writer.WriteEndBlock();
  ASSERT_TRUE(writer.Status().Ok());
  ASSERT_TRUE(volumes.Finish());

  const std::vector<std::string>& names = volumes.Names();
  // Five volumes of 500 bytes hold at most 2500 bytes, and that total would include headers. So
  // 2500 bytes of entry data need at least six volumes.
  ASSERT_GE(names.size(), 6u);
  for (const std::string& name : names) EXPECT_LE(SizeOf(name), 500u) << name;
  std::vector<Part> parts = Parts(names);
  // Each volume is expected to hold exactly one part of the single entry.
  ASSERT_EQ(names.size(), parts.size());
  uint64_t offset = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool first = i == 0, last = i + 1 == parts.size();
    EXPECT_EQ(first ? 0 : kFileSplitBefore, parts[i].flags & kFileSplitBefore) << i;
    EXPECT_EQ(last ? 0 : kFileSplitAfter, parts[i].flags & kFileSplitAfter) << i;
    // Parts before the last carry the CRC of their own slice, found at the running offset. The
    // last part carries the CRC of the whole 2500 bytes.
    const uint32_t expected = last ? Crc32Of(data.data(), data.size())
                                   : Crc32Of(data.data() + offset, parts[i].packed);
    EXPECT_EQ(expected, parts[i].crc) << i;
    offset += parts[i].packed;
  }
  // The packed sizes must add up to the data size, so the parts cover the data with no gap and no
  // overlap.
  EXPECT_EQ(data.size(), offset);
}

TEST_F(VolumeWriterTest, AnEntryDroppedAfterCrossingVolumesTakesThemAlong) {
  VolumeWriter volumes(600, true, true);
  ASSERT_TRUE(volumes.Create(scratch.File("d.kub")));
  ArchiveWriter writer(volumes.Current());
  writer.SetVolumes(&volumes);
  writer.WriteMarker();
  writer.WriteMainHeader(MainSpec());
  EntrySpec small;
  small.name = "small";
  writer.AddEntry(small, std::string("kept"));
  const ByteVector data = Data(3000, 2);
  EntrySpec dropped;
  dropped.name = "dropped";
  writer.BeginEntry(dropped, data.size());
  writer.WriteEntryData(data.data(), data.size());
  // Before the discard, the 3000-byte entry must already have spread over more than three 600-byte
  // volumes.
  ASSERT_GT(volumes.Names().size(), 3u);
  writer.DiscardEntry();
  ASSERT_TRUE(writer.Status().Ok());
  EntrySpec after;
  after.name = "after";
  writer.AddEntry(after, std::string("after data"));
  writer.WriteEndBlock();
  ASSERT_TRUE(volumes.Finish());

  // Discarding the entry also removes the volumes it had spilled into. Only the first volume,
  // holding small and then after, is left.
  EXPECT_EQ(1u, volumes.Names().size());
  // This checks the disk as well as Names(), so a dropped volume file must be deleted, not only
  // forgotten.
  EXPECT_FALSE(PathExists(scratch.File("d.k00").c_str(), nullptr));
  std::vector<Part> parts = Parts(volumes.Names());
  ASSERT_EQ(2u, parts.size());
  EXPECT_EQ("small", parts[0].name);
  EXPECT_EQ("after", parts[1].name);
}

}  // namespace
