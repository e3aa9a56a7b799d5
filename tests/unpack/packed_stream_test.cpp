/*
 * Checks PackedStream, which reads a file's packed bytes from a memory input, an archive file or a
 * chain of volumes and writes unpacked bytes to a memory block or an output file while counting
 * bytes and keeping CRCs. MemoryVolumes stands in for the archive link: each part becomes the
 * memory input, and ContinuePart tells the stream whether another part follows. When a read
 * reaches the end of a continuing part, the stream calls SwitchVolume, which records the command
 * and the finished part's CRC before moving on. Further tests cover per-file resets, block-wise
 * decryption, the three output modes and progress reports through an installed FrontEnd.
 */
#include "unpack/packed_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypt/crc32.h"
#include "crypt/password_key.h"
#include "platform/output_file.h"
#include "core/front_end.h"
#include "pack/aes_encryptor.h"
#include "support/scratch_folder.h"

namespace {

uint32_t Crc(const uint8_t* data, size_t size) {
  // Standard CRC-32: the running value starts at 0xFFFFFFFF and the result is inverted, so the CRC
  // of no bytes is 0.
  return ~UpdateCrc32(0xFFFFFFFF, data, uint32_t(size));
}

// Only the packed size and unpacked use are set; the archive, output and progress fields keep
// their defaults.
StreamFile Packed(int64_t size, UnpackedUse use = UnpackedUse::Write) {
  StreamFile file;
  file.packedSize = size;
  file.use = use;
  return file;
}

std::vector<uint8_t> Bytes(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  // Repeatable bytes seed + 7i modulo 256, so different seeds give different contents.
  for (size_t i = 0; i < size; i++) bytes[i] = uint8_t(seed + i * 7);
  return bytes;
}

// Volumes held in memory; the part CRC is kept while the current part continues.
class MemoryVolumes : public ArchiveLink {
 public:
  explicit MemoryVolumes(std::vector<std::vector<uint8_t>> parts) : parts_(std::move(parts)) {}
  void Start(PackedStream& stream) { Enter(stream, 0); }
  bool GoverningPartContinues(const PackedStream&) override {
    return current_ + 1 < parts_.size();
  }
  int64_t CurrentBlockOffset() override { return 0; }
  // The command and the part CRC are recorded before the failure check, so even a refused switch
  // leaves a record. Returning false when failSwitch is set or no part is left makes the pending
  // read fail.
  bool SwitchVolume(PackedStream& stream, char command) override {
    commands.push_back(command);
    finishedPartCrcs.push_back(stream.PartCrc());
    if (failSwitch || current_ + 1 >= parts_.size()) return false;
    Enter(stream, current_ + 1);
    return true;
  }

  std::vector<uint32_t> finishedPartCrcs;
  std::vector<char> commands;
  bool failSwitch = false;

