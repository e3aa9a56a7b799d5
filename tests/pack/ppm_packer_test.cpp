// The PPM packer through the tree packer: every file as PPM, or per file the smaller of PPM and
// LZ, solid and not; the archive read back and every file decoded by the LZ decoder with its
// context model.
#include "pack/ppm_packer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_comment.h"
#include "archive/archive_reader.h"
#include "crypt/crc32.h"
#include "pack/ppm_encoder.h"
#include "platform/memory.h"
#include "core/error_state.h"
#include "platform/platform.h"
#include "support/scratch_folder.h"
#include "support/test_bytes.h"
#include "unpack/lz_decoder.h"
#include "unpack/packed_stream.h"
#include "unpack/ppm_model.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

class PpmPackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.Native();
    fs::create_directories(root_ / "tree");
    char current[kNameBufferSize];
    ASSERT_TRUE(SysGetCurrentFolder(current, sizeof(current)));
    saved_ = current;
    ASSERT_TRUE(SysSetCurrentFolder(root_.string().c_str()));
    TheErrorState().Reset();
    // The fixed seed makes the noise the same in every run.
    Bytes noise(30000);
    std::mt19937 rng(2);
    for (uint8_t& b : noise) b = uint8_t(rng());
    // A random block said ten times: LZ copies the repeats for almost nothing, while the
    // model pays for the first copy more than LZ does and for every repeated byte a little.
    Bytes runs;
    // runs is the first 20000 noise bytes repeated ten times, 200000 bytes in all.
    for (int i = 0; i < 10; i++) runs.insert(runs.end(), noise.begin(), noise.begin() + 20000);
    files_ = {{"tree/a.txt", WordText(80000, 1, 400)},
              {"tree/b.txt", WordText(30000, 1, 400)},
              {"tree/noise.bin", noise},
              {"tree/runs.bin", runs},
              {"tree/empty", {}}};
    // Each temporary ofstream closes at the end of its statement, so the files are complete before
    // packing starts.
    for (auto& [name, data] : files_)
      std::ofstream(root_ / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }
  // Restores the folder that SetUp saved.
  void TearDown() override { SysSetCurrentFolder(saved_.c_str()); }

  Bytes Pack(PpmChoice choice, bool solid, int* ppmFiles) {
    ArchiveWriter writer;
    writer.WriteMarker();
    MainSpec main;
    if (solid) main.flags |= kMainSolid;
    // The solid choice goes both into the main header flag and into the PpmPacker.
    writer.WriteMainHeader(main);
    TreePacker packer(writer);
    PpmPacker ppm(choice, 5, 6, 2, solid);
    packer.SetDataPacker(&ppm);
    EXPECT_TRUE(packer.AddPath("tree").Ok());
    EXPECT_TRUE(ppm.Ok());
    writer.WriteEndBlock();
    *ppmFiles = ppm.PpmFiles();
    return writer.Bytes();
  }

  // Decodes every file; returns the names of the files whose data are PPM blocks.
  std::map<std::string, bool> CheckArchive(const Bytes& archive) {
    std::map<std::string, bool> ppmCoded;
    const char* name = "out.kub";
    std::ofstream(root_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
    ArchiveReader reader;
    EXPECT_TRUE(reader.OpenArchive(name, nullptr) && reader.LocateArchive(false));
    PackedStream stream;
    LzDecoder decoder(&stream);
    // With a model attached, the decoder can decode both the PPM blocks and the LZ data in the
    // same archive, one file after another.
    PpmModel model;
    decoder.SetContextModel(&model);
    while (reader.ReadBlockHeader() > 0) {
      if (reader.CurrentBlockType == kBlockFile && !reader.IsDirectoryEntry()) {
        const FileHeader& file = reader.File;
        std::string stored = file.Name;
        for (char& c : stored)
          if (c == '\\') c = '/';
        SCOPED_TRACE(stored);
        // An unknown name adds an empty entry through operator[], and the comparison below then
        // fails for any file that has data.
        const Bytes& original = files_[stored];
        const uint8_t* packed = archive.data() + reader.NextBlockOffset - file.PackedSize;
        // Stored entries are compared byte for byte and get no entry in ppmCoded, so looking one
        // up later with operator[] yields false.
        if (file.Method == 0x30) {
          EXPECT_TRUE(Bytes(packed, packed + file.PackedSize) == original);
        } else {
          // An entry counts as PPM when its data begin with a byte whose high bit is set; an entry
          // with no packed data counts as not PPM.
          ppmCoded[stored] = file.PackedSize > 0 && (packed[0] & 0x80) != 0;
          Bytes out(original.size() + 1);
          stream.ResetStream();
          stream.SetMemoryInput(packed, file.PackedSize);
          stream.StartFile(StreamFile{static_cast<int64_t>(file.PackedSize)});
          stream.SetMemoryOutput(out.data(), static_cast<uint32_t>(original.size()));
          // The solid flag from the block header tells the decoder whether to continue the
          // previous file's state.
          decoder.DecodeFile(file.UnpackVersion, (file.BlockFlags & kFileSolid) != 0,
                             static_cast<int64_t>(original.size()));
          out.resize(original.size());
          EXPECT_EQ(stream.UnpackedWritten(), original.size());
          EXPECT_TRUE(out == original);
        }
      }
      reader.SkipBlock();
    }
    return ppmCoded;
  }

  ScratchFolder scratch_;
  fs::path root_;
  std::string saved_;
  std::map<std::string, Bytes> files_;
};

