// Packing a real folder tree and reading it back with the archive reader: names (ASCII and
// not), sizes, CRCs, times, attributes and folders must come back as the platform reports them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/name_forms.h"
#include "crypt/crc32.h"
#include "support/text_crc.h"
#include "core/error_state.h"
#include "platform/output_file.h"
#include "pack/tree_packer.h"
#include "platform/charset.h"
#include "platform/platform.h"
#include "platform/strings.h"
#include "support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// ReadBack collects one of these per entry, holding the header fields the tests compare against
// the platform's own view of each name.
struct ReadEntry {
  bool folder;
  uint64_t size;
  uint32_t crc;
  uint32_t attributes;
  uint8_t host;
  BrokenDownTime time;
  bool unicodeName;
};

// Every file entry of an archive by its UTF-8 name with '/' separators.
std::map<std::string, ReadEntry> ReadBack(const std::string& archive) {
  // An archive that cannot be opened or located yields an empty map, and the tests' count checks
  // then fail.
  std::map<std::string, ReadEntry> entries;
  ArchiveReader reader;
  if (!reader.OpenArchive(archive.c_str(), nullptr) || !reader.LocateArchive(false)) return entries;
  while (reader.ReadBlockHeader() > 0) {
    if (reader.CurrentBlockType == kBlockFile) {
      WideChar wide[kNameBufferSize];
      // The wide name is used when present; otherwise the ANSI name is converted, so both forms
      // end up as the same UTF-8 key.
      if (reader.File.WideName[0] != 0)
        WideCopy(wide, reader.File.WideName);
      else
        AnsiToWide(reader.File.Name, wide, kNameBufferSize);
      // Each UTF-16 unit encodes to at most three UTF-8 bytes (a surrogate pair gives four bytes
      // for two units), so three bytes per unit are enough.
      char utf8[kNameBufferSize * 3];
      EncodeUtf8(wide, utf8, sizeof(utf8));
      std::string name = utf8;
      for (char& c : name)
        if (c == '\\') c = '/';
      // A name that occurs twice keeps only its last entry, so the map counts distinct names.
      entries[name] = {reader.IsDirectoryEntry(), reader.File.UnpackedSize, reader.File.DataCrc,
                       reader.File.Attributes, reader.File.HostSystem,
                       reader.File.Times[kTimeModification],
                       (reader.File.BlockFlags & kFileUnicodeName) != 0};
    }
    reader.SkipBlock();
  }
  return entries;
}

// Names the tree packer left out as links, in order.
std::vector<std::string> skippedLinks;
// The notice is a plain function with no context pointer, so the names go into a file-level vector
// that Pack clears before each run.
void RecordSkippedLink(const char* name) { skippedLinks.push_back(name); }

class TreePackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.Native();
    char current[kNameBufferSize];
    ASSERT_TRUE(SysGetCurrentFolder(current, sizeof(current)));
    saved_ = current;
    ASSERT_TRUE(SysSetCurrentFolder(root_.string().c_str()));
    TheErrorState().Reset();
  }
  // Gives back the owner write permission that the first test removes from ro.txt. The error_code
  // overload keeps this from throwing when that file does not exist.
  void TearDown() override {
    SysSetCurrentFolder(saved_.c_str());
    std::error_code ignored;
    fs::permissions(root_ / "tree" / "ro.txt", fs::perms::owner_write, fs::perm_options::add,
                    ignored);
  }
  // Parent folders are created first, so nested names can be written directly.
  void Write(const fs::path& name, const std::string& content) {
    fs::create_directories((root_ / name).parent_path());
    std::ofstream(root_ / name, std::ios::binary) << content;
  }
  // Packs paths into out.kub in the test's folder.
  bool Pack(std::initializer_list<const char*> paths) {
    OutputFile output;
    if (!output.CreateOutput("out.kub", nullptr)) return false;
    ArchiveWriter writer(output);
    writer.WriteMarker();
    writer.WriteMainHeader(MainSpec());
    TreePacker packer(writer);
    packer.SetExcludedFile("out.kub");
    skippedLinks.clear();
    packer.SetSkippedLinkNotice(RecordSkippedLink);
    for (const char* path : paths)
      if (!packer.AddPath(path).Ok()) return false;
    writer.WriteEndBlock();
    return output.Close();
  }
  // What the platform layer reports for a name relative to the test's folder.
  FoundFile Found(const std::string& utf8Name) {
    std::string name = utf8Name;
    for (char& c : name)
      if (c == '/') c = '\\';
    WideChar wide[kNameBufferSize];
    DecodeUtf8(name.c_str(), wide, kNameBufferSize);
    char narrow[kNameBufferSize * 4];
    if (!WideToAnsi(wide, narrow, sizeof(narrow))) narrow[0] = 0;
    FoundFile found{};
    EXPECT_TRUE(FindSingle(narrow, wide, found)) << utf8Name;
    return found;
  }

  ScratchFolder scratch_;
  fs::path root_;
  std::string saved_;
};

}  // namespace

