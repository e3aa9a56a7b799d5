// The file part of the platform interface: every backend must give the Win32 results (error
// codes, positions, attributes, search results) the core relies on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "support/host.h"
#include "support/scratch_folder.h"

namespace {

// Fixture for the backend file calls: each test works inside its own scratch folder, and the
// helpers open or make files there through SysOpenFile.
class FilesBackendTest : public ::testing::Test {
 protected:
  // Points the request at the buffer of name, which outlives the SysOpenFile call because name is
  // the caller's string. The request fields that are not set here keep their default values.
  FileHandle Open(const std::string& name, FileAccess access, FileDisposition disposition) {
    FileOpenRequest request;
    request.name = name.c_str();
    request.access = access;
    request.disposition = disposition;
    return SysOpenFile(request);
  }
  // Read-write access with CreateAlways makes the file, or empties one that already exists;
  // CreatingTruncatesAndReadOnlyFilesRefuseWriting depends on that emptying.
  FileHandle Create(const std::string& name) {
    return Open(name, FileAccess::ReadWrite, FileDisposition::CreateAlways);
  }
  // ASSERT_* inside a void helper returns only from the helper, so a failed make does not by
  // itself stop the calling test.
  void MakeFile(const std::string& name, const char* content) {
    FileHandle handle = Create(name);
    ASSERT_NE(kInvalidFileHandle, handle) << name;
    uint32_t written = 0;
    // Writes strlen bytes, without the terminating zero, so "x" gives a one-byte file.
    ASSERT_TRUE(SysWrite(handle, content, static_cast<uint32_t>(strlen(content)), &written));
    ASSERT_TRUE(SysClose(handle));
  }

