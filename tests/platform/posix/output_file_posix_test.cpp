// The file object on POSIX systems: partial writes under a file size limit (as on a full
// disk), character devices, and outputs written behind by the second thread.
#include <signal.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/error_state.h"
#include "support/file_content.h"
#include "platform/output_file.h"
#include "support/recording_front_end.h"
#include "platform/file_system.h"
#include "support/scratch_folder.h"
#include "support/test_bytes.h"

namespace {

std::string Bytes(size_t size, unsigned seed) {
  std::vector<unsigned char> bytes = RandomBytes(size, seed);
  return std::string(bytes.begin(), bytes.end());
}

class OutputFilePosixTest : public ::testing::Test {
 protected:

  ScratchFolder scratch;
};

using OutputFilePosixDeathTest = OutputFilePosixTest;

// A file size limit makes write() stop part-way, as a full disk does.
// A new output that the writer may create.
bool CreateBehind(OutputFile& file, const std::string& name) {
  file.AllowCreatingBehind();
  return file.CreateNewOutput(name.c_str(), nullptr);
}

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);  // fail the write instead of ending the process
    getrlimit(RLIMIT_FSIZE, &saved_);
    Set(bytes);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, SIG_DFL);
  }
  void Set(rlim_t bytes) {
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  void Lift() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_;
};

TEST_F(OutputFilePosixTest, RetriedWriteStartsThePieceAgain) {
  RecordingFrontEnd frontEnd;
  std::string name = scratch.File("retried.bin");
  std::string first(4096, 'a'), second(1000, 'b');
  {
    FileSizeLimit limit(4096 + 100);
    OutputFile file;
    ASSERT_TRUE(file.CreateOutput(name.c_str(), nullptr));
    file.Write(first.data(), static_cast<uint32_t>(first.size()));
    frontEnd.retryAnswers = 1;
    frontEnd.onRetryQuestion = [&limit] { limit.Lift(); };  // space was freed
    file.Write(second.data(), static_cast<uint32_t>(second.size()));
    EXPECT_EQ(1, frontEnd.retryQuestions);
    ASSERT_TRUE(file.Close());
  }
  EXPECT_EQ(first + second, FileContent(name));
  EXPECT_EQ(0, CurrentExitCode());
}

TEST_F(OutputFilePosixDeathTest, DiskFullWithCancelEndsWith5WithoutThePartialFile) {
  std::string name = scratch.File("full.bin");
  EXPECT_EXIT(
      {
        RecordingFrontEnd frontEnd;
        frontEnd.probe = name;
        FileSizeLimit limit(4096 + 100);
        OutputFile file;
        file.CreateOutput(name.c_str(), nullptr);
        std::string data(8192, 'c');
        file.Write(data.data(), static_cast<uint32_t>(data.size()));
      },
      ::testing::ExitedWithCode(5),
      "recorded=5 probe=gone last=Write error in the file .*full.bin. Probably the disk is "
      "full; questions=1");
  EXPECT_FALSE(PathExists(name.c_str(), nullptr));
}

// Many outputs handed over whole (more than the writer keeps open at once, some larger than
// the queue holds) come out complete, with their times and modes, in any mix of pieces.
TEST_F(OutputFilePosixTest, WrittenBehindOutputsAreCompleteWithTimesAndModes) {
  RecordingFrontEnd frontEnd;
  BrokenDownTime time;
  time.year = 2021, time.month = 6, time.day = 15, time.hour = 12, time.minute = 30;
  const uint64_t expectedTime = ToFileTime(time);
  struct Made {
    std::string name, content;
    uint32_t mode;
  };
  std::vector<Made> made;
  // 0644 is what a new file has under the usual mask: its mode needs no change.
  const uint32_t modes[] = {0600u, 0755u, 0444u, 0644u};
  for (int i = 0; i < 300; ++i) {
    size_t size = i == 7 ? (40u << 20) : i % 10 == 0 ? 0 : 1 + i * 997 % 70000;
    made.push_back({scratch.File("behind" + std::to_string(i)), Bytes(size, i), modes[i % 4]});
    OutputFile file;
    ASSERT_TRUE(file.CreateOutput(made.back().name.c_str(), nullptr));
    ASSERT_TRUE(file.WriteBehind());
    const std::string& content = made.back().content;
    for (size_t at = 0; at < content.size();) {
      uint32_t piece = static_cast<uint32_t>(std::min<size_t>(content.size() - at, 1 + at % 4000000));
      file.Write(content.data() + at, piece);
      at += piece;
    }
    file.SetOpenTimes(&time, nullptr, nullptr);
    ASSERT_TRUE(file.SetUnixMode(made.back().mode));
    ASSERT_TRUE(file.Close());
  }
  OutputFile::FinishWritingBehind();
  for (const Made& m : made) {
    EXPECT_EQ(m.content, FileContent(m.name)) << m.name;
    uint32_t mode = 0;
    ASSERT_TRUE(SysGetUnixMode(m.name.c_str(), nullptr, &mode));
    EXPECT_EQ(m.mode, mode & 0777) << m.name;
    FoundFile found;
    ASSERT_TRUE(FindSingle(m.name.c_str(), nullptr, found));
    EXPECT_EQ(expectedTime / 10000000, found.rawModificationTime / 10000000) << m.name;
  }
  EXPECT_EQ(0, CurrentExitCode());
}

