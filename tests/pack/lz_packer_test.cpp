// kubpack's compressed archives end to end: a folder tree packed through the tree packer with
// the LZ packer at every level, solid and not, read back with the archive reader, and every
// file's packed data decoded with the LZ decoder.
#include "pack/lz_packer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "crypt/crc32.h"
#include "core/error_state.h"
#include "extract/extract_session.h"
#include "platform/output_file.h"
#include "support/recording_front_end.h"
#include "platform/platform.h"
#include "unpack/lz_decoder.h"
#include "unpack/packed_stream.h"
#include "support/scratch_folder.h"
#include "support/test_bytes.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

class LzPackerTest : public ::testing::Test {
 protected:
  // SetUp makes the scratch folder current so that the relative names used later ("tree",
  // "out.kub") resolve inside it. The previous folder is kept in saved_ for TearDown, and the
  // error state is reset so exit-code checks start clean.
  void SetUp() override {
    root_ = scratch_.Native();
    fs::create_directories(root_ / "tree" / "sub");
    char current[kNameBufferSize];
    ASSERT_TRUE(SysGetCurrentFolder(current, sizeof(current)));
    saved_ = current;
    ASSERT_TRUE(SysSetCurrentFolder(root_.string().c_str()));
    TheErrorState().Reset();

    Bytes text = WordText(60000, 1, 500);
    Bytes edited = text;
    // Puts '#' at every 997th byte, which for 60000 bytes is 61 changed bytes (0, 997, …, 59820).
    // The edited copy is therefore long stretches of text broken by single bytes, which a solid
    // archive can match against text.txt.
    for (size_t i = 0; i < edited.size(); i += 997) edited[i] = '#';
    Bytes random(20000);
    // The fixed seed makes the random bytes the same in every run, so the stored/compressed
    // decisions below do not vary.
    std::mt19937 rng(2);
    for (uint8_t& b : random) b = uint8_t(rng());
    // Keys use '/' separators and are relative to the current folder, which is how CheckArchive
    // looks entries up after converting the stored '\' separators.
    files_ = {{"tree/text.txt", text},
              {"tree/empty", {}},
              {"tree/zeros.bin", Bytes(50000, 0)},
              {"tree/random.bin", random},
              {"tree/sub/edited.txt", edited}};
    // Each temporary ofstream is closed at the end of its statement, so every file is complete on
    // disk before any packing starts.
    for (auto& [name, data] : files_)
      std::ofstream(root_ / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }
  // Restores the folder that SetUp saved; the call's result is not checked here.
  void TearDown() override { SysSetCurrentFolder(saved_.c_str()); }

  // Packs the tree and returns the archive's bytes.
  Bytes Pack(int level, bool solid) {
    // The order is marker, main header, the entries written by the tree packer, then the end
    // block. The solid choice goes both into the main header flag and into the LzPacker.
    ArchiveWriter writer;
    writer.WriteMarker();
    MainSpec main;
    if (solid) main.flags |= kMainSolid;
    writer.WriteMainHeader(main);
    TreePacker packer(writer);
    LzPacker lz(level, solid);
    packer.SetDataPacker(&lz);
    EXPECT_TRUE(packer.AddPath("tree").Ok());
    // The LZ packer keeps its own status, separate from the PackStatus that AddPath returns, so
    // both are checked.
    EXPECT_TRUE(lz.Ok());
    writer.WriteEndBlock();
    return writer.Bytes();
  }

  // Reads the archive back and decodes every file; returns the packed total.
  uint64_t CheckArchive(const Bytes& archive, int level, bool solid) {
    // The archive goes into the current folder, which is the test's own.
    const char* name = "out.kub";
    // The reader opens archives by name, so the in-memory bytes are written to a file first.
    std::ofstream(root_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
    ArchiveReader reader;
    EXPECT_TRUE(reader.OpenArchive(name, nullptr) && reader.LocateArchive(false));
    // IsSolid comes from the main header flag that Pack sets.
    EXPECT_EQ(reader.IsSolid, solid);
    PackedStream stream;
    // One decoder serves every file in the loop, so a solid file can continue the window left by
    // the file before it.
    LzDecoder decoder(&stream);
    int files = 0;
    uint64_t packedTotal = 0;
    // Each block header is followed by SkipBlock, whether or not the entry was checked, so the
    // loop visits every block up to the end block.
    while (reader.ReadBlockHeader() > 0) {
      if (reader.CurrentBlockType == kBlockFile && !reader.IsDirectoryEntry()) {
        const FileHeader& file = reader.File;
        std::string stored = file.Name;
        for (char& c : stored)
          if (c == '\\') c = '/';
        SCOPED_TRACE(stored);
        auto it = files_.find(stored);
        EXPECT_NE(it, files_.end());
        // Stops here because `it` is the end iterator and must not be dereferenced below.
        if (it == files_.end()) break;
        const Bytes& original = it->second;
        // What LZ cannot shrink is stored, except in solid archives, where the next file
        // continues the encoder's state.
        const bool expectStored = !solid && (stored == "tree/random.bin" || stored == "tree/empty");
        // The method is 0x30 for stored entries and 0x30 plus the level otherwise; for example,
        // level 3 gives 0x33.
        EXPECT_EQ(file.Method, expectStored ? 0x30 : 0x30 + level);
        EXPECT_EQ(file.UnpackVersion, 29);
        bool solidFile = (file.BlockFlags & kFileSolid) != 0;
        // In a solid archive every file except the first carries the solid flag, because the first
        // has no earlier state to continue.
        EXPECT_EQ(solidFile, solid && files > 0);
        EXPECT_EQ(file.UnpackedSize, original.size());

        // The packed data sit directly before the next block, so they start PackedSize bytes
        // before NextBlockOffset.
        const uint8_t* packed = archive.data() + reader.NextBlockOffset - file.PackedSize;
        if (expectStored) {
          EXPECT_EQ(file.BlockFlags & kFileDictionaryMask, 0);
          EXPECT_TRUE(Bytes(packed, packed + file.PackedSize) == original);
          EXPECT_EQ(Crc32Of(original.data(), original.size()),
                    file.DataCrc);
        } else {
          // The buffer has at least one byte even for the empty file. The output limit given to
          // the stream is original.size(), and the resize afterwards drops the spare byte before
          // the comparison.
          Bytes out(original.size() + 1);
          // The stream is reset and restarted for each file, while the decoder keeps its state and
          // decides from solidFile whether to reuse it.
          stream.ResetStream();
          stream.SetMemoryInput(packed, file.PackedSize);
          stream.StartFile(StreamFile{static_cast<int64_t>(file.PackedSize)});
          stream.SetMemoryOutput(out.data(), static_cast<uint32_t>(original.size()));
          decoder.DecodeFile(file.UnpackVersion, solidFile, static_cast<int64_t>(original.size()));
          out.resize(original.size());
          EXPECT_EQ(stream.UnpackedWritten(), original.size());
          // The stream computes the CRC over what it writes, so this checks the decoded bytes
          // against the header's CRC.
          EXPECT_EQ(stream.UnpackedCrc(), file.DataCrc);
          EXPECT_TRUE(out == original);
        }
        // Stored entries count too, so the total is the whole archive's data for this level and
        // mode.
        packedTotal += file.PackedSize;
        files++;
      }
      reader.SkipBlock();
    }
    // Directory entries are not counted, so this confirms that each of the five files was found
    // exactly once.
    EXPECT_EQ(files, int(files_.size()));
    return packedTotal;
  }

  ScratchFolder scratch_;
  fs::path root_;
  std::string saved_;
  std::map<std::string, Bytes> files_;
};

TEST_F(LzPackerTest, EveryLevelSolidAndNotRoundTrips) {
  for (int level = 1; level <= 5; level++) {
    SCOPED_TRACE("level " + std::to_string(level));
    // Each level packs the same tree twice, separately and solid, and compares the two packed
    // totals.
    uint64_t separate = CheckArchive(Pack(level, false), level, false);
    uint64_t solid = CheckArchive(Pack(level, true), level, true);
    // The edited copy is found in the window of the solid archive.
    EXPECT_LT(solid + 15000, separate);
  }
}


// Files that LZ does not shrink (random bytes, an empty file) are stored wherever they stand,
// first, in the middle or last, with plain or encrypted data and headers, and the archive
// written to a file extracts to the original files.
TEST_F(LzPackerTest, FilesThatDoNotShrinkAreStoredInstead) {
  // A 100-byte random file in the scratch folder itself, outside tree, so that an incompressible
  // file is also the last one added.
  Bytes tail(100);
  std::mt19937 rng(3);
  for (uint8_t& b : tail) b = uint8_t(rng());
  files_["tail.bin"] = tail;
  std::ofstream(root_ / "tail.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(tail.data()), std::streamsize(tail.size()));
  // The stored files sit first, in the middle and last, with compressible files between them.
  const char* const order[] = {"tree/random.bin", "tree/text.txt", "tree/empty",
                               "tree/zeros.bin", "tail.bin"};
  const std::map<std::string, bool> expectStored = {{"tree/random.bin", true},
                                                    {"tree/text.txt", false},
                                                    {"tree/empty", true},
                                                    {"tree/zeros.bin", false},
                                                    {"tail.bin", true}};
  struct Case {
    const char* name;
    const char* password;
    bool encryptHeaders;
    uint8_t version;
  } const cases[] = {
      {"plain", "", false, 29},
      {"-p", "secret", false, 29},
      {"-hp -v36", "secret", true, 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingFrontEnd frontEnd;
    // An empty password means no encryption; any other value makes every file encrypted.
    const bool encrypted = c.password[0] != 0;
    {
      OutputFile output;
      ASSERT_TRUE(output.CreateOutput("fallback.kub", nullptr));
      ArchiveWriter writer(output);
      writer.SetPassword(c.password);
      writer.WriteMarker();
      MainSpec main;
      if (c.encryptHeaders) {
        main.flags = kMainEncryptedHeaders | kMainEncryptVersion;
        main.encryptVersion = c.version;
      }
      writer.WriteMainHeader(main);
      TreePacker packer(writer);
      LzPacker lz(3, false);
      packer.SetDataPacker(&lz);
      // Files are encrypted only when there is a password, using the same version that the
      // header-encryption case writes into the main header.
      if (encrypted) packer.EncryptFiles(c.version);
      for (const char* path : order) ASSERT_TRUE(packer.AddPath(path).Ok()) << path;
      EXPECT_TRUE(lz.Ok());
      writer.WriteEndBlock();
      ASSERT_TRUE(output.Close());
    }

    char password[kPasswordBufferSize] = {};
    // Copies the password into a zeroed fixed-size buffer for the reader; snprintf truncates a
    // password that does not fit.
    std::snprintf(password, sizeof password, "%s", c.password);
    ArchiveReader reader(password);
    ASSERT_TRUE(reader.OpenArchive("fallback.kub", nullptr) && reader.LocateArchive(false));
    int files = 0;
    while (reader.ReadBlockHeader() > 0) {
      if (reader.CurrentBlockType != kBlockFile) break;
      const FileHeader& file = reader.File;
      std::string name = file.Name;
      for (char& ch : name)
        if (ch == '\\') ch = '/';
      SCOPED_TRACE(name);
      ASSERT_EQ(expectStored.count(name), 1u);
      const uint64_t size = files_[name].size();
      EXPECT_EQ(file.UnpackedSize, size);
      EXPECT_EQ((file.BlockFlags & kFileEncrypted) != 0, encrypted);
      EXPECT_EQ(file.UnpackVersion, encrypted ? c.version : 29);
      if (expectStored.at(name)) {
        EXPECT_EQ(file.Method, 0x30);
        EXPECT_EQ(file.BlockFlags & kFileDictionaryMask, 0);
        // Encrypted stored data are padded to whole 16-byte blocks. For example, tail.bin's 100
        // bytes become (100+15)/16*16 = 112, the empty file stays 0, and random.bin's 20000 bytes
        // are already a multiple of 16.
        EXPECT_EQ(file.PackedSize, encrypted ? (size + 15) / 16 * 16 : size);
      } else {
        EXPECT_EQ(file.Method, 0x33);
        // Every compressed entry in this test is packed at level 3 and carries the same dictionary
        // bits.
        EXPECT_EQ(file.BlockFlags & kFileDictionaryMask, 0x00C0);
        EXPECT_LT(file.PackedSize, size);
      }
      ++files;
      reader.SkipBlock();
    }
    EXPECT_EQ(reader.CurrentBlockType, kBlockEnd);
    EXPECT_EQ(files, 5);
    reader.Close();

    // The out folder is emptied for each case, so each comparison below sees only what that case
    // extracted.
    fs::remove_all(root_ / "out");
    fs::create_directories(root_ / "out");
    ExtractOptions options;
    std::snprintf(options.password, sizeof options.password, "%s", c.password);
    std::snprintf(options.archiveName, sizeof options.archiveName, "fallback.kub");
    std::snprintf(options.extractionPath, sizeof options.extractionPath, "out\\");
    ExtractSession session;
    session.ExtractAll(options);
    // Extraction must leave the success exit code, even for encrypted headers.
    EXPECT_EQ(CurrentExitCode(), kExitSuccess);
    EXPECT_EQ(session.ExtractedCount(), 5);
    for (const char* path : order) {
      std::ifstream in(root_ / "out" / path, std::ios::binary);
      // Reads the whole extracted file through stream iterators; a missing file reads as empty and
      // fails the comparison unless the original is empty too.
      Bytes back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_TRUE(back == files_[path]) << path;
    }
  }
}

// Packed data that never come out smaller, and a file that grows by a byte as soon as its
// first reading ends: the second reading for the stored entry finds another size.
class GrowingFilePacker : public DataPacker {
 public:
  // Holds the path of the file to grow, which must be the same file that the tree packer is
  // reading.
  explicit GrowingFilePacker(fs::path file) : file_(std::move(file)) {}
  uint8_t Method() const override { return 0x33; }
  uint8_t UnpackVersion() const override { return 29; }
  // Together with the doubled output from Pack, this makes the tree packer fall back to storing
  // the entry.
  bool MayStoreInstead() const override { return true; }
  void Pack(const uint8_t* data, size_t size, bool last, ArchiveWriter& writer) override {
    // Each piece is written twice, so the packed data are always twice the input and never
    // smaller.
    writer.WriteEntryData(data, size);
    writer.WriteEntryData(data, size);
    // On the last piece of the first reading, one byte is appended to the file; grown_ keeps it
    // from growing again. The second reading, made for the stored entry, then sees the original
    // size plus one.
    if (last && !grown_) {
      std::ofstream(file_, std::ios::binary | std::ios::app) << 'x';
      grown_ = true;
    }
  }

 private:
  fs::path file_;
  bool grown_ = false;
};

TEST_F(LzPackerTest, FileThatChangesSizeBeforeItIsStoredIsAnError) {
  RecordingFrontEnd frontEnd;
  ArchiveWriter writer;
  writer.WriteMarker();
  writer.WriteMainHeader(MainSpec());
  TreePacker packer(writer);
  GrowingFilePacker growing(root_ / "tree" / "text.txt");
  packer.SetDataPacker(&growing);
  const PackStatus status = packer.AddPath("tree/text.txt");
  EXPECT_EQ(status.error, PackError::FileChanged);
  // The name in the status uses the archive's '\' separator, not the '/' that was given.
  EXPECT_EQ(status.name, "tree\\text.txt");
  // The caller reports it: the pack library neither logs nor sets an exit code.
  EXPECT_TRUE(frontEnd.log.empty());
  // The exit code stays at success because the error is only returned in the status.
  EXPECT_EQ(CurrentExitCode(), kExitSuccess);
}

}  // namespace
