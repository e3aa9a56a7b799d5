// Symbolic links in the way of an output are replaced, never followed, and nothing reaches
// what they lead to; Unix modes are read and applied without the special bits.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/output_file.h"
#include "platform/platform.h"
#include "support/scratch_folder.h"

namespace {

class LinksModesPosixTest : public ::testing::Test {
 protected:
  std::string SystemName(const std::string& name) {
    std::string path = scratch.File(name);
    for (char& c : path)
      if (c == '\\') c = '/';
    return path;
  }
  void WriteText(const std::string& name, const std::string& text, mode_t mode = 0644) {
    // The temporary stream writes and closes before chmod, and chmod then sets the exact bits
    // whatever the file mode mask.
    std::ofstream(SystemName(name), std::ios::binary) << text;
    chmod(SystemName(name).c_str(), mode);
  }
  std::string ReadText(const std::string& name) {
    std::ifstream in(SystemName(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  mode_t LinkMode(const std::string& name) {
    struct stat info;
    // lstat reports a link as itself rather than its target, and 0 stands for a missing name.
    return lstat(SystemName(name).c_str(), &info) == 0 ? info.st_mode : 0;
  }
  // Creates the output name through the file object, writes text and closes it.
  bool Produce(const std::string& name, const std::string& text) {
    OutputFile output;
    // Failures then return false instead of ending the test process, and Produce returns Close's
    // result.
    output.SetFailuresEndProgram(false);
    if (!output.CreateOutput(scratch.File(name).c_str(), nullptr)) return false;
    output.Write(text.data(), static_cast<uint32_t>(text.size()));
    return output.Close();
  }

  ScratchFolder scratch;
};

TEST_F(LinksModesPosixTest, ALinkInTheWayIsReplacedAndItsTargetKept) {
  WriteText("outside.txt", "precious", 0644);
  WriteText("readonly-outside.txt", "keep", 0444);
  // There are three links: to a writable file, to nothing, and to a read-only file.
  ASSERT_EQ(symlink(SystemName("outside.txt").c_str(), SystemName("link.txt").c_str()), 0);
  ASSERT_EQ(symlink(SystemName("missing.txt").c_str(), SystemName("dangling.txt").c_str()), 0);
  ASSERT_EQ(symlink(SystemName("readonly-outside.txt").c_str(), SystemName("ro-link.txt").c_str()),
            0);

  for (const char* name : {"link.txt", "dangling.txt", "ro-link.txt"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Produce(name, "new data"));
    // S_ISREG on the lstat mode shows that the link was replaced by a regular file, not written
    // through.
    EXPECT_TRUE(S_ISREG(LinkMode(name)));
    EXPECT_EQ(ReadText(name), "new data");
  }
  EXPECT_EQ(ReadText("outside.txt"), "precious");
  EXPECT_EQ(ReadText("readonly-outside.txt"), "keep");
  // The dangling link's target must never be created.
  EXPECT_NE(access(SystemName("missing.txt").c_str(), F_OK), 0);
}

TEST_F(LinksModesPosixTest, AttributesAndModesNeverReachThroughALink) {
  WriteText("target.txt", "t", 0444);
  ASSERT_EQ(symlink(SystemName("target.txt").c_str(), SystemName("link.txt").c_str()), 0);
  // Setting attributes on the link succeeds, but setting a mode on it is refused, and in both
  // cases the target keeps 0444.
  EXPECT_TRUE(SysSetAttributes(scratch.File("link.txt").c_str(), nullptr, 0));
  EXPECT_FALSE(SysSetUnixMode(scratch.File("link.txt").c_str(), nullptr, 0777));
  EXPECT_EQ(LinkMode("target.txt") & 07777, 0444u);
}

TEST_F(LinksModesPosixTest, ModesAreReadWholeAndSetWithoutTheSpecialBits) {
  WriteText("tool", "#!/bin/sh\n", 0755);
  uint32_t mode = 0;
  ASSERT_TRUE(SysGetUnixMode(scratch.File("tool").c_str(), nullptr, &mode));
  // The mode is returned whole, file type bits (S_IFREG) included.
  EXPECT_EQ(mode, static_cast<uint32_t>(S_IFREG | 0755));

  // The setuid, setgid and sticky bits and the type bits are dropped: 06777 becomes 0777, and
  // 04640 becomes 0640.
  ASSERT_TRUE(SysSetUnixMode(scratch.File("tool").c_str(), nullptr, S_IFREG | 06777));
  EXPECT_EQ(LinkMode("tool") & 07777, 0777u);
  ASSERT_TRUE(SysSetUnixMode(scratch.File("tool").c_str(), nullptr, 04640));
  EXPECT_EQ(LinkMode("tool") & 07777, 0640u);

  ASSERT_EQ(mkdir(SystemName("folder").c_str(), 0755), 0);
  ASSERT_TRUE(SysGetUnixMode(scratch.File("folder").c_str(), nullptr, &mode));
  EXPECT_TRUE(S_ISDIR(mode));
  // A missing name makes SysGetUnixMode return false.
  EXPECT_FALSE(SysGetUnixMode(scratch.File("absent").c_str(), nullptr, &mode));
}

}  // namespace