// A mode set on an open output, or on the folder just made, holds whatever was set before it,
// including the mode it was made with (0644 and 0755 under the usual mask).
TEST_F(OutputFilePosixTest, ModesSetFollowOneAnother) {
  const uint32_t sequences[][3] = {{0644, 0600, 0644}, {0600, 0644, 0644}, {0755, 0755, 0600},
                                   {0755, 0700, 0755}};
  int made = 0;
  for (const auto& sequence : sequences) {
    std::string folder = scratch.File("folder" + std::to_string(made));
    ASSERT_TRUE(SysCreateFolder(folder.c_str(), nullptr));
    for (uint32_t mode : sequence) ASSERT_TRUE(SysSetUnixMode(folder.c_str(), nullptr, mode));
    uint32_t folderMode = 0;
    ASSERT_TRUE(SysGetUnixMode(folder.c_str(), nullptr, &folderMode));
    EXPECT_EQ(sequence[2], folderMode & 0777) << folder;
    ASSERT_TRUE(SysSetUnixMode(folder.c_str(), nullptr, 0755));  // room for the files below
    for (bool behind : {false, true}) {
      // In the folder just made, whose files' modes are known from their creation.
      std::string name = folder + "\\modes" + std::to_string(made++);
      OutputFile file;
      ASSERT_TRUE(file.CreateOutput(name.c_str(), nullptr));
      if (behind) ASSERT_TRUE(file.WriteBehind());
      for (uint32_t mode : sequence) ASSERT_TRUE(file.SetUnixMode(mode));
      ASSERT_TRUE(file.Close());
      OutputFile::FinishWritingBehind();
      uint32_t mode = 0;
      ASSERT_TRUE(SysGetUnixMode(name.c_str(), nullptr, &mode));
      EXPECT_EQ(sequence[2], mode & 0777) << name << (behind ? " behind" : " in place");
    }
  }
}

// Below a folder with a default access list, new files and folders take their permission bits
// from the list, not from the file mode mask: modes set on them still hold.
TEST_F(OutputFilePosixTest, ModesHoldBelowADefaultAccessList) {
  std::string outer = scratch.File("listed");
  ASSERT_TRUE(SysCreateFolder(outer.c_str(), nullptr));
  std::string systemOuter = outer;
  std::replace(systemOuter.begin(), systemOuter.end(), '\\', '/');
  // Version 2; owner, group and mask rwx, others r-x: new files come out 0664 whatever the mask.
  const uint32_t undefined = 0xFFFFFFFFu;
  struct Entry {
    uint16_t tag, permissions;
    uint32_t id;
  } list[] = {{0x01, 7, undefined}, {0x04, 7, undefined}, {0x10, 7, undefined},
              {0x20, 5, undefined}};
  std::string value(4, '\0');
  value[0] = 2;
  value.append(reinterpret_cast<const char*>(list), sizeof(list));
  if (setxattr(systemOuter.c_str(), "system.posix_acl_default", value.data(), value.size(), 0) != 0)
    GTEST_SKIP() << "no access lists on this file system";
  std::string inner = outer + "\\inner";
  ASSERT_TRUE(SysCreateFolder(inner.c_str(), nullptr));
  ASSERT_TRUE(SysSetUnixMode(inner.c_str(), nullptr, 0755));
  uint32_t mode = 0;
  ASSERT_TRUE(SysGetUnixMode(inner.c_str(), nullptr, &mode));
  EXPECT_EQ(0755u, mode & 0777);
  for (bool behind : {false, true}) {
    std::string name = inner + (behind ? "\\behind" : "\\in-place");
    OutputFile file;
    if (behind) file.AllowCreatingBehind();
    ASSERT_TRUE(file.CreateNewOutput(name.c_str(), nullptr));
    ASSERT_TRUE(file.SetUnixMode(0644));
    ASSERT_TRUE(file.Close());
    OutputFile::FinishWritingBehind();
    ASSERT_TRUE(SysGetUnixMode(name.c_str(), nullptr, &mode));
    EXPECT_EQ(0644u, mode & 0777) << name;
  }
}

