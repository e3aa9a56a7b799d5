// kubpack's compressed archives end to end: a folder tree packed through the tree packer with
// the LZ packer at every level, solid and not, read back with the archive reader, and every
// file's packed data decoded with the LZ decoder.
#include "pack/lz_packer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "crypt/crc32.h"
#include "extract/error_state.h"
#include "platform/platform.h"
#include "unpack/lz_decoder.h"
#include "unpack/packed_stream.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Words of a 500-word random vocabulary.
Bytes Text(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> words;
  for (int i = 0; i < 500; i++) {
    std::string w;
    for (int k = 2 + int(rng() % 7); k > 0; k--) w += char('a' + rng() % 26);
    words.push_back(w + (rng() % 8 ? " " : ".\n"));
  }
  Bytes b;
  while (b.size() < n) {
    const std::string& w = words[rng() % words.size()];
    b.insert(b.end(), w.begin(), w.end());
  }
  b.resize(n);
  return b;
}

class LzPackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* env = std::getenv("KUB_TEST_TMP");
    root_ = fs::absolute(fs::path(env != nullptr ? env : "/tmp") / "lz_packer");
    fs::remove_all(root_);
    fs::create_directories(root_ / "tree" / "sub");
    char current[kNameBufferSize];
    ASSERT_TRUE(SysGetCurrentFolder(current, sizeof(current)));
    saved_ = current;
    ASSERT_TRUE(SysSetCurrentFolder(root_.string().c_str()));
    TheErrorState().Reset();

    Bytes text = Text(60000, 1);
    Bytes edited = text;
    for (size_t i = 0; i < edited.size(); i += 997) edited[i] = '#';
    Bytes random(20000);
    std::mt19937 rng(2);
    for (uint8_t& b : random) b = uint8_t(rng());
    files_ = {{"tree/text.txt", text},
              {"tree/empty", {}},
              {"tree/zeros.bin", Bytes(50000, 0)},
              {"tree/random.bin", random},
              {"tree/sub/edited.txt", edited}};
    for (auto& [name, data] : files_)
      std::ofstream(root_ / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }
  void TearDown() override { SysSetCurrentFolder(saved_.c_str()); }

  // Packs the tree and returns the archive's bytes.
  Bytes Pack(int level, bool solid) {
    ArchiveWriter writer;
    writer.WriteMarker();
    MainSpec main;
    if (solid) main.flags |= kMainSolid;
    writer.WriteMainHeader(main);
    TreePacker packer(writer);
    LzPacker lz(level, solid);
    packer.SetDataPacker(&lz);
    EXPECT_TRUE(packer.AddPath("tree"));
    EXPECT_TRUE(lz.Ok());
    writer.WriteEndBlock();
    return writer.Bytes();
  }

  // Reads the archive back and decodes every file; returns the packed total.
  uint64_t CheckArchive(const Bytes& archive, int level, bool solid) {
    // The archive goes into the current folder, which is the test's own.
    const char* name = "out.kub";
    std::ofstream(root_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
    ArchiveReader reader;
    EXPECT_TRUE(reader.OpenArchive(name, nullptr) && reader.LocateArchive(false));
    EXPECT_EQ(reader.IsSolid, solid);
    PackedStream stream;
    LzDecoder decoder(&stream);
    int files = 0;
    uint64_t packedTotal = 0;
    while (reader.ReadBlockHeader() > 0) {
      if (reader.CurrentBlockType == kBlockFile && !reader.IsDirectoryEntry()) {
        const FileHeader& file = reader.File;
        std::string stored = file.Name;
        for (char& c : stored)
          if (c == '\\') c = '/';
        SCOPED_TRACE(stored);
        auto it = files_.find(stored);
        EXPECT_NE(it, files_.end());
        if (it == files_.end()) break;
        const Bytes& original = it->second;
        EXPECT_EQ(file.Method, 0x30 + level);
        EXPECT_EQ(file.UnpackVersion, 29);
        bool solidFile = (file.BlockFlags & kFileSolid) != 0;
        EXPECT_EQ(solidFile, solid && files > 0);
        EXPECT_EQ(file.UnpackedSize, original.size());

        const uint8_t* packed = archive.data() + reader.NextBlockOffset - file.PackedSize;
        Bytes out(original.size() + 1);
        stream.ResetStream();
        stream.SetMemoryInput(packed, file.PackedSize);
        stream.PackedLeft = static_cast<int64_t>(file.PackedSize);
        stream.SetMemoryOutput(out.data(), static_cast<uint32_t>(original.size()));
        stream.UnpackedCrc = 0xFFFFFFFF;
        decoder.ExpectedSize = static_cast<int64_t>(original.size());
        decoder.DecodeFile(file.UnpackVersion, solidFile);
        out.resize(original.size());
        EXPECT_EQ(stream.UnpackedWritten, original.size());
        EXPECT_EQ(~stream.UnpackedCrc, file.DataCrc);
        EXPECT_TRUE(out == original);
        packedTotal += file.PackedSize;
        files++;
      }
      reader.SkipBlock();
    }
    EXPECT_EQ(files, int(files_.size()));
    return packedTotal;
  }

  fs::path root_;
  std::string saved_;
  std::map<std::string, Bytes> files_;
};

TEST_F(LzPackerTest, EveryLevelSolidAndNotRoundTrips) {
  for (int level = 1; level <= 5; level++) {
    SCOPED_TRACE("level " + std::to_string(level));
    uint64_t separate = CheckArchive(Pack(level, false), level, false);
    uint64_t solid = CheckArchive(Pack(level, true), level, true);
    // The edited copy is found in the window of the solid archive.
    EXPECT_LT(solid + 15000, separate);
  }
}

}  // namespace
