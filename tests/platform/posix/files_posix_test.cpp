// The POSIX file backend's own conventions: '\' names, UTF-8 on disk, permission bits as
// attributes, device types and the wildcard rules.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "support/scratch_folder.h"

namespace {

class FilesPosixTest : public ::testing::Test {
 protected:
  // The scratch folder as the system sees it.
  std::string SystemName(const std::string& name) {
    std::string path = scratch.File(name);
    for (char& c : path)
      if (c == '\\') c = '/';
    return path;
  }
  mode_t Mode(const std::string& name) {
    struct stat info;
    return stat(SystemName(name).c_str(), &info) == 0 ? info.st_mode : 0;
  }
  void MakeFile(const std::string& name) {
    int fd = open(SystemName(name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0) << name;
    close(fd);
  }

  ScratchFolder scratch;
};

TEST_F(FilesPosixTest, WideNamesWinAndLandOnDiskAsUtf8) {
  std::string narrow = scratch.File("ignored.txt");
  std::u16string wide;
  for (char c : scratch.File("caf")) wide += static_cast<char16_t>(c);
  wide += u"\u00e9.txt";
  std::string before = narrow;
  FileOpenRequest request;
  request.name = narrow.c_str();
  request.wideName = wide.c_str();
  request.access = FileAccess::ReadWrite;
  request.disposition = FileDisposition::CreateAlways;
  FileHandle handle = SysOpenFile(request);
  ASSERT_NE(kInvalidFileHandle, handle);
  SysClose(handle);
  EXPECT_EQ(before, narrow) << "the caller's name stays as it was";
  EXPECT_EQ(0, access(SystemName("caf\xc3\xa9.txt").c_str(), F_OK));
  EXPECT_NE(0, access(SystemName("ignored.txt").c_str(), F_OK));
}

TEST_F(FilesPosixTest, FullPathsUseBackslashes) {
  char current[4096], full[kNameBufferSize];
  ASSERT_NE(nullptr, getcwd(current, sizeof(current)));
  std::string expected = current;
  for (char& c : expected)
    if (c == '/') c = '\\';
  ASSERT_NE(0u, SysFullPathName("a/b\\..\\c", full, sizeof(full)));
  EXPECT_EQ(expected + "\\a\\c", full);
  ASSERT_NE(0u, SysFullPathName("\\x\\..\\..\\y\\", full, sizeof(full)));
  EXPECT_STREQ("\\y\\", full) << "the root has no parent; a trailing separator stays";
  ASSERT_NE(0u, SysFullPathName("/", full, sizeof(full)));
  EXPECT_STREQ("\\", full);
}

TEST_F(FilesPosixTest, ReadOnlyIsTheAbsenceOfWriteBits) {
  MakeFile("file.txt");
  std::string name = scratch.File("file.txt");
  ASSERT_TRUE(SysSetAttributes(name.c_str(), nullptr, kAttrReadOnly | kAttrArchive));
  EXPECT_EQ(0u, Mode("file.txt") & 0222);
  EXPECT_EQ(kAttrReadOnly | kAttrArchive, SysGetAttributes(name.c_str(), nullptr));
  ASSERT_TRUE(SysSetAttributes(name.c_str(), nullptr, 0));
  EXPECT_NE(0u, Mode("file.txt") & S_IWUSR);
  EXPECT_EQ(kAttrArchive, SysGetAttributes(name.c_str(), nullptr));

  // A folder stays writable: on Windows its read-only bit does not stop writing into it.
  std::string folder = scratch.File("folder");
  ASSERT_TRUE(SysCreateFolder(folder.c_str(), nullptr));
  ASSERT_TRUE(SysSetAttributes(folder.c_str(), nullptr, kAttrReadOnly));
  EXPECT_NE(0u, Mode("folder") & S_IWUSR);
  EXPECT_EQ(kAttrFolder, SysGetAttributes(folder.c_str(), nullptr));
}

TEST_F(FilesPosixTest, DevicesAndPipes) {
  FileOpenRequest request;
  request.name = "\\dev\\full";
  request.access = FileAccess::ReadWrite;
  FileHandle handle = SysOpenFile(request);
  ASSERT_NE(kInvalidFileHandle, handle);
  EXPECT_EQ(FileType::Char, SysFileType(handle));
  uint32_t written = 1;
  EXPECT_FALSE(SysWrite(handle, "x", 1, &written));
  EXPECT_EQ(0u, written);
  EXPECT_EQ(kErrorDiskFull, SysLastError());
  SysClose(handle);

  int pipeEnds[2];
  ASSERT_EQ(0, pipe(pipeEnds));
  EXPECT_EQ(FileType::Pipe, SysFileType(pipeEnds[0]));
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST_F(FilesPosixTest, WildcardsMatchCharactersWithCase) {
  MakeFile("caf\xc3\xa9.txt");
  MakeFile("a.txt");
  const struct {
    const char* mask;
    const char* found;  // null: no match
  } cases[] = {
      {"caf?.txt", "caf\xc3\xa9.txt"},  // one character, two bytes
      {"caf??.txt", nullptr},
      {"*.TXT", nullptr},
      {"a*", "a.txt"},
      {"*a.t?t", "a.txt"},
  };
  for (const auto& c : cases) {
    SysFindData found;
    FindHandle handle = SysFindFirst(scratch.File(c.mask).c_str(), nullptr, &found);
    if (c.found == nullptr) {
      EXPECT_EQ(kInvalidFindHandle, handle) << c.mask;
      continue;
    }
    ASSERT_NE(kInvalidFindHandle, handle) << c.mask;
    EXPECT_STREQ(c.found, found.name) << c.mask;
    EXPECT_FALSE(SysFindNext(handle, &found)) << c.mask;
    SysFindClose(handle);
  }
}

}  // namespace