// Outputs the writer creates come out complete; a name stays one output's (a second output
// of the name, or a folder, finds it taken whether or not the writer got there yet); their
// attributes by name are set after them.
TEST_F(OutputFilePosixTest, OutputsCreatedBehindAreCompleteAndTheirNamesTaken) {
  RecordingFrontEnd frontEnd;
  std::string folder = scratch.File("made");
  ASSERT_TRUE(SysCreateFolder(folder.c_str(), nullptr));  // known to exist from now on
  std::vector<std::string> names, contents;
  for (int i = 0; i < 300; ++i) {
    names.push_back(folder + "\\out" + std::to_string(i));
    contents.push_back(Bytes(i % 7 == 0 ? 0 : 1 + i * 7919 % 90000, i));
    OutputFile file;
    ASSERT_TRUE(CreateBehind(file, names[i]));
    file.Write(contents[i].data(), static_cast<uint32_t>(contents[i].size()));
    if (i == 150) {
      // Its own name, just handed over: taken for a second output and for a folder.
      OutputFile twin;
      EXPECT_FALSE(CreateBehind(twin, names[i]));
      EXPECT_FALSE(SysCreateFolder(names[i].c_str(), nullptr));
    }
    ASSERT_TRUE(file.Close());
    if (i == 151) ASSERT_TRUE(file.SetAttributesByName(kAttrReadOnly));
  }
  OutputFile late;
  EXPECT_FALSE(CreateBehind(late, names[299]));
  OutputFile::FinishWritingBehind();
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(contents[i], FileContent(names[i])) << i;
  EXPECT_NE(0u, ReadAttributes(names[151].c_str(), nullptr) & kAttrReadOnly);
  EXPECT_EQ(0u, ReadAttributes(names[152].c_str(), nullptr) & kAttrReadOnly);
  WriteAttributes(names[151].c_str(), nullptr, 0);
  EXPECT_EQ(0, CurrentExitCode());
  EXPECT_TRUE(frontEnd.log.empty());
}

// Removing a name the writer is still to create waits for it: the file is gone afterwards, not
// made after the removal.
TEST_F(OutputFilePosixTest, ANameRemovedWhileStillToBeCreatedStaysRemoved) {
  RecordingFrontEnd frontEnd;
  std::string folder = scratch.File("removing");
  ASSERT_TRUE(SysCreateFolder(folder.c_str(), nullptr));
  for (int i = 0; i < 20; ++i) {
    std::string name = folder + "\\" + std::to_string(i);
    OutputFile file;
    ASSERT_TRUE(CreateBehind(file, name));
    file.Write("data", 4);
    ASSERT_TRUE(file.Close());
    EXPECT_TRUE(SysDeleteFile(name.c_str(), nullptr)) << i;
  }
  OutputFile::FinishWritingBehind();
  for (int i = 0; i < 20; ++i)
    EXPECT_FALSE(PathExists((folder + "\\" + std::to_string(i)).c_str(), nullptr)) << i;
  EXPECT_EQ(0, CurrentExitCode());
}