TEST_F(PpmPackerTest, AlwaysPpmRoundTripsSolidAndNot) {
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "separate");
    int ppmFiles = 0;
    std::map<std::string, bool> coded = CheckArchive(Pack(PpmChoice::Always, solid, &ppmFiles));
    // With Always, the packer reports all five files as PPM, the empty file and the noise
    // included.
    EXPECT_EQ(ppmFiles, 5);
    EXPECT_TRUE(coded["tree/a.txt"]);
    EXPECT_TRUE(coded["tree/b.txt"]);
  }
}

TEST_F(PpmPackerTest, WhereSmallerPicksPpmForTextAndLzForRepeats) {
  int ppmFiles = 0;
  std::map<std::string, bool> coded = CheckArchive(Pack(PpmChoice::WhereSmaller, false, &ppmFiles));
  EXPECT_TRUE(coded["tree/a.txt"]);
  EXPECT_TRUE(coded["tree/b.txt"]);
  ASSERT_EQ(coded.count("tree/runs.bin"), 1u);
  // runs.bin must be present and compressed, but its data must not start with a PPM block, so LZ
  // was chosen for it.
  EXPECT_FALSE(coded["tree/runs.bin"]);
  // Solid: the first file decides for all, and everything still decodes in sequence.
  CheckArchive(Pack(PpmChoice::WhereSmaller, true, &ppmFiles));
}

// The archive comment (the self-extractor's script) unpacked through a PPM block: the comment
// reader's decoder has a model too.
TEST_F(PpmPackerTest, CommentInPpmBlocksIsRead) {
  std::string script;
  for (int i = 0; i < 40; i++) script += "Text=line " + std::to_string(i) + " of the script\r\n";
  Bytes text(script.begin(), script.end());
  PpmEncoder encoder;
  encoder.Configure(6, 1);
  Bytes packed;
  // The comment is encoded as a single non-solid PPM file.
  ASSERT_TRUE(encoder.EncodeFile(text.data(), text.size(), false, &packed));
  ArchiveWriter writer;
  writer.WriteMarker();
  writer.WriteMainHeader(MainSpec());
  EntrySpec spec;
  // The comment is written as a sub block named kSubComment rather than as a file entry.
  spec.type = kBlockSub;
  spec.name = kSubComment;
  spec.unpackVersion = 29;
  spec.method = kMethodStored + 5;
  spec.unpackedSize = text.size();
  // Inverting the running CRC-32 that was started at 0xFFFFFFFF gives the standard CRC-32 of the
  // script.
  spec.dataCrc = ~UpdateCrc32(0xFFFFFFFF, text.data(), uint32_t(text.size()));
  writer.AddEntry(spec, packed.data(), packed.size());
  writer.WriteEndBlock();
  Bytes archive = writer.Bytes();
  std::ofstream(root_ / "comment.kub", std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
  char* comment = nullptr;
  int length = 0;
  ReadArchiveComment("comment.kub", &comment, &length);
  ASSERT_NE(comment, nullptr);
  // The text is compared over the returned length, so the check does not depend on a terminator.
  EXPECT_EQ(std::string(comment, size_t(length)), script);
  MemFree(comment);
}

}  // namespace