  ScratchFolder scratch;
};

// Table-driven: each case makes one call that must fail and names the Win32 error code it must
// leave behind.
TEST_F(FilesBackendTest, FailuresGiveTheWin32ErrorCodes) {
  // The cases rely on these entries: "folder" for the folder-as-file and existing-folder cases,
  // and the two files for the move case.
  ASSERT_TRUE(SysCreateFolder(scratch.File("folder").c_str(), nullptr));
  MakeFile(scratch.File("file.txt"), "x");
  MakeFile(scratch.File("other.txt"), "y");

  const struct {
    const char* what;
    // Lambdas without captures convert to plain function pointers, which lets them sit in this
    // table. A call returns true on success, and base is the scratch path ending in a separator,
    // so names are built as base + "absent.txt".
    bool (*call)(const std::string& base);
    uint32_t error;
  } cases[] = {
      {"open a missing file",
       [](const std::string& base) {
         FileOpenRequest request;
         std::string name = base + "absent.txt";
         request.name = name.c_str();
         // With neither file nor folder present, the error is file not found.
         return SysOpenFile(request) != kInvalidFileHandle;
       },
       kErrorFileNotFound},
      {"open in a missing folder",
       [](const std::string& base) {
         FileOpenRequest request;
         // The folder part "absent" is missing, so Win32 reports path not found instead of file
         // not found; the core tells the two apart.
         std::string name = base + "absent\\x.txt";
         request.name = name.c_str();
         return SysOpenFile(request) != kInvalidFileHandle;
       },
       kErrorPathNotFound},
      {"open a folder as a file",
       [](const std::string& base) {
         FileOpenRequest request;
         std::string name = base + "folder";
         request.name = name.c_str();
         return SysOpenFile(request) != kInvalidFileHandle;
       },
       kErrorAccessDenied},
      {"create an existing folder",
       [](const std::string& base) { return SysCreateFolder((base + "folder").c_str(), nullptr); },
       kErrorAlreadyExists},
      {"create a folder in a missing one",
       [](const std::string& base) {
         return SysCreateFolder((base + "absent\\sub").c_str(), nullptr);
       },
       kErrorPathNotFound},
      {"delete a missing file",
       [](const std::string& base) { return SysDeleteFile((base + "absent.txt").c_str(), nullptr); },
       kErrorFileNotFound},
      {"move onto an existing file",
       [](const std::string& base) {
         // A move never overwrites: other.txt already exists, so the call fails instead of
         // replacing it.
         return SysMoveFile((base + "file.txt").c_str(), (base + "other.txt").c_str());
       },
       kErrorAlreadyExists},
      {"attributes of a missing file",
       [](const std::string& base) {
         // kInvalidAttributes is the failure value; any other value counts as success here.
         return SysGetAttributes((base + "absent.txt").c_str(), nullptr) != kInvalidAttributes;
       },
       kErrorFileNotFound},
  };
  for (const auto& c : cases) {
    // Clearing the code first means the value read afterwards must come from this case's call and
    // not from an earlier one.
    SysSetLastError(0);
    EXPECT_FALSE(c.call(scratch.Path())) << c.what;
    EXPECT_EQ(c.error, SysLastError()) << c.what;
  }
}

TEST_F(FilesBackendTest, ReadsWritesAndSeeksWith64BitPositions) {
  std::string name = scratch.File("data.bin");
  FileHandle handle = Create(name);
  ASSERT_NE(kInvalidFileHandle, handle);
  EXPECT_EQ(FileType::Disk, SysFileType(handle));
  uint32_t written = 0;
  // Ten bytes are written, so the file length and the position are both 10.
  ASSERT_TRUE(SysWrite(handle, "0123456789", 10, &written));
  EXPECT_EQ(10u, written);

  // SysSeek returns the new absolute position.
  EXPECT_EQ(4, SysSeek(handle, 4, SeekOrigin::Begin));
  char buffer[16] = {};
  // Reads bytes 4 to 6, "456", and leaves the position at 7.
  EXPECT_EQ(3, SysRead(handle, buffer, 3));
  EXPECT_STREQ("456", buffer);
  // 7 + 2 = 9.
  EXPECT_EQ(9, SysSeek(handle, 2, SeekOrigin::Current));
  // The end is at 10, and 10 - 2 = 8.
  EXPECT_EQ(8, SysSeek(handle, -2, SeekOrigin::End));
  // Only bytes 8 and 9 remain, so the read gives 2 although the buffer holds 16.
  EXPECT_EQ(2, SysRead(handle, buffer, sizeof(buffer)));
  // At the end a read returns 0, not -1: end of file is not an error.
  EXPECT_EQ(0, SysRead(handle, buffer, sizeof(buffer))) << "end of file";

  // Positions beyond 4 GiB need the high word; a sparse length costs no space.
  const int64_t beyond4GiB = (int64_t{5} << 30) + 7;
  EXPECT_EQ(beyond4GiB, SysSeek(handle, beyond4GiB, SeekOrigin::Begin));
  // Truncating at a position beyond the end grows the file to that length, as the seek to the end
  // then shows.
  ASSERT_TRUE(SysTruncateHere(handle));
  EXPECT_EQ(beyond4GiB, SysSeek(handle, 0, SeekOrigin::End));
  // Shrinks the file back to its first three bytes, "012".
  ASSERT_EQ(3, SysSeek(handle, 3, SeekOrigin::Begin));
  ASSERT_TRUE(SysTruncateHere(handle));
  EXPECT_EQ(3, SysSeek(handle, 0, SeekOrigin::End));

  // A negative absolute position is refused with -1 and a non-zero last error.
  EXPECT_EQ(-1, SysSeek(handle, -1, SeekOrigin::Begin));
  EXPECT_NE(kErrorSuccess, SysLastError());
  EXPECT_TRUE(SysClose(handle));

  // On an invalid handle, read and seek give -1 and write gives false.
  EXPECT_EQ(-1, SysRead(kInvalidFileHandle, buffer, 1));
  EXPECT_FALSE(SysWrite(kInvalidFileHandle, buffer, 1, &written));
  EXPECT_EQ(-1, SysSeek(kInvalidFileHandle, 0, SeekOrigin::Current));
}

TEST_F(FilesBackendTest, CreatingTruncatesAndReadOnlyFilesRefuseWriting) {
  std::string name = scratch.File("twice.txt");
  MakeFile(name, "long content");
  // The second make uses CreateAlways, so "long content" is dropped and only the two bytes "ab"
  // remain.
  MakeFile(name, "ab");
  FileHandle handle = Open(name, FileAccess::Read, FileDisposition::OpenExisting);
  ASSERT_NE(kInvalidFileHandle, handle);
  EXPECT_EQ(2, SysSeek(handle, 0, SeekOrigin::End));
  uint32_t written = 0;
  EXPECT_FALSE(SysWrite(handle, "x", 1, &written)) << "opened for reading only";
  EXPECT_TRUE(SysClose(handle));

  // Sets the read-only attribute by narrow name only; the wide name is null.
  ASSERT_TRUE(SysSetAttributes(name.c_str(), nullptr, kAttrReadOnly));
  // Wine run by the administrator lets anything be written; Windows refuses.
  if (!HostIsWine()) {
    // Creating over a read-only file is refused with access denied, and so is opening it
    // read-write.
    EXPECT_EQ(kInvalidFileHandle, Create(name));
    EXPECT_EQ(kErrorAccessDenied, SysLastError());
    EXPECT_EQ(kInvalidFileHandle,
              Open(name, FileAccess::ReadWrite, FileDisposition::OpenExisting));
  }
  handle = Open(name, FileAccess::Read, FileDisposition::OpenExisting);
  EXPECT_NE(kInvalidFileHandle, handle) << "reading stays allowed";
  SysClose(handle);
  // Clearing the attribute with 0 lets CreateAlways replace the file again.
  ASSERT_TRUE(SysSetAttributes(name.c_str(), nullptr, 0));
  handle = Create(name);
  EXPECT_NE(kInvalidFileHandle, handle);
  SysClose(handle);
}

TEST_F(FilesBackendTest, FileTimesSurviveTheRoundTrip) {
  std::string name = scratch.File("timed.txt");
  FileHandle handle = Create(name);
  ASSERT_NE(kInvalidFileHandle, handle);
  // 2009-02-13 23:31:30.1234567 UTC and a day earlier.
  const uint64_t modification = 128790678901234567ULL;
  // 864000000000 is 86400 seconds times 10^7, so these times count 100-nanosecond ticks, as Win32
  // file times do.
  const uint64_t access = modification - 864000000000ULL;
  // The null creation time is left unchanged; only access and modification are set.
  ASSERT_TRUE(SysSetFileTimes(handle, nullptr, &access, &modification));
  ASSERT_TRUE(SysClose(handle));

  SysFindData found;
  // Searching for the exact name returns its entry, whose times must match to the last tick.
  FindHandle find = SysFindFirst(name.c_str(), nullptr, &found);
  ASSERT_NE(kInvalidFindHandle, find);
  EXPECT_EQ(modification, found.modificationTime);
  EXPECT_EQ(access, found.accessTime);
  SysFindClose(find);

  uint64_t now = SysCurrentFileTime();
  // The fixed modification time lies in the past, so the current time must be larger.
  EXPECT_GT(now, modification);
  uint64_t local = 0, back = 0;
  // Converting to local time and back must give the starting value exactly.
  ASSERT_TRUE(SysUtcToLocalFileTime(modification, &local));
  ASSERT_TRUE(SysLocalToUtcFileTime(local, &back));
  EXPECT_EQ(modification, back);
}

TEST_F(FilesBackendTest, FindReportsMissingFolderNoMatchAndEnd) {
  MakeFile(scratch.File("only.txt"), "1234");
  SysFindData found;
  SysSetLastError(0);
  // A pattern whose folder is missing gives path not found, while an existing folder with no match
  // gives file not found.
  EXPECT_EQ(kInvalidFindHandle, SysFindFirst(scratch.File("absent\\*").c_str(), nullptr, &found));
  EXPECT_EQ(kErrorPathNotFound, SysLastError());
  EXPECT_EQ(kInvalidFindHandle, SysFindFirst(scratch.File("*.none").c_str(), nullptr, &found));
  EXPECT_EQ(kErrorFileNotFound, SysLastError());

  // "*" lists the dot entries as well; the portable search skips them.
  FindHandle find = SysFindFirst(scratch.File("*").c_str(), nullptr, &found);
  ASSERT_NE(kInvalidFindHandle, find);
  int files = 0;
  // do-while, because SysFindFirst has already filled found with the first entry.
  do {
    if (strcmp(found.name, "only.txt") == 0) {
      ++files;
      EXPECT_EQ(4u, found.size);
      EXPECT_EQ(0u, found.attributes & kAttrFolder);
    } else {
      // Any entry other than only.txt must be a dot entry and carry the folder attribute.
      EXPECT_TRUE(strcmp(found.name, ".") == 0 || strcmp(found.name, "..") == 0) << found.name;
      EXPECT_NE(0u, found.attributes & kAttrFolder);
    }
  } while (SysFindNext(find, &found));
  // A normal end of the listing leaves kErrorNoMoreFiles, which tells it apart from a failed
  // search.
  EXPECT_EQ(kErrorNoMoreFiles, SysLastError());
  EXPECT_EQ(1, files);
  SysFindClose(find);
}

TEST_F(FilesBackendTest, MovesAndRemovesFolders) {
  MakeFile(scratch.File("from.txt"), "x");
  ASSERT_TRUE(SysMoveFile(scratch.File("from.txt").c_str(), scratch.File("to.txt").c_str()));
  // After the move the old name has no attributes and the new name has some.
  EXPECT_EQ(kInvalidAttributes, SysGetAttributes(scratch.File("from.txt").c_str(), nullptr));
  EXPECT_NE(kInvalidAttributes, SysGetAttributes(scratch.File("to.txt").c_str(), nullptr));

  ASSERT_TRUE(SysCreateFolder(scratch.File("full").c_str(), nullptr));
  MakeFile(scratch.File("full\\inside.txt"), "x");
  // A folder that still holds a file cannot be removed, nor deleted as if it were a file. It can
  // be removed only after its content is deleted.
  EXPECT_FALSE(SysRemoveFolder(scratch.File("full").c_str()));
  EXPECT_FALSE(SysDeleteFile(scratch.File("full").c_str(), nullptr)) << "not a file";
  ASSERT_TRUE(SysDeleteFile(scratch.File("full\\inside.txt").c_str(), nullptr));
  EXPECT_TRUE(SysRemoveFolder(scratch.File("full").c_str()));
}

TEST_F(FilesBackendTest, FolderNamesComeBackUsable) {
  char temp[kNameBufferSize];
  ASSERT_TRUE(SysGetTempFolder(temp, sizeof(temp)));
  size_t length = strlen(temp);
  ASSERT_GT(length, 0u);
  // The temp folder comes back ending in a backslash, so names can be appended to it directly.
  EXPECT_EQ('\\', temp[length - 1]);
  EXPECT_TRUE(IsFolderAttribute(SysGetAttributes(temp, nullptr)));

  char saved[kNameBufferSize], current[kNameBufferSize];
  ASSERT_TRUE(SysGetCurrentFolder(saved, sizeof(saved)));
  ASSERT_TRUE(SysSetCurrentFolder(scratch.Path().c_str()));
  ASSERT_TRUE(SysGetCurrentFolder(current, sizeof(current)));
  // The current folder comes back without a trailing backslash, while scratch.Path() has one.
  EXPECT_EQ(scratch.Path(), std::string(current) + "\\");
  // A relative name resolves against the current folder, which is now the scratch folder.
  MakeFile("relative.txt", "x");
  char full[kNameBufferSize];
  EXPECT_NE(0u, SysFullPathName("relative.txt", full, sizeof(full)));
  EXPECT_EQ(scratch.File("relative.txt"), full);
  // A buffer of 4 is too small for the full name, and the call then returns 0.
  EXPECT_EQ(0u, SysFullPathName("relative.txt", full, 4)) << "too small a buffer";
  // Restores the folder saved before, so later tests see the original current folder.
  ASSERT_TRUE(SysSetCurrentFolder(saved));
}

}  // namespace