// More names in one folder than are remembered as made there: every one of them, early or
// late, is still found taken.
TEST_F(OutputFilePosixTest, ManyNamesInTheFolderMadeLastStayTaken) {
  RecordingFrontEnd frontEnd;
  std::string folder = scratch.File("many");
  ASSERT_TRUE(SysCreateFolder(folder.c_str(), nullptr));
  const int count = 2500;
  for (int i = 0; i < count; ++i) {
    std::string name = folder + "\\" + std::to_string(i);
    OutputFile file;
    ASSERT_TRUE(CreateBehind(file, name)) << i;
    ASSERT_TRUE(file.Close());
  }
  for (int i : {0, 1, 1500, 2047, 2048, 2049, count - 1}) {
    std::string name = folder + "\\" + std::to_string(i);
    OutputFile again;
    EXPECT_FALSE(CreateBehind(again, name)) << i;
  }
  OutputFile::FinishWritingBehind();
  EXPECT_EQ(0, CurrentExitCode());
  EXPECT_TRUE(frontEnd.log.empty());
}

// A folder removed behind the program's back after it made it: the writer cannot create the
// output there, and that is reported as a failure to create it, with nothing written anywhere.
TEST_F(OutputFilePosixTest, AnOutputTheWriterCannotCreateIsReported) {
  RecordingFrontEnd frontEnd;
  std::string folder = scratch.File("gone");
  ASSERT_TRUE(SysCreateFolder(folder.c_str(), nullptr));
  std::string systemFolder = folder;
  std::replace(systemFolder.begin(), systemFolder.end(), '\\', '/');
  ASSERT_EQ(0, rmdir(systemFolder.c_str()));
  std::string name = folder + "\\lost.bin";
  std::string data = Bytes(5000, 3);
  OutputFile file;
  ASSERT_TRUE(CreateBehind(file, name));
  file.Write(data.data(), static_cast<uint32_t>(data.size()));
  ASSERT_TRUE(file.SetUnixMode(0600));
  ASSERT_TRUE(file.Close());
  OutputFile::FinishWritingBehind();
  EXPECT_TRUE(frontEnd.Logged("Cannot create " + name));
  EXPECT_EQ(kExitCreate, CurrentExitCode());
  EXPECT_FALSE(PathExists(folder.c_str(), nullptr));
}

// An output used in place again (a seek, a truncation, its removal) first waits for what was
// handed over.
TEST_F(OutputFilePosixTest, AnOutputUsedInPlaceAgainWaitsForItsWrites) {
  RecordingFrontEnd frontEnd;
  std::string name = scratch.File("again.bin");
  std::string data = Bytes(3u << 20, 5);
  OutputFile file;
  ASSERT_TRUE(file.CreateOutput(name.c_str(), nullptr));
  ASSERT_TRUE(file.WriteBehind());
  file.Write(data.data(), static_cast<uint32_t>(data.size()));
  EXPECT_EQ(static_cast<int64_t>(data.size()), file.Tell());
  ASSERT_TRUE(file.Seek(1000, SeekOrigin::Begin));
  ASSERT_TRUE(file.Truncate());
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(data.substr(0, 1000), FileContent(name));
}

// The disk fills while the writer writes: the question comes at the next hand-over, and a retry
// after space was freed completes the file.
TEST_F(OutputFilePosixTest, AFailedWriteBehindIsAskedAboutAndRetried) {
  RecordingFrontEnd frontEnd;
  std::string name = scratch.File("retried-behind.bin");
  std::string first(8192, 'a');
  {
    FileSizeLimit limit(4096 + 100);
    OutputFile file;
    ASSERT_TRUE(file.CreateOutput(name.c_str(), nullptr));
    ASSERT_TRUE(file.WriteBehind());
    file.Write(first.data(), static_cast<uint32_t>(first.size()));
    frontEnd.retryAnswers = 1;
    frontEnd.onRetryQuestion = [&limit] { limit.Lift(); };  // space was freed
    ASSERT_TRUE(file.Close());
    OutputFile::FinishWritingBehind();
    EXPECT_EQ(1, frontEnd.retryQuestions);
  }
  EXPECT_EQ(first, FileContent(name));
  EXPECT_EQ(0, CurrentExitCode());
}

