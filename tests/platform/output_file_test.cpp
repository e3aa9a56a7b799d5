// The file object: reading, writing, positions, the open-file table and the clean-up of
// unfinished outputs, including the fatal paths.
#include "platform/output_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/error_state.h"
#include "support/file_content.h"
#include "support/recording_front_end.h"
#include "platform/charset.h"
#include "platform/file_system.h"
#include "support/host.h"
#include "support/scratch_folder.h"

namespace {

// Fixture for OutputFile: each test gets a scratch folder, and Exists asks the file system about a
// narrow name.
class OutputFileTest : public ::testing::Test {
 protected:
  bool Exists(const std::string& name) { return PathExists(name.c_str(), nullptr); }

  ScratchFolder scratch;
};

TEST_F(OutputFileTest, WritesReadsSeeksAndMeasures) {
  std::string name = scratch.File("data.bin");
  OutputFile file;
  // CreateOutput marks the file as made by this object, and that mark decides later whether
  // Discard and CloseAll delete it.
  ASSERT_TRUE(file.CreateOutput(name.c_str(), nullptr));
  EXPECT_TRUE(file.IsOpen());
  EXPECT_TRUE(file.CreatedHere());
  EXPECT_FALSE(file.IsDevice());
  EXPECT_EQ(name, file.Name());
  file.Write("hello world", 11);
  // A zero-length write changes nothing, so the position stays at 11.
  file.Write("ignored", 0);
  EXPECT_EQ(11, file.Tell());
  EXPECT_EQ(11, file.Length());
  EXPECT_EQ(11, file.Tell()) << "Length keeps the position";

  // Negative offsets from the end or the current position become absolute ones.
  ASSERT_TRUE(file.Seek(-5, SeekOrigin::End));
  EXPECT_EQ(6, file.Tell());
  char buffer[16] = {};
  // Reads the last five bytes, "world", leaving the position at 11.
  EXPECT_EQ(5, file.Read(buffer, 5));
  EXPECT_STREQ("world", buffer);
  // 11 - 11 = 0, so the next byte read is 'h' and the position becomes 1.
  ASSERT_TRUE(file.Seek(-11, SeekOrigin::Current));
  EXPECT_EQ('h', file.ReadByte());
  ASSERT_TRUE(file.Seek(0, SeekOrigin::End));
  EXPECT_EQ(0, file.Read(buffer, sizeof(buffer)));
  // At the end ReadByte returns 0, the same value as a zero byte in the data.
  EXPECT_EQ(0, file.ReadByte()) << "nothing left to read";

  // Pre-sizing gives the file its final size where that helps the system, else leaves it.
  const bool preSized = file.PreSize(100);
  // Whether pre-sizing happens follows the platform's SysPreSizingHelps. When it does, the
  // position goes back to 0 and the length becomes 100.
  EXPECT_EQ(SysPreSizingHelps(), preSized);
  if (preSized) {
    EXPECT_EQ(0, file.Tell());
    EXPECT_EQ(100, file.Length());
  } else {
    EXPECT_EQ(11, file.Length());
  }
  // Either way bytes 0 to 3 are "hell", so truncating at 4 leaves that content.
  ASSERT_TRUE(file.Seek(4, SeekOrigin::Begin));
  ASSERT_TRUE(file.Truncate());
  EXPECT_EQ(4, file.Length());
  ASSERT_TRUE(file.Close());
  EXPECT_EQ("hell", FileContent(name));
}

// A read-only file is read ahead: any mix of small and large reads, single bytes, seeks from
// every origin (inside and outside what was read ahead) and positions gives what the bytes at
// the position are.
TEST_F(OutputFileTest, ReadingAheadKeepsEveryReadAndPositionExact) {
  std::string name = scratch.File("ahead.bin");
  // 300000 bytes from a generator with a fixed seed, so every failing step can be replayed; the
  // same generator then picks the operations.
  std::string content(300000, '\0');
  std::mt19937 random(21);
  for (char& c : content) c = static_cast<char>(random());
  MakeFile(name, content);
  OutputFile file;
  // Opening an existing file gives the read-only object that reads ahead.
  ASSERT_TRUE(file.OpenExisting(name.c_str(), nullptr));
  const int64_t size = static_cast<int64_t>(content.size());
  // Models where the file should be: each step updates it, and Tell must then agree.
  int64_t position = 0;
  // Large enough for the largest read in case 2, 65536 + 129999 = 195535 bytes.
  std::vector<char> buffer(200000);
  for (int step = 0; step < 3000; step++) {
    SCOPED_TRACE(step);
    switch (random() % 6) {
      case 0:
      case 1: {  // headers and small pieces
        // Usually 1 to 100 bytes, but one time in four up to 70000.
        uint32_t count = 1 + random() % (random() % 4 == 0 ? 70000 : 100);
        int64_t got = file.Read(buffer.data(), count);
        // Near the end a read returns only the bytes left, and 0 at the end itself.
        int64_t expected = std::min<int64_t>(count, size - position);
        ASSERT_EQ(expected, got);
        ASSERT_EQ(content.substr(static_cast<size_t>(position), static_cast<size_t>(got)),
                  std::string(buffer.data(), static_cast<size_t>(got)));
        position += got;
        break;
      }
      case 2: {  // a whole window at once
        // Every read here asks for at least 65536 bytes and can reach 195535.
        uint32_t count = 65536 + random() % 130000;
        int64_t got = file.Read(buffer.data(), count);
        ASSERT_EQ(std::min<int64_t>(count, size - position), got);
        ASSERT_EQ(0, content.compare(static_cast<size_t>(position), static_cast<size_t>(got),
                                     buffer.data(), static_cast<size_t>(got)));
        position += got;
        break;
      }
      case 3: {
        // Any target from 0 up to size inclusive, the end itself included.
        int64_t target = random() % (size + 1);
        ASSERT_TRUE(file.Seek(target, SeekOrigin::Begin));
        position = target;
        break;
      }
      case 4: {  // near moves, back and forth, as a reader stepping over data does
        // A move from -10000 to 9999; a move that would leave [0, size] becomes 0, so the model
        // stays inside the file.
        int64_t move = static_cast<int64_t>(random() % 20000) - 10000;
        if (position + move < 0 || position + move > size) move = 0;
        ASSERT_TRUE(file.Seek(move, SeekOrigin::Current));
        position += move;
        break;
      }
      default: {
        // A distance of 0 to 999 back from the end.
        int64_t back = random() % 1000;
        ASSERT_TRUE(file.Seek(-back, SeekOrigin::End));
        position = size - back;
        break;
      }
    }
    ASSERT_EQ(position, file.Tell());
    // The length is checked on about one step in fifty, and the check must leave the position as
    // it was.
    if (random() % 50 == 0) {
      ASSERT_EQ(size, file.Length());
      ASSERT_EQ(position, file.Tell()) << "Length keeps the position";
    }
    // A single byte is read only when one is left, since ReadByte at the end gives 0 and could
    // match a zero byte of the content.
    if (position < size && random() % 10 == 0) {
      ASSERT_EQ(static_cast<unsigned char>(content[static_cast<size_t>(position)]),
                file.ReadByte());
      ++position;
    }
  }
}

TEST_F(OutputFileTest, PositionKeeperRestoresUnlessTheFileWasClosed) {
  std::string name = scratch.File("keep.bin");
  MakeFile(name, "0123456789");
  OutputFile file;
  ASSERT_TRUE(file.OpenExisting(name.c_str(), nullptr));
  ASSERT_TRUE(file.Seek(5, SeekOrigin::Begin));
  {
    // The keeper records position 5 and seeks back to it when its scope ends.
    FilePositionKeeper keeper(file);
    ASSERT_TRUE(file.Seek(8, SeekOrigin::Begin));
  }
  EXPECT_EQ(5, file.Tell());
  {
    FilePositionKeeper keeper(file);
    // Here the file is closed inside the keeper's scope, which the close counter records. After
    // the reopen the keeper leaves position 3 instead of restoring 5.
    uint32_t closes = file.CloseCounter();
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(closes + 1, file.CloseCounter());
    ASSERT_TRUE(file.OpenExisting(name.c_str(), nullptr));
    ASSERT_TRUE(file.Seek(3, SeekOrigin::Begin));
  }
  EXPECT_EQ(3, file.Tell()) << "a reopened file keeps its own position";
  // Every close counts, also one with nothing open.
  uint32_t closes = file.CloseCounter();
  // Closing with nothing open still returns true and still counts.
  EXPECT_TRUE(file.Close());
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(closes + 2, file.CloseCounter());
}

TEST_F(OutputFileTest, DiscardDeletesOnlyUnfinishedOutputs) {
  std::string existing = scratch.File("existing.txt");
  MakeFile(existing, "keep me");
  const struct {
    const char* what;
    bool create;     // CreateOutput, else OpenExisting of the existing file
    bool close;      // closed before the end of its life
    bool destroy;    // end of life by destruction, else Discard
    bool remains;
  } cases[] = {
      {"created, discarded", true, false, false, false},
      {"created, destroyed", true, false, true, false},
      {"created, closed, discarded", true, true, false, true},
      {"opened, discarded", false, false, false, true},
      {"opened, destroyed", false, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Created cases use out.txt; opened cases reuse the existing file.
    std::string name = c.create ? scratch.File("out.txt") : existing;
    // Held by unique_ptr, so reset() ends the object's life inside the loop for the destroy cases.
    std::unique_ptr<OutputFile> file(new OutputFile);
    if (c.create) {
      ASSERT_TRUE(file->CreateOutput(name.c_str(), nullptr));
      file->Write("partial", 7);
    } else {
      ASSERT_TRUE(file->OpenExisting(name.c_str(), nullptr));
    }
    // A closed output counts as finished, so a later Discard leaves it in place, as the third case
    // expects.
    if (c.close) ASSERT_TRUE(file->Close());
    if (c.destroy) {
      file.reset();
    } else {
      file->Discard();
      EXPECT_FALSE(file->IsOpen());
    }
    // Only a created output that is still open at the end of its life is deleted. Opened files
    // stay, with their content unchanged.
    EXPECT_EQ(c.remains, Exists(name));
    if (c.remains && !c.create) EXPECT_EQ("keep me", FileContent(name));
    // Removes the out.txt left by the closed case so the next case starts without it; the call's
    // result is ignored.
    RemoveFile(scratch.File("out.txt").c_str(), nullptr);
  }
}

TEST_F(OutputFileTest, DeleteClosesAndRemoves) {
  std::string name = scratch.File("gone.txt");
  OutputFile file;
  ASSERT_TRUE(file.CreateOutput(name.c_str(), nullptr));
  EXPECT_TRUE(file.Delete());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(Exists(name));
  // After the first Delete nothing is open, so a second one returns false.
  EXPECT_FALSE(file.Delete()) << "nothing left to delete";
}

TEST_F(OutputFileTest, CloseAllDeletesOpenOutputsAndClosesTheRest) {
  std::string created = scratch.File("created.txt");
  std::string opened = scratch.File("opened.txt");
  std::string finished = scratch.File("finished.txt");
  MakeFile(opened, "input");
  // Three kinds: a created output still open, an input opened from disk, and a created output
  // already closed.
  OutputFile createdFile, openedFile, finishedFile;
  ASSERT_TRUE(createdFile.CreateOutput(created.c_str(), nullptr));
  createdFile.Write("unfinished", 10);
  ASSERT_TRUE(openedFile.OpenExisting(opened.c_str(), nullptr));
  ASSERT_TRUE(finishedFile.CreateOutput(finished.c_str(), nullptr));
  ASSERT_TRUE(finishedFile.Close());

  // CloseAll goes through the open-file table. It deletes the output that is still open, closes
  // the opened input, and has nothing to do for the finished file.
  CloseAll();
  EXPECT_FALSE(createdFile.IsOpen());
  EXPECT_FALSE(openedFile.IsOpen());
  EXPECT_FALSE(Exists(created));
  EXPECT_TRUE(Exists(opened));
  EXPECT_TRUE(Exists(finished));
  // Failures no longer end the program after the clean-up.
  char byte;
  // openedFile was closed by CloseAll, so the read fails with -1 and the test process carries on.
  EXPECT_EQ(-1, openedFile.Read(&byte, 1));
}

TEST_F(OutputFileTest, OpenFileTableHolds256Files) {
  std::vector<std::unique_ptr<OutputFile>> files;
  // 257 outputs, one more than the table holds, so f256 is not registered.
  for (int i = 0; i < 257; ++i) {
    files.emplace_back(new OutputFile);
    ASSERT_TRUE(files.back()->CreateOutput(scratch.File("f" + std::to_string(i)).c_str(), nullptr));
  }
  // Deletes f0 to f255; f256 stays because the clean-up does not know it.
  CloseAll();
  // The file beyond the table is unknown to the clean-up.
  for (int i = 0; i < 257; ++i)
    EXPECT_EQ(i == 256, Exists(scratch.File("f" + std::to_string(i)))) << i;
  // The unregistered file has to be closed by its own object.
  files.back()->Close();
}

TEST_F(OutputFileTest, NamesComeFromTheWideNameWhenOnlyThatIsGiven) {
  std::u16string wide;
  // Builds the wide name by zero-extending each byte of the scratch path, then appends é.txt;
  // narrow is that name converted to the ANSI code page.
  for (char c : scratch.File("caf")) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
  wide += u"\u00e9.txt";
  char narrow[kNameBufferSize];
  ASSERT_TRUE(WideToAnsi(wide.c_str(), narrow, sizeof(narrow)));

  OutputFile file;
  // Only the wide name is given; Name() later has to give back its ANSI form.
  ASSERT_TRUE(file.CreateOutput(nullptr, wide.c_str()));
  file.Write("x", 1);
  ASSERT_TRUE(file.Close());
  ASSERT_TRUE(file.OpenExisting(nullptr, wide.c_str()));
  EXPECT_STREQ(narrow, file.Name());
  EXPECT_EQ(wide, std::u16string(file.WideName()));
  // The file was reopened with OpenExisting, so it no longer counts as created here.
  EXPECT_FALSE(file.CreatedHere());
  EXPECT_TRUE(PathExists(narrow, nullptr));
  EXPECT_TRUE(file.Delete());
  // Once deleted, the name is gone under its wide form too.
  EXPECT_FALSE(PathExists(nullptr, wide.c_str()));
}

TEST_F(OutputFileTest, SetOpenTimesStoresTheGivenTimes) {
  std::string name = scratch.File("timed.txt");
  OutputFile file;
  ASSERT_TRUE(file.CreateOutput(name.c_str(), nullptr));
  BrokenDownTime modification = DecodeDosTime(0x30A63905);  // 2004-05-06 07:08:10
  // Moves the decoded time to hour 12 and adds a fraction, so more than the DOS time's precision
  // has to survive.
  modification.hour = 12;
  modification.fraction = 1234567;
  BrokenDownTime unset;  // year 0: left alone
  // Sets the modification time, passes the unset time as access, and gives null for the third
  // time.
  file.SetOpenTimes(&modification, &unset, nullptr);
  ASSERT_TRUE(file.Close());
  FoundFile found;
  ASSERT_TRUE(FindSingle(name.c_str(), nullptr, found));
  // TimesEqual compares the broken-down fields; the year is also checked directly.
  EXPECT_TRUE(TimesEqual(modification, found.modificationTime));
  EXPECT_EQ(2004, found.modificationTime.year);
}

TEST_F(OutputFileTest, AttributesAreSetByName) {
  std::string name = scratch.File("ro.txt");
  OutputFile file;
  ASSERT_TRUE(file.CreateOutput(name.c_str(), nullptr));
  ASSERT_TRUE(file.Close());
  // Sets the attribute through the name the object stored, after it was closed.
  ASSERT_TRUE(file.SetAttributesByName(kAttrReadOnly));
  EXPECT_EQ(kAttrReadOnly, ReadAttributes(name.c_str(), nullptr) & kAttrReadOnly);
  // Wine run by the administrator lets anything be replaced; Windows refuses.
  if (!HostIsWine())
    EXPECT_FALSE(file.CreateOutput(name.c_str(), nullptr)) << "a read-only file is not replaced";
  // Close is harmless when the create above failed and nothing is open.
  file.Close();
  // Clearing the attribute lets CreateOutput replace the file again.
  ASSERT_TRUE(file.SetAttributesByName(0));
  EXPECT_TRUE(file.CreateOutput(name.c_str(), nullptr));
}

TEST_F(OutputFileTest, ReportedCreateFailureRecordsCode9) {
  RecordingFrontEnd frontEnd;
  OutputFile file;
  std::string name = scratch.File("absent\\x.txt");
  // The folder is missing, so creation fails. The reported form records kExitCreate and passes a
  // single "Cannot create" message, with the full name, to the front end.
  EXPECT_FALSE(file.CreateOutputReported(name.c_str(), nullptr));
  EXPECT_EQ(kExitCreate, CurrentExitCode());
  ASSERT_EQ(1u, frontEnd.log.size());
  EXPECT_EQ("Cannot create " + name, frontEnd.log[0]);
}

TEST_F(OutputFileTest, FailuresOnlyReportWhenTheyDoNotEndTheProgram) {
  RecordingFrontEnd frontEnd;
  std::string name = scratch.File("input.txt");
  MakeFile(name, "input");
  OutputFile file;
  // With failures no longer ending the program, each failing call below only returns its failure
  // value, as the checks at the end confirm.
  file.SetFailuresEndProgram(false);
  char byte;
  EXPECT_EQ(-1, file.Read(&byte, 1)) << "never opened";
  EXPECT_EQ(-1, file.Tell());
  // With nothing open, Seek has nothing to do and returns true.
  EXPECT_TRUE(file.Seek(5, SeekOrigin::Begin)) << "nothing open: nothing to fail";
  ASSERT_TRUE(file.OpenExisting(name.c_str(), nullptr));
  EXPECT_FALSE(file.Seek(-1, SeekOrigin::Begin));
  // The file was opened for reading only, so this write fails, and the failure is neither reported
  // nor retried.
  file.Write("x", 1);  // opened for reading only
  EXPECT_EQ(0, frontEnd.retryQuestions);
  EXPECT_TRUE(frontEnd.log.empty());
  EXPECT_EQ(0, CurrentExitCode());
}

// ---- Fatal paths ----

using OutputFileDeathTest = OutputFileTest;

TEST_F(OutputFileDeathTest, ReadErrorEndsWith2AfterDeletingOpenOutputs) {
  std::string partial = scratch.File("partial.bin");
  std::string input = scratch.File("input.kub");
  // The block runs in a child process: the read on the closed archive fails, the program ends with
  // 2, and the open output is deleted first. The regex matches what the front end prints at the
  // finish, including the probe showing the partial file gone.
  EXPECT_EXIT(
      {
        RecordingFrontEnd frontEnd;
        frontEnd.probe = partial;
        MakeFile(input, "archive");
        OutputFile output;
        OutputFile archive;
        output.CreateOutput(partial.c_str(), nullptr);
        output.Write("some", 4);
        archive.OpenExisting(input.c_str(), nullptr);
        archive.Close();
        char buffer[4];
        archive.Read(buffer, sizeof(buffer));
      },
      ::testing::ExitedWithCode(2),
      "finish: recorded=2 probe=gone last=Read error in the file .*input.kub;");
  // The parent checks the disk after the child has exited: the partial output is gone and the
  // input is still there.
  EXPECT_FALSE(Exists(partial));
  EXPECT_TRUE(Exists(input));
}

TEST_F(OutputFileDeathTest, DeclinedWriteRetryEndsWith5AndDeletesThePartialOutput) {
  std::string partial = scratch.File("partial.bin");
  std::string input = scratch.File("input.kub");
  // Writing to a file opened for reading fails. Two retries that fail again and a third answer
  // that declines make three questions, then the program ends with 5.
  EXPECT_EXIT(
      {
        RecordingFrontEnd frontEnd;
        frontEnd.probe = partial;
        frontEnd.retryAnswers = 2;  // retried twice in vain, then declined
        MakeFile(input, "archive");
        OutputFile output;
        OutputFile readOnly;
        output.CreateOutput(partial.c_str(), nullptr);
        output.Write("some", 4);
        readOnly.OpenExisting(input.c_str(), nullptr);
        readOnly.Write("x", 1);
      },
      ::testing::ExitedWithCode(5),
      "recorded=5 probe=gone last=Write error in the file .*input.kub. Probably the disk is "
      "full; questions=3");
  EXPECT_FALSE(Exists(partial));
  EXPECT_TRUE(Exists(input));
}

TEST_F(OutputFileDeathTest, SeekAndPositionFailuresEndWith2WithoutAMessage) {
  std::string name = scratch.File("seek.bin");
  // Seeking to -1 on an open output ends the program with 2, and the front end records an empty
  // last message.
  EXPECT_EXIT(
      {
        RecordingFrontEnd frontEnd;
        OutputFile file;
        file.CreateOutput(name.c_str(), nullptr);
        file.Seek(-1, SeekOrigin::Begin);
      },
      ::testing::ExitedWithCode(2), "finish: recorded=2 probe=none last=;");
  // Tell with nothing open also ends with 2 here, whereas with failures not ending the program it
  // returned -1.
  EXPECT_EXIT(
      {
        RecordingFrontEnd frontEnd;
        OutputFile file;
        file.Tell();
      },
      ::testing::ExitedWithCode(2), "finish: recorded=2 probe=none last=;");
}

}  // namespace
