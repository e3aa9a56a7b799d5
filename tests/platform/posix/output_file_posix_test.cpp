// The file object on POSIX systems: partial writes under a file size limit (as on a full
// disk) and character devices.
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <string>

#include "core/error_state.h"
#include "support/file_content.h"
#include "platform/output_file.h"
#include "support/recording_front_end.h"
#include "platform/file_system.h"
#include "support/scratch_folder.h"

namespace {

class OutputFilePosixTest : public ::testing::Test {
 protected:

  ScratchFolder scratch;
};

using OutputFilePosixDeathTest = OutputFilePosixTest;

// A file size limit makes write() stop part-way, as a full disk does.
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

TEST_F(OutputFilePosixTest, CharacterDevicesAreDevices) {
  OutputFile file;
  ASSERT_TRUE(file.OpenExisting("\\dev\\null", nullptr, true));
  EXPECT_TRUE(file.IsDevice());
  EXPECT_FALSE(file.CreatedHere());
  file.Write("x", 1);
  EXPECT_EQ(0, file.Read(nullptr, 0));
}

}  // namespace