// A write retried while the writing behind finishes: what was handed over after it is written
// too before the finish returns.
TEST_F(OutputFilePosixTest, FinishingAfterARetriedWriteWaitsForTheRest) {
  RecordingFrontEnd frontEnd;
  std::string failing = scratch.File("retried-first.bin"), after = scratch.File("after.bin");
  std::string first(8192, 'a');
  std::string piece(60 * 1024, 'z');  // fifteen of them stay below what wakes the writer
  {
    FileSizeLimit limit(4096 + 100);
    OutputFile file, next;
    ASSERT_TRUE(file.CreateOutput(failing.c_str(), nullptr));
    ASSERT_TRUE(file.WriteBehind());
    file.Write(first.data(), static_cast<uint32_t>(first.size()));
    ASSERT_TRUE(file.Close());
    ASSERT_TRUE(next.CreateOutput(after.c_str(), nullptr));
    ASSERT_TRUE(next.WriteBehind());
    for (int i = 0; i < 15; i++) next.Write(piece.data(), static_cast<uint32_t>(piece.size()));
    ASSERT_TRUE(next.Close());
    frontEnd.retryAnswers = 1;
    frontEnd.onRetryQuestion = [&limit] { limit.Lift(); };
    OutputFile::FinishWritingBehind();
    EXPECT_EQ(1, frontEnd.retryQuestions);
    EXPECT_EQ(15 * piece.size(), FileContent(after).size());
  }
  EXPECT_EQ(first, FileContent(failing));
  EXPECT_EQ(0, CurrentExitCode());
}

TEST_F(OutputFilePosixDeathTest, DiskFullBehindWithCancelEndsWith5WithoutTheUnfinishedFile) {
  std::string done = scratch.File("done.bin"), full = scratch.File("full-behind.bin");
  EXPECT_EXIT(
      {
        RecordingFrontEnd frontEnd;
        frontEnd.probe = full;
        std::string small(100, 's');
        std::string data(8192, 'c');
        OutputFile first;
        OutputFile second;
        first.CreateOutput(done.c_str(), nullptr);
        first.WriteBehind();
        first.Write(small.data(), static_cast<uint32_t>(small.size()));
        first.Close();
        OutputFile::FinishWritingBehind();
        FileSizeLimit limit(4096 + 100);
        second.CreateOutput(full.c_str(), nullptr);
        second.WriteBehind();
        second.Write(data.data(), static_cast<uint32_t>(data.size()));
        second.Close();  // handed over whole: the writer owns it
        OutputFile::FinishWritingBehind();
      },
      ::testing::ExitedWithCode(5),
      "recorded=5 probe=gone last=Write error in the file .*full-behind.bin. Probably the disk "
      "is full; questions=1");
  EXPECT_FALSE(PathExists(full.c_str(), nullptr));
  EXPECT_EQ(std::string(100, 's'), FileContent(done));
}

// A child made by fork() while the writer has its parent's work queued has its own writer: it
// neither waits for a thread it does not have nor for the parent's work, and finds no lock or
// allocator held by that thread.
TEST_F(OutputFilePosixDeathTest, AForkedChildWritesBehindOnItsOwn) {
  RecordingFrontEnd frontEnd;
  std::string parent = scratch.File("parent.bin"), child = scratch.File("child.bin");
  OutputFile file;
  ASSERT_TRUE(file.CreateOutput(parent.c_str(), nullptr));
  ASSERT_TRUE(file.WriteBehind());
  const std::string piece(64 * 1024, 'p');
  for (int i = 0; i < 64; i++) file.Write(piece.data(), static_cast<uint32_t>(piece.size()));
  EXPECT_EXIT(
      {
        alarm(20);  // a child that waits for its parent's writer ends by the signal instead
        OutputFile::FinishWritingBehind();
        OutputFile output;
        output.CreateOutput(child.c_str(), nullptr);
        output.WriteBehind();
        output.Write("child", 5);
        output.Close();
        OutputFile::FinishWritingBehind();
        // _exit: what the child left of its parent's writer is not the child's to free.
        _exit(FileContent(child) == "child" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  ASSERT_TRUE(file.Close());
  OutputFile::FinishWritingBehind();
  std::string expected;
  for (int i = 0; i < 64; i++) expected += piece;
  EXPECT_EQ(expected, FileContent(parent));
}

TEST_F(OutputFilePosixTest, CharacterDevicesAreDevices) {
  OutputFile file;
  ASSERT_TRUE(file.OpenExisting("\\dev\\null", nullptr, true));
  EXPECT_TRUE(file.IsDevice());
  EXPECT_FALSE(file.CreatedHere());
  file.Write("x", 1);
  EXPECT_EQ(0, file.Read(nullptr, 0));
}

}  // namespace
