// Security descriptors and streams applied on Windows (run under Wine, which keeps a stream
// as a file of the name "file:stream" and accepts descriptors it can store).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/error_state.h"
#include "extract/extract_session.h"
#include "extract/file_extras.h"
#include "pack/archive_writer.h"
#include "pack/file_extra_blocks.h"
#include "platform/file_system.h"
#include "platform/output_file.h"
#include "support/local_time.h"
#include "support/recording_front_end.h"
#include "support/scratch_folder.h"

namespace {

// SetUp and TearDown reset the extras state around each test; one test also resets it between its
// two extractions.
class FileExtrasWin32Test : public ::testing::Test {
 protected:
  void SetUp() override { ResetFileExtras(); }
  void TearDown() override { ResetFileExtras(); }

  // name (with attributes), then what extras adds; extracted into out\.
  int Extract(const std::string& name, uint32_t attributes,
              const std::function<void(ArchiveWriter&)>& extras) {
    ArchiveWriter writer;
    writer.WriteMarker();
    writer.WriteMainHeader(MainSpec());
    EntrySpec spec;
    spec.name = name;
    spec.attributes = attributes;
    // A fixed time lets the test check that writing a stream afterwards does not change year 2015
    // and second 10.
    spec.times[kTimeModification].time = LocalTime(2015, 6, 7, 8, 9, 10);
    writer.AddEntry(spec, std::string("main data"));
    // Written right after the entry, so the blocks follow the file they belong to.
    extras(writer);
    writer.WriteEndBlock();
    std::string archive = scratch.File("extras.kub");
    OutputFile file;
    EXPECT_TRUE(file.CreateOutput(archive.c_str(), nullptr));
    file.Write(writer.Bytes().data(), static_cast<uint32_t>(writer.Bytes().size()));
    file.Close();
    ExtractOptions options;
    archive.copy(options.archiveName, archive.size());
    std::string out = scratch.File("out\\");
    CreateFolderChain(out.c_str(), nullptr, false);
    out.copy(options.extractionPath, out.size());
    ExtractSession session;
    session.ExtractAll(options);
    return CurrentExitCode();
  }

  // Returns "<missing>" when the file cannot be opened, so a missing file is told apart from an
  // empty one; a single ReadFile of at most 256 bytes is enough for the short contents used here.
  static std::string Read(const std::string& name) {
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    char buffer[256];
    DWORD got = 0;
    ReadFile(h, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(h);
    return std::string(buffer, got);
  }
  static ByteVector Bytes(const std::string& text) { return ByteVector(text.begin(), text.end()); }

  ScratchFolder scratch;
  RecordingFrontEnd frontEnd;
};

TEST_F(FileExtrasWin32Test, AStreamIsWrittenAndTheFileKeepsItsTimesAndReadOnlyBit) {
  EXPECT_EQ(kExitSuccess, Extract("doc.txt", kAttrArchive | kAttrReadOnly, [](ArchiveWriter& w) {
    AddStreamBlock(w, u":note", Bytes("stream data"));
  }));
  const std::string file = scratch.File("out\\doc.txt");
  EXPECT_EQ("main data", Read(file));
  // The stream is reached as "file:stream".
  EXPECT_EQ("stream data", Read(file + ":note"));
  FoundFile found;
  ASSERT_TRUE(FindSingle(file.c_str(), nullptr, found));
  // The read-only bit and the time are checked after the stream was written, since the stream is
  // written after the main data.
  EXPECT_NE(0u, found.attributes & kAttrReadOnly);
  EXPECT_EQ(2015, found.modificationTime.year);
  EXPECT_EQ(10, found.modificationTime.second);
}

// "a:s" could be read as drive a: and path s; the stream must land beside out\a.
TEST_F(FileExtrasWin32Test, AOneLetterNameIsNotTakenForADrive) {
  EXPECT_EQ(kExitSuccess, Extract("a", kAttrArchive, [](ArchiveWriter& w) {
    AddStreamBlock(w, u":s", Bytes("x"));
  }));
  EXPECT_EQ("x", Read(scratch.File("out\\a:s")));
}

TEST_F(FileExtrasWin32Test, AStreamNameLeadingElsewhereIsRefused) {
  EXPECT_EQ(kExitCreate, Extract("doc.txt", kAttrArchive, [](ArchiveWriter& w) {
    AddStreamBlock(w, u":..\\..\\escaped.txt", Bytes("bad"));
  }));
  EXPECT_EQ("<missing>", Read(scratch.File("escaped.txt")));
  EXPECT_EQ("<missing>", Read(scratch.File("out\\escaped.txt")));
  EXPECT_EQ(1, frontEnd.errorCount);
}

TEST_F(FileExtrasWin32Test, ASecurityDescriptorIsAppliedOrTheRunWarns) {
  // A descriptor the system itself gives for a file: owner, group and DACL.
  std::string probe = scratch.File("probe.txt");
  OutputFile made;
  ASSERT_TRUE(made.CreateOutput(probe.c_str(), nullptr));
  made.Close();
  BYTE descriptor[4096];
  DWORD needed = 0;
  // 7 combines the owner, group and DACL information flags (1, 2 and 4).
  ASSERT_TRUE(GetFileSecurityA(probe.c_str(), 7, descriptor, sizeof descriptor, &needed));
  // Only the descriptor's real length is stored, not the whole 4096-byte buffer.
  ByteVector bytes(descriptor, descriptor + GetSecurityDescriptorLength(descriptor));
  int code = Extract("doc.txt", kAttrArchive, [&](ArchiveWriter& w) { AddSecurityBlock(w, bytes); });
  EXPECT_EQ(kExitSuccess, code);
  EXPECT_EQ("main data", Read(scratch.File("out\\doc.txt")));
  // A descriptor the system refuses only warns (no message).
  ResetFileExtras();
  code = Extract("doc2.txt", kAttrArchive,
                 [](ArchiveWriter& w) { AddSecurityBlock(w, ByteVector{0xFF, 0xFF, 0, 0}); });
  // A refused descriptor lowers the result only to a warning, and no error is counted.
  EXPECT_EQ(kExitWarning, code);
  EXPECT_EQ(0, frontEnd.errorCount);
}

}  // namespace
