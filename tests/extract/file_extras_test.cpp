// Security and stream sub-blocks after extracted files: which stream names are accepted, and
// on a system without such extras (POSIX) that they are skipped with one note per run.
#include "extract/file_extras.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/error_state.h"
#include "extract/extract_session.h"
#include "pack/archive_writer.h"
#include "pack/file_extra_blocks.h"
#include "platform/file_system.h"
#include "platform/output_file.h"
#include "platform/platform.h"
#include "support/recording_front_end.h"
#include "support/scratch_folder.h"

namespace {

TEST(StreamNames, OnlyStreamsOfTheFileItselfAreAccepted) {
  struct Case {
    const char16_t* name;
    bool safe;
  } cases[] = {
      {u":note", true},
      {u":note:$DATA", true},
      {u":Zone.Identifier:$data", true},
      {u":caf\u00e9", true},
      {u"note", false},             // no stream syntax: another file
      {u":", false},
      {u"::$DATA", false},          // the file's own content
      {u":..\\..\\evil", false},    // a path: somewhere else
      {u":a/b", false},
      {u":a:b", false},             // only the data type may follow
      {u":a:$DATA:x", false},
      {u":a\u0001", false},
  };
  for (const Case& c : cases) {
    std::u16string name(c.name);
    EXPECT_EQ(c.safe, IsSafeStreamName(reinterpret_cast<const WideChar*>(name.c_str())))
        << std::string(name.begin(), name.end());
  }
}

class FileExtrasTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetFileExtras(); }
  void TearDown() override { ResetFileExtras(); }

  // Two files, each followed by a security descriptor and a stream, extracted into out\.
  int ExtractWithExtras() {
    ArchiveWriter writer;
    writer.WriteMarker();
    writer.WriteMainHeader(MainSpec());
    for (const char* name : {"a.txt", "b.txt"}) {
      EntrySpec spec;
      spec.name = name;
      writer.AddEntry(spec, std::string("content of ") + name);
      AddSecurityBlock(writer, ByteVector{1, 0, 4, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
      const std::string text = "stream";
      AddStreamBlock(writer, u":note", ByteVector(text.begin(), text.end()));
    }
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

  std::vector<std::string> Files() {
    std::vector<std::string> names;
    FileSearch search;
    search.SetPattern(scratch.File("out\\*").c_str());
    FoundFile found;
    while (search.NextEntry(found)) {
      std::string name = found.name;
      names.push_back(name.substr(name.find_last_of('\\') + 1));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchFolder scratch;
  RecordingFrontEnd frontEnd;
};

TEST_F(FileExtrasTest, WithoutSuchExtrasTheyAreSkippedWithOneNote) {
  if (SysHasFileExtras()) GTEST_SKIP() << "this system keeps security data and streams";
  EXPECT_EQ(kExitSuccess, ExtractWithExtras());
  // Nothing beside the files: no "a.txt:note" made as a file of its own.
  EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt"}), Files());
  size_t notes = std::count(frontEnd.log.begin(), frontEnd.log.end(),
                            "Security data and alternate streams are not restored on this system");
  EXPECT_EQ(1u, notes);
  EXPECT_EQ(0, frontEnd.errorCount);
}

}  // namespace