TEST_F(TreePackerTest, TreeRoundTripsThroughTheReader) {
  // The file is 70000 bytes, so it is read in more than one piece.
  const std::string big(70000, 'b');  // more than one read piece
  const std::string unicodeName = "tree/sub/\xC3\xA9t\xC3\xA9 \xE2\x98\x83.txt";
  Write("tree/a.txt", "hello");
  Write("tree/sub/b.bin", big);
  std::ofstream(root_ / fs::u8path(unicodeName), std::ios::binary) << "snow";
  Write("tree/ro.txt", "read only");
  fs::create_directories(root_ / "tree" / "empty");
  // An odd second and a fraction, which DOS times cannot hold.
  fs::last_write_time(root_ / "tree" / "a.txt",
                      fs::last_write_time(root_ / "tree" / "a.txt") - std::chrono::milliseconds(1234567));
  // Removes the owner write permission so that the read-only check below has something to find.
  fs::permissions(root_ / "tree" / "ro.txt", fs::perms::owner_write, fs::perm_options::remove);

  ASSERT_TRUE(Pack({"tree"}));
  std::map<std::string, ReadEntry> entries = ReadBack("out.kub");
  struct Expected {
    std::string name;
    bool folder;
    std::string content;
  } const expected[] = {
      {"tree", true, ""},          {"tree/a.txt", false, "hello"}, {"tree/sub", true, ""},
      {"tree/sub/b.bin", false, big}, {unicodeName, false, "snow"}, {"tree/ro.txt", false, "read only"},
      {"tree/empty", true, ""},
  };
  // There are seven entries: four files and three folders, with the "tree" root among them.
  EXPECT_EQ(entries.size(), std::size(expected));
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    auto it = entries.find(e.name);
    ASSERT_NE(it, entries.end());
    const ReadEntry& read = it->second;
    FoundFile found = Found(e.name);
    EXPECT_EQ(read.folder, e.folder);
    EXPECT_EQ(read.size, e.content.size());
    // Folders are stored with CRC 0.
    EXPECT_EQ(read.crc, e.folder ? 0u : TextCrc(e.content));
    // Where the system keeps Unix modes they are stored instead of the attributes.
    uint32_t mode;
    if (SysGetUnixMode(found.name, nullptr, &mode)) {
      EXPECT_EQ(read.host, kHostUnix);
      EXPECT_EQ(read.attributes, mode);
    } else {
      EXPECT_EQ(read.host, kHostWin32);
      EXPECT_EQ(read.attributes, found.attributes);
    }
    EXPECT_TRUE(TimesEqual(read.time, found.modificationTime))
        << read.time.second << "." << read.time.fraction << " vs " << found.modificationTime.second
        << "." << found.modificationTime.fraction;
    // Only the non-ASCII name carries the Unicode-name flag.
    EXPECT_EQ(read.unicodeName, e.name == unicodeName);
  }
  const ReadEntry& readOnly = entries["tree/ro.txt"];
  // On Unix hosts, read-only means no write bits in the mode; on Win32 hosts, it means the
  // read-only attribute.
  if (readOnly.host == kHostUnix)
    EXPECT_EQ(readOnly.attributes & 0222, 0u);
  else
    EXPECT_NE(readOnly.attributes & kAttrReadOnly, 0u);
  EXPECT_EQ(CurrentExitCode(), 0);
}