 private:
  // Points the memory input at part index and gives the stream that part's size and whether a
  // later part follows.
  void Enter(PackedStream& stream, size_t index) {
    current_ = index;
    stream.SetMemoryInput(parts_[index].data(), parts_[index].size());
    stream.ContinuePart(int64_t(parts_[index].size()), index + 1 < parts_.size());
  }
  std::vector<std::vector<uint8_t>> parts_;
  size_t current_ = 0;
};

TEST(PackedStreamTest, StartingAFileResetsItsCountsAndChecksums) {
  std::vector<uint8_t> data = Bytes(64, 2);
  std::vector<uint8_t> block(64);
  PackedStream stream;
  stream.SetMemoryInput(data.data(), data.size());
  stream.StartFile(Packed(32));
  stream.SetMemoryOutput(block.data(), uint32_t(block.size()));
  uint8_t buffer[48];
  ASSERT_EQ(stream.ReadPacked(buffer, 32), 32);
  stream.WriteUnpacked(buffer, 32);
  // The CRC covers exactly the 32 bytes written so far.
  ASSERT_EQ(stream.UnpackedCrc(), Crc(data.data(), 32));

  // A second StartFile zeroes the packed, unpacked and CRC state but keeps the memory input.
  stream.StartFile(Packed(16));
  EXPECT_EQ(stream.PackedLeft(), 16);
  EXPECT_EQ(stream.PackedRead(), 0u);
  EXPECT_EQ(stream.UnpackedWritten(), 0u);
  EXPECT_EQ(stream.UnpackedCrc(), 0u);  // of nothing
  EXPECT_EQ(stream.PartCrc(), 0u);
  EXPECT_FALSE(stream.Decrypting());
  ASSERT_EQ(stream.ReadPacked(buffer, 16), 16);  // the memory input goes on where it was
  EXPECT_EQ(std::memcmp(buffer, data.data() + 32, 16), 0);

  // After ResetStream the stream has no source, so the read fails with -1, as in NoSourceFails.
  stream.ResetStream();  // forgets the input as well
  stream.StartFile(Packed(16));
  EXPECT_EQ(stream.ReadPacked(buffer, 16), -1);
}

TEST(PackedStreamTest, ReadStopsAtTheEndOfAPartThatDoesNotContinue) {
  std::vector<uint8_t> data = Bytes(100, 1);
  PackedStream stream;
  stream.SetMemoryInput(data.data(), data.size());
  stream.StartFile(Packed(60));
  uint8_t buffer[128];
  // The packed size of 60 limits the read even though 100 input bytes are there. The next read
  // returns 0 for end of data, not -1.
  EXPECT_EQ(stream.ReadPacked(buffer, 100), 60);
  EXPECT_EQ(std::memcmp(buffer, data.data(), 60), 0);
  EXPECT_EQ(stream.PackedLeft(), 0);
  EXPECT_EQ(stream.PackedRead(), 60u);
  EXPECT_EQ(stream.ReadPacked(buffer, 100), 0);
  EXPECT_EQ(stream.PartCrc(), 0u);  // the last part keeps no packed CRC
}

TEST(PackedStreamTest, NoSourceFails) {
  PackedStream stream;
  stream.StartFile(Packed(10));
  uint8_t buffer[16];
  EXPECT_EQ(stream.ReadPacked(buffer, 10), -1);
}

TEST(PackedStreamTest, ReadCrossesIntoTheNextVolumeInOneCall) {
  std::vector<uint8_t> first = Bytes(40, 3);
  std::vector<uint8_t> second = Bytes(50, 9);
  MemoryVolumes volumes({first, second});
  PackedStream stream;
  stream.AttachArchiveLink(&volumes);
  stream.SetVolumeCommand('X');
  volumes.Start(stream);

  uint8_t buffer[80];
  // One call of 70 takes all 40 bytes of the first part, switches, and takes 30 bytes of the
  // second.
  EXPECT_EQ(stream.ReadPacked(buffer, 70), 70);
  EXPECT_EQ(std::memcmp(buffer, first.data(), 40), 0);
  EXPECT_EQ(std::memcmp(buffer + 40, second.data(), 30), 0);
  ASSERT_EQ(volumes.finishedPartCrcs.size(), 1u);
  EXPECT_EQ(volumes.finishedPartCrcs[0], Crc(first.data(), first.size()));
  EXPECT_EQ(volumes.commands[0], 'X');
  // PackedRead counts from the start of the current part, so it is 30, not 70. The finished CRC
  // covers all 40 bytes of the first part.
  EXPECT_EQ(stream.PackedRead(), 30u);
  EXPECT_EQ(stream.PartCrc(), 0u);  // the last part: no CRC kept
  EXPECT_EQ(stream.ReadPacked(buffer, 70), 20);
  EXPECT_FALSE(stream.VolumeSwitchFailed());
}

TEST(PackedStreamTest, FailedVolumeSwitchFailsTheRead) {
  std::vector<uint8_t> first = Bytes(40, 3);
  MemoryVolumes volumes({first, Bytes(10, 1)});
  volumes.failSwitch = true;
  PackedStream stream;
  stream.AttachArchiveLink(&volumes);
  volumes.Start(stream);
  uint8_t buffer[64];
  // Only 40 bytes can come from the first part, but the refused switch fails the whole read
  // instead of returning those 40.
  EXPECT_EQ(stream.ReadPacked(buffer, 64), -1);
  EXPECT_TRUE(stream.VolumeSwitchFailed());
}

TEST(PackedStreamTest, DecryptionWorksOnWholeBlocks) {
  const unsigned char salt[kSaltSize] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<uint8_t> plain = Bytes(64, 0x30);
  std::vector<uint8_t> cipher = plain;
  AesEncryptor encryptor;
  SetPasswordKey(encryptor, "secret", salt, true);
  // The 64 plaintext bytes are encrypted in CBC mode with the key from "secret" and the salt, the
  // same inputs the stream is given below.
  EncryptCbc(encryptor, cipher.data(), int32_t(cipher.size()));

  PackedStream stream;
  stream.SetMemoryInput(cipher.data(), cipher.size());
  stream.StartFile(Packed(20));
  stream.SetDecryption(36, "secret", salt, true);
  EXPECT_TRUE(stream.Decrypting());
  // The bytes after the 20 read are decrypted too: the whole second block.
  uint8_t buffer[64] = {};
  // The stream reads only 20 bytes but decrypts the whole second 16-byte block, bytes 16..31. The
  // test places the matching ciphertext at bytes 20..31, so the whole 32 bytes come out as
  // plaintext.
  std::memcpy(buffer + 20, cipher.data() + 20, 12);
  EXPECT_EQ(stream.ReadPacked(buffer, 32), 20);
  EXPECT_EQ(std::memcmp(buffer, plain.data(), 32), 0);
  // Nothing read, nothing decrypted.
  uint8_t untouched[16];
  std::memset(untouched, 0x5A, sizeof(untouched));
  // With the packed size used up, the read returns 0 and the buffer keeps its 0x5A bytes.
  EXPECT_EQ(stream.ReadPacked(untouched, 16), 0);
  EXPECT_EQ(untouched[0], 0x5A);
  EXPECT_EQ(untouched[15], 0x5A);

  // An empty password or version 0 leaves the data as it is.
  stream.SetMemoryInput(plain.data(), plain.size());
  stream.StartFile(Packed(16));
  stream.SetDecryption(36, "", salt, true);
  EXPECT_FALSE(stream.Decrypting());
  EXPECT_EQ(stream.ReadPacked(buffer, 16), 16);
  EXPECT_EQ(std::memcmp(buffer, plain.data(), 16), 0);
}

TEST(PackedStreamTest, OutputModesCountAndChecksumAlike) {
  std::vector<uint8_t> data = Bytes(300, 5);
  const uint32_t crc = Crc(data.data(), data.size());

  // Checking only: nothing reaches the memory output, yet counts and CRC are kept.
  std::vector<uint8_t> untouched(300, 0xEE);
  PackedStream discard;
  discard.SetMemoryOutput(untouched.data(), 300);
  // CheckOnly counts and checksums both writes, 100 + 200 = 300 bytes, while the memory output
  // stays 0xEE.
  discard.StartFile(Packed(0, UnpackedUse::CheckOnly));
  discard.WriteUnpacked(data.data(), 100);
  discard.WriteUnpacked(data.data() + 100, 200);
  EXPECT_EQ(discard.UnpackedWritten(), 300u);
  EXPECT_EQ(discard.UnpackedCrc(), crc);
  EXPECT_EQ(untouched, std::vector<uint8_t>(300, 0xEE));

  PackedStream noCrc;
  // SkipUnchecked still counts the bytes written but keeps no CRC, which stays 0.
  noCrc.StartFile(Packed(0, UnpackedUse::SkipUnchecked));
  noCrc.WriteUnpacked(data.data(), 300);
  EXPECT_EQ(noCrc.UnpackedWritten(), 300u);
  EXPECT_EQ(noCrc.UnpackedCrc(), 0u);

  // Memory output: a chunk of exactly the room left is copied; one byte more is dropped
  // whole, while counters and CRC go on.
  std::vector<uint8_t> block(150, 0xEE);
  PackedStream memory;
  memory.SetMemoryOutput(block.data(), 150);
  // No StartFile is called here, and writes still reach the memory output. Tracing the room left:
  // 100 copied leaves 50; 51 does not fit and is dropped; 50 fits exactly and leaves 0; 99 is
  // dropped.
  memory.WriteUnpacked(data.data(), 100);
  memory.WriteUnpacked(data.data() + 100, 51);
  memory.WriteUnpacked(data.data() + 151, 50);
  memory.WriteUnpacked(data.data() + 201, 99);
  EXPECT_EQ(std::memcmp(block.data(), data.data(), 100), 0);
  EXPECT_EQ(std::memcmp(block.data() + 100, data.data() + 151, 50), 0);
  EXPECT_EQ(memory.MemoryOutputLeft(), 0u);
  EXPECT_EQ(memory.UnpackedWritten(), 300u);
  EXPECT_EQ(memory.UnpackedCrc(), crc);
}

class ProgressRecorder : public FrontEnd {
 public:
  // The recorder is the installed front end for its whole lifetime and removes itself on
  // destruction.
  ProgressRecorder() { InstallFrontEnd(this); }
  ~ProgressRecorder() override { InstallFrontEnd(nullptr); }
  void ShowProgress(uint64_t total, uint64_t done) override {
    reports.push_back({total, done});
  }
  std::vector<std::pair<uint64_t, uint64_t>> reports;
};

class FixedBlockOffset : public ArchiveLink {
 public:
  bool GoverningPartContinues(const PackedStream&) override { return false; }
  // A fixed block offset of 1000, which the progress check below adds to the bytes read.
  int64_t CurrentBlockOffset() override { return 1000; }
  bool SwitchVolume(PackedStream&, char) override { return false; }
};

TEST(PackedStreamTest, FilesOnBothSidesWithProgress) {
  ScratchFolder folder;
  std::vector<uint8_t> data = Bytes(5000, 7);
  std::string archiveName = folder.File("archive.bin");
  std::string outputName = folder.File("output.bin");
  {
    OutputFile writer;
    ASSERT_TRUE(writer.CreateOutput(archiveName.c_str(), nullptr));
    writer.Write(data.data(), uint32_t(data.size()));
    ASSERT_TRUE(writer.Close());
  }
  ProgressRecorder progress;
  FixedBlockOffset link;
  OutputFile archive;
  OutputFile output;
  ASSERT_TRUE(archive.OpenExisting(archiveName.c_str(), nullptr));
  ASSERT_TRUE(output.CreateOutput(outputName.c_str(), nullptr));

  PackedStream stream;
  StreamFile file = Packed(3000);
  file.archive = &archive;
  file.output = &output;
  stream.StartFile(file);
  stream.AttachArchiveLink(&link);
  stream.SetArchiveSize(9000);
  std::vector<uint8_t> buffer(4096);
  EXPECT_EQ(stream.ReadPacked(buffer.data(), 2000), 2000);
  // Only 1000 of the 3000 packed bytes are left, so the second read returns 1000, not 2000.
  EXPECT_EQ(stream.ReadPacked(buffer.data() + 2000, 2000), 1000);
  ASSERT_EQ(progress.reports.size(), 2u);
  // Each read made one report. The second report has the total set by SetArchiveSize, 9000, and
  // done as the block offset plus all packed bytes read, 1000 + 3000.
  EXPECT_EQ(progress.reports[1], std::make_pair(uint64_t{9000}, uint64_t{1000 + 3000}));
  stream.WriteUnpacked(buffer.data(), 3000);
  file.packedSize = 0;
  file.archive = nullptr;  // the archive stays attached
  file.showProgress = false;
  // With packedSize 0 the read returns 0, and with showProgress off it adds no report.
  stream.StartFile(file);
  EXPECT_EQ(stream.ReadPacked(buffer.data(), 100), 0);
  EXPECT_EQ(progress.reports.size(), 2u);

  ASSERT_TRUE(output.Close());
  OutputFile check;
  ASSERT_TRUE(check.OpenExisting(outputName.c_str(), nullptr));
  std::vector<uint8_t> written(4000);
  // The output file holds exactly the 3000 unpacked bytes written, which match the first 3000
  // bytes of the archive.
  EXPECT_EQ(check.Read(written.data(), 4000), 3000);
  EXPECT_EQ(std::memcmp(written.data(), data.data(), 3000), 0);

  // An archive whose file is closed fails at once.
  ASSERT_TRUE(archive.Close());
  file.packedSize = 10;
  // Once the archive's file is closed, the read fails at once with -1.
  stream.StartFile(file);
  EXPECT_EQ(stream.ReadPacked(buffer.data(), 10), -1);
}

}  // namespace