TEST_F(TreePackerTest, NamesAreStoredRelativeToWhatWasNamed) {
  Write("tree/a.txt", "a");
  Write("tree/sub/b.txt", "b");
  // Files reached through more than one of these paths are added twice, but ReadBack keeps one
  // entry per name, so the count below is of distinct names.
  ASSERT_TRUE(Pack({"tree/sub/", "./tree/sub/../a.txt", "."}));
  std::map<std::string, ReadEntry> entries = ReadBack("out.kub");
  // "." adds the folder's contents without a name of its own, and not the archive itself.
  for (const char* name : {"tree/sub", "tree/sub/b.txt", "a.txt", "tree", "tree/a.txt"})
    EXPECT_EQ(entries.count(name), 1u) << name;
  EXPECT_EQ(entries.count("out.kub"), 0u);
  EXPECT_EQ(entries.size(), 5u);
}

TEST_F(TreePackerTest, LinksInsideFoldersAreNotFollowed) {
  Write("outside/secret.txt", "secret");
  Write("tree/inside.txt", "inside");
  std::error_code error;
  fs::create_directory_symlink(root_ / "outside", root_ / "tree" / "folder-link", error);
  if (!error) fs::create_symlink(root_ / "outside" / "secret.txt", root_ / "tree" / "file-link", error);
  // The test is skipped where links cannot be made, such as without the right to create them.
  if (error) GTEST_SKIP() << "links cannot be made here: " << error.message();
  ASSERT_TRUE(Pack({"tree"}));
  std::map<std::string, ReadEntry> entries = ReadBack("out.kub");
  EXPECT_EQ(entries.count("tree/inside.txt"), 1u);
  EXPECT_EQ(entries.count("tree/folder-link"), 0u);
  EXPECT_EQ(entries.count("tree/folder-link/secret.txt"), 0u);
  EXPECT_EQ(entries.count("tree/file-link"), 0u);
  EXPECT_EQ(entries.size(), 2u);
  // Each link left out is told to the caller by its name.
  ASSERT_EQ(skippedLinks.size(), 2u);
  std::set<std::string> skipped;
  // Keeps what follows the last '\'. A name without one gives npos, and npos + 1 wraps to 0, so
  // the whole name is kept.
  for (const std::string& name : skippedLinks) skipped.insert(name.substr(name.rfind('\\') + 1));
  EXPECT_EQ(skipped, (std::set<std::string>{"file-link", "folder-link"}));
}

// In these cases, "." parts vanish, ".." removes the part before it or is dropped at the start,
// and a drive or leading separator is dropped. A path that leads nowhere inside, such as
// "dir\\..", becomes empty.
TEST(StoredNameTest, DropsEverythingThatLeadsOutside) {
  struct Case {
    std::u16string given, stored;
  } const cases[] = {
      {u"a\\b.txt", u"a\\b.txt"},     {u".\\a\\.\\b", u"a\\b"},     {u"..\\..\\x", u"x"},
      {u"a\\..\\b", u"b"},            {u"C:\\dir\\f.txt", u"dir\\f.txt"}, {u"\\abs\\f", u"abs\\f"},
      {u"dir\\..", u""},              {u".", u""},                  {u"\u00E9t\u00E9\\x", u"\u00E9t\u00E9\\x"},
  };
  for (const Case& c : cases) EXPECT_EQ(StoredNameOf(c.given), c.stored);
}

// Paths that cannot be added come back as errors naming them; the packer reports nothing.
TEST_F(TreePackerTest, PathsThatCannotBeAddedAreErrors) {
  // The name is as long as the name buffer itself, which leaves no room for a terminator.
  const std::string tooLong(kNameBufferSize, 'x');
  struct Case {
    std::string path;
    PackError error;
  } const cases[] = {
      {"no-such-file", PackError::CannotOpen},
      {tooLong, PackError::NameTooLong},
  };
  for (const Case& c : cases) {
    OutputFile output;
    ASSERT_TRUE(output.CreateOutput("out.kub", nullptr));
    ArchiveWriter writer(output);
    TreePacker packer(writer);
    const PackStatus status = packer.AddPath(c.path.c_str());
    // The message prints the path's length rather than the path, because one of the paths is
    // several hundred 'x's.
    EXPECT_EQ(status.error, c.error) << c.path.size();
    EXPECT_EQ(status.name, c.path);
    EXPECT_EQ(CurrentExitCode(), kExitSuccess);
    // The archive is deleted so that the next case can create out.kub again from the start.
    output.Delete();
  }
}
