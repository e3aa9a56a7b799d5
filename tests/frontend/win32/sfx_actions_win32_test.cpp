// The Windows actions around the extraction, on scratch folders: Delete, the temporary
// folder, the saved destination in the registry, shortcuts, and starting Presetup.
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "frontend/sfx_actions.h"
#include "frontend/sfx_state.h"
#include "frontend/win32/sfx_actions_win32.h"
#include "support/file_content.h"
#include "support/host.h"
#include "support/scratch_folder.h"

namespace {

// Makes folder the current one for a test and goes back afterwards.
class InFolder {
 public:
  // Saves the current folder before leaving it so the destructor can return there. The code under
  // test works on names relative to the current folder, so callers ASSERT on entered before
  // calling it.
  explicit InFolder(const std::string& folder) {
    GetCurrentDirectoryA(sizeof(previous_), previous_);
    entered = SetCurrentDirectoryA(folder.c_str()) != FALSE;
  }
  // Runs when the test's inner scope closes, after the call under test has returned. This lets the
  // scratch folder be removed afterwards, since Windows will not remove a folder that a process
  // still has as its current one.
  ~InFolder() { SetCurrentDirectoryA(previous_); }
  bool entered = false;

 private:
  char previous_[MAX_PATH] = {};
};

// Returns the folder without a trailing separator, except at a drive root such as "C:\". That is
// why results are compared with WithoutTrailingSeparator(scratch.Path()).
std::string CurrentFolder() {
  char folder[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof(folder), folder);
  return folder;
}

bool Exists(const std::string& name) {
  return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Drops only one trailing backslash, so "X:\scratch\" becomes "X:\scratch" and appending "\\*"
// yields a single separator.
std::string WithoutTrailingSeparator(std::string folder) {
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();
  return folder;
}

// Everything below folder as relative names ("sub\x.txt"), folders too.
void Collect(const std::string& folder, const std::string& prefix, std::set<std::string>& out) {
  // Depth-first walk over the folder tree. When the folder is missing, FindFirstFileA fails and
  // nothing is added.
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = data.cFileName;
    // Skipping the self and parent entries is what keeps the recursion from looping forever.
    if (name == "." || name == "..") continue;
    // Folders go into the set as well as files, so removing an emptied folder shows up as a
    // difference.
    out.insert(prefix + name);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      Collect(folder + "\\" + name, prefix + name + "\\", out);
  } while (FindNextFileA(search, &data));
  // Closes the handle only after the whole do/while has run, so deeper levels each hold their own
  // search handle meanwhile.
  FindClose(search);
}

// A sorted set makes the comparison independent of the order in which the file system enumerates
// entries. A missing folder gives an empty set.
std::set<std::string> Contents(const std::string& folder) {
  std::set<std::string> out;
  Collect(WithoutTrailingSeparator(folder), "", out);
  return out;
}

// ---- Delete ----

// A destination with files, a read-only file and folders, and files beside it that no mask
// may reach.
class DeleteTest : public ::testing::Test {
 protected:
  // The destination ends in a backslash, so names are appended to it directly, as in destination +
  // "sub".
  void SetUp() override { destination = scratch.File("dest\\"); }
  void TearDown() override { Clear(); }

  // A fresh destination, and the files beside it.
  void Populate() {
    // Each table case deletes something different, so the tree is removed and rebuilt to give
    // exactly the set in all.
    Clear();
    CreateDirectoryA(destination.c_str(), nullptr);
    CreateDirectoryA((destination + "sub").c_str(), nullptr);
    CreateDirectoryA((destination + "sub2").c_str(), nullptr);
    // Each file holds its own name as content. Only whether it exists matters here.
    for (const char* name : {"a.txt", "b.txt", "keep.dat", "ro.txt", "sub\\x.txt", "sub\\y.dat"})
      MakeFile(destination + name, name);
    // A read-only file inside the destination; the "*.txt" case expects it to be removed all the
    // same.
    SetFileAttributesA((destination + "ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    // These two files sit next to the destination, in its parent. A mask that climbed out of the
    // destination would reach them.
    MakeFile(scratch.File("outside.txt"), "outside");
    MakeFile(scratch.File("outside.dat"), "outside");
  }
  void Clear() {
    // Clears the read-only flag first, because Windows refuses to delete a read-only file. When
    // ro.txt does not exist, this call simply fails.
    SetFileAttributesA((destination + "ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    ScratchFolder::RemoveTree(destination);
  }

  // Exactly what Populate creates inside the destination, in the form Contents reports it. The
  // outside files are not part of this set.
  const std::set<std::string> all = {"a.txt", "b.txt", "keep.dat", "ro.txt", "sub",
                                     "sub\\x.txt", "sub\\y.dat", "sub2"};
  ScratchFolder scratch;
  std::string destination;
};

TEST_F(DeleteTest, RemovesWhatTheMaskMatchesInTheDestination) {
  struct {
    const char* mask;
    std::set<std::string> removed;
  } cases[] = {
      {"*.txt", {"a.txt", "b.txt", "ro.txt"}},
      {"?.txt", {"a.txt", "b.txt"}},
      {"keep.dat", {"keep.dat"}},
      {"sub", {"sub", "sub\\x.txt", "sub\\y.dat"}},
      {"sub*", {"sub", "sub\\x.txt", "sub\\y.dat", "sub2"}},
      {"sub\\*.txt", {"sub\\x.txt"}},
      {"sub/*.dat", {"sub\\y.dat"}},
      {"*", {"a.txt", "b.txt", "keep.dat", "ro.txt", "sub", "sub\\x.txt", "sub\\y.dat", "sub2"}},
      {"none.*", {}},
  };
  for (const auto& c : cases) {
    Populate();
    {
      InFolder in(destination);
      ASSERT_TRUE(in.entered);
      DeleteMatching(c.mask);
    }
    // Expected contents are all minus the removed names. For "?.txt", "?" matches one character,
    // so a.txt and b.txt go while ro.txt, which has two characters before the dot, stays.
    std::set<std::string> expected;
    for (const std::string& name : all)
      if (!c.removed.count(name)) expected.insert(name);
    EXPECT_EQ(Contents(destination), expected) << c.mask;
    // The file beside the destination must survive every mask, including "*".
    EXPECT_TRUE(Exists(scratch.File("outside.txt"))) << c.mask;
  }
}

TEST_F(DeleteTest, RefusesMasksThatLeaveTheDestination) {
  std::string full = scratch.File("outside.txt");            // "Z:\...\outside.txt"
  std::string rooted = full.substr(2);                       // "\...\outside.txt"
  std::string drive = full.substr(0, 2) + "outside.txt";     // "Z:outside.txt"
  const std::string masks[] = {
      "..\\outside.txt", "..\\*", "..\\*.txt", "sub\\..\\..\\outside.txt",
      "sub/../../*", "..", "...\\*", ". .\\*", " ..\\*", "sub\\.", ".",
      full, rooted, drive, "/" + rooted.substr(1), "\\\\?\\" + full, "",
      "a.txt:stream",
  };
  // Populated once for all masks: nothing should change, so a mask that did delete something also
  // fails the checks of every mask after it.
  Populate();
  InFolder in(destination);
  ASSERT_TRUE(in.entered);
  for (const std::string& mask : masks) {
    DeleteMatching(mask.c_str());
    EXPECT_EQ(Contents(destination), all) << mask;
    EXPECT_TRUE(Exists(scratch.File("outside.txt"))) << mask;
    EXPECT_TRUE(Exists(scratch.File("outside.dat"))) << mask;
  }
}

TEST(Delete, DeletesNothingWhenTheDestinationIsADriveRoot) {
  // The root of drive C: is the Wine prefix's own; only these two names are at stake.
  if (!HostIsWine()) GTEST_SKIP() << "leaves the root of a real system drive alone";
  // The process id in both names keeps concurrent runs apart, and the ".victim" ending is shared
  // so that the wildcard mask also matches both.
  char suffix[32];
  wsprintfA(suffix, "%lu", GetCurrentProcessId());
  std::string file = std::string("C:\\kub-delete-test-") + suffix + ".victim";
  std::string folder = std::string("C:\\kub-delete-test-") + suffix + "-folder.victim";
  MakeFile(file, "x");
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  {
    // The drive root becomes the current folder, exactly as if it had been chosen as the
    // destination.
    InFolder in("C:\\");
    ASSERT_TRUE(in.entered);
    // Both a wildcard and an exact name are tried; both must leave the file and the folder alone.
    DeleteMatching("kub-delete-test-*.victim");
    DeleteMatching((std::string("kub-delete-test-") + suffix + ".victim").c_str());
  }
  EXPECT_TRUE(Exists(file));
  EXPECT_TRUE(Exists(folder));
  // Cleanup done by the test itself, since the call under test kept both names.
  DeleteFileA(file.c_str());
  RemoveDirectoryA(folder.c_str());
}

// The pending renames the system carries out at the next start.
std::string PendingRenames() {
  // Reads PendingFileRenameOperations as raw REG_MULTI_SZ bytes. When the key or value is absent,
  // or the value exceeds the buffer, it returns an empty string.
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return "";
  // The 64 KiB buffer bounds what can be saved and restored.
  std::string value(65536, '\0');
  DWORD length = static_cast<DWORD>(value.size());
  if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr,
                       reinterpret_cast<BYTE*>(&value[0]), &length) != ERROR_SUCCESS)
    length = 0;
  RegCloseKey(key);
  // Cuts the buffer to the byte count returned, which includes the terminating NULs, so the value
  // can be written back byte for byte.
  value.resize(length);
  return value;
}

// An empty snapshot means there was no value before, so the value is deleted rather than written
// empty.
void RestorePendingRenames(const std::string& value) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0,
                    KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return;
  if (value.empty())
    RegDeleteValueA(key, "PendingFileRenameOperations");
  else
    RegSetValueExA(key, "PendingFileRenameOperations", 0, REG_MULTI_SZ,
                   reinterpret_cast<const BYTE*>(value.data()), static_cast<DWORD>(value.size()));
  RegCloseKey(key);
}

TEST_F(DeleteTest, AFileInUseIsRenamedAndGoesAtTheNextStart) {
  // A loaded module cannot be deleted but can be renamed, on Windows as under Wine.
  Populate();
  // A copy of the running test executable acts as the DLL, because it is a module image that the
  // loader accepts.
  char self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
  std::string inUse = destination + "in-use.dll";
  ASSERT_TRUE(CopyFileA(self, inUse.c_str(), FALSE));
  // The first temporary name is already taken, so the rename has to move on to ".1.tmp" and must
  // leave this file's content untouched.
  MakeFile(inUse + ".0.tmp", "taken");
  // DONT_RESOLVE_DLL_REFERENCES maps the file without running its entry point or resolving its
  // imports. The mapping alone keeps the file from being deleted.
  HMODULE module = LoadLibraryExA(inUse.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(module, nullptr);
  // Snapshot taken before the call so that the rename the call schedules can be undone right
  // afterwards.
  std::string pendingBefore = PendingRenames();
  {
    InFolder in(destination);
    DeleteMatching("in-use.dll");
  }
  std::string pendingAfter = PendingRenames();
  // Restored before any check so the machine is not left with a scheduled rename, whatever the
  // outcome.
  RestorePendingRenames(pendingBefore);
  // Unloading first lets the renamed file be deleted at the end of the test.
  FreeLibrary(module);

  EXPECT_FALSE(Exists(inUse));
  EXPECT_EQ(FileContent(inUse + ".0.tmp"), "taken");
  EXPECT_TRUE(Exists(inUse + ".1.tmp"));
  if (HostIsWine())  // on Windows only an administrator may schedule it
    EXPECT_NE(pendingAfter.find(inUse + ".1.tmp"), std::string::npos);
  DeleteFileA((inUse + ".1.tmp").c_str());
}

// ---- The temporary folder ----

TEST(TempFolder, OnlyAnUndeclinedKubSfxFolderIsRemoved) {
  // The folder is removed only when its name starts with KubSFX in any case, possibly followed by
  // more characters, and the question was not declined. "KubSF" is too short, and "MyKubSFX1" does
  // not start with the prefix.
  struct {
    const char* name;
    bool declined;
    bool removed;
  } cases[] = {
      {"KubSFX123", false, true},  {"kubsfx7", false, true},   {"KubSFX", false, true},
      {"KubSFX123", true, false},  {"Install", false, false},  {"KubSF", false, false},
      {"MyKubSFX1", false, false},
  };
  ScratchFolder scratch;
  for (const auto& c : cases) {
    std::string folder = scratch.File(c.name);
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << c.name;
    // Nested content ensures the removal has to go through the whole tree, not just an empty
    // folder.
    CreateDirectoryA((folder + "\\inner").c_str(), nullptr);
    MakeFile(folder + "\\inner\\setup.exe", "x");
    SfxState state;
    state.tempQuestionDeclined = c.declined;
    std::string after;
    {
      // The process stands in the folder, so the call must move out of it before it can remove it.
      InFolder in(folder);
      ASSERT_TRUE(in.entered);
      DeleteTempFolder(state);
      // Read inside the scope, before InFolder puts the previous folder back.
      after = CurrentFolder();
    }
    EXPECT_EQ(!Exists(folder), c.removed) << c.name;
    // After a removal the current folder is the scratch parent. Otherwise it remains the folder
    // itself.
    EXPECT_EQ(after, c.removed ? WithoutTrailingSeparator(scratch.Path()) : folder) << c.name;
    // Removes the cases that were kept so the next case can create its folder again.
    ScratchFolder::RemoveTree(folder);
  }
}

// ---- The saved destination ----

// A value name of its own for each run, removed afterwards.
class SavedPathTest : public ::testing::Test {
 protected:
  // Worked example with pid 123: the script path is "C:\Kub Tests/123\Setup" and the value name is
  // "C%%Kub Tests%123%Setup". In wsprintfA, "%%" prints one "%", so ':' and '\' after the drive
  // become two.
  void SetUp() override {
    char path[64];
    wsprintfA(path, "C:\\Kub Tests/%lu\\Setup", GetCurrentProcessId());
    scriptPath = path;
    wsprintfA(path, "C%%%%Kub Tests%%%lu%%Setup", GetCurrentProcessId());
    valueName = path;
  }
  // Deletes only this run's value. The key itself stays.
  void TearDown() override {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Zorvex SFX", 0, KEY_SET_VALUE, &key) ==
        ERROR_SUCCESS) {
      RegDeleteValueA(key, valueName.c_str());
      RegCloseKey(key);
    }
  }
  // The value as stored, read without the code under test; "<absent>" when there is none.
  std::string Stored() const {
    char value[1024];
    // RRF_RT_ANY accepts any type, so a value stored with the wrong type is reported as such
    // instead of looking absent.
    DWORD type = 0, length = sizeof(value);
    if (RegGetValueA(HKEY_CURRENT_USER, "Software\\Zorvex SFX", valueName.c_str(), RRF_RT_ANY,
                     &type, value, &length) != ERROR_SUCCESS)
      return "<absent>";
    return type == REG_SZ ? std::string(value) : "<not a string>";
  }

  std::string scriptPath;
  std::string valueName;  // scriptPath with ':' '\' '/' as '%'
};

TEST_F(SavedPathTest, SavedDestinationIsProposedAgain) {
  SfxState state;
  state.savePath = true;
  strcpy(state.scriptPath, scriptPath.c_str());
  SaveDestinationPath(state, "D:\\Chosen\\Folder");
  EXPECT_EQ(Stored(), "D:\\Chosen\\Folder");

  // Starts with the proposed path. On success, LoadSavedPath overwrites the buffer with the stored
  // value.
  char path[1024] = "C:\\Kub Tests\\Setup";
  EXPECT_TRUE(LoadSavedPath(valueName.c_str(), path, sizeof(path)));
  EXPECT_STREQ(path, "D:\\Chosen\\Folder");

  // A later run that chose another folder replaces it.
  SaveDestinationPath(state, "E:\\Other");
  EXPECT_TRUE(LoadSavedPath(valueName.c_str(), path, sizeof(path)));
  EXPECT_STREQ(path, "E:\\Other");
}

TEST_F(SavedPathTest, NothingIsSavedWithoutSavePathOrAScriptPath) {
  SfxState state;
  // With savePath false, a full script path still leads to nothing being written.
  state.savePath = false;
  strcpy(state.scriptPath, scriptPath.c_str());
  SaveDestinationPath(state, "D:\\Chosen");
  EXPECT_EQ(Stored(), "<absent>");

  // scriptPath keeps its default here; the test expects nothing stored.
  SfxState noPath;
  noPath.savePath = true;
  SaveDestinationPath(noPath, "D:\\Chosen");
  EXPECT_EQ(Stored(), "<absent>");
}

TEST_F(SavedPathTest, AMissingValueLeavesThePathAlone) {
  char path[1024] = "C:\\Proposed";
  // With no stored value, the call returns false and the caller's proposal stays intact.
  EXPECT_FALSE(LoadSavedPath(valueName.c_str(), path, sizeof(path)));
  EXPECT_STREQ(path, "C:\\Proposed");
}

TEST_F(SavedPathTest, ASavedPathLongerThanTheBufferIsNotTaken) {
  SfxState state;
  state.savePath = true;
  strcpy(state.scriptPath, scriptPath.c_str());
  // 28 characters do not fit in the 8-byte buffer. The load returns false instead of truncating,
  // and the buffer keeps "C:\x".
  SaveDestinationPath(state, "D:\\A rather long folder name");
  char path[8] = "C:\\x";
  EXPECT_FALSE(LoadSavedPath(valueName.c_str(), path, sizeof(path)));
  EXPECT_STREQ(path, "C:\\x");
}

TEST(ProgramFiles, IsTheSystemsProgramFilesFolder) {
  char folder[1024] = {};
  ProgramFilesFolder(folder, sizeof(folder));
  char expected[1024] = {};
  ASSERT_GT(GetEnvironmentVariableA("ProgramFiles", expected, sizeof(expected)), 0u);
  // Compared without regard to case against the ProgramFiles environment variable, under the
  // system locale.
  EXPECT_EQ(CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, folder, -1, expected, -1),
            CSTR_EQUAL)
      << folder << " / " << expected;

  // Six bytes filled with 'x' but only 4 announced. The folder's name does not fit, so the result
  // is an empty string, and byte 4 proves nothing was written beyond the announced size.
  char small[6];
  memset(small, 'x', sizeof(small));
  ProgramFilesFolder(small, 4);
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(small[4], 'x');  // nothing written past the size given
}

// ---- Shortcuts ----

struct LinkContent {
  bool loaded = false;
  std::string path, arguments, description, workingFolder;
};

// Loads a .lnk through the shell link object's IPersistFile, which takes a wide path converted
// from the ANSI code page. loaded stays false when creating or loading the object fails.
LinkContent ReadLink(const std::string& linkFile) {
  LinkContent content;
  IShellLinkA* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link))))
    return content;
  IPersistFile* file = nullptr;
  wchar_t wide[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, linkFile.c_str(), -1, wide, MAX_PATH);
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Load(wide, STGM_READ))) {
    content.loaded = true;
    char text[MAX_PATH];
    // SLGP_RAWPATH returns the path as stored, without expanding environment variables.
    if (SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH))) content.path = text;
    if (SUCCEEDED(link->GetArguments(text, MAX_PATH))) content.arguments = text;
    if (SUCCEEDED(link->GetDescription(text, MAX_PATH))) content.description = text;
    if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH))) content.workingFolder = text;
  }
  if (file != nullptr) file->Release();
  link->Release();
  return content;
}

class ShortcutTest : public ::testing::Test {
 protected:
  // COM must be initialized on this thread before ReadLink, or the code under test, can create
  // shell link objects.
  void SetUp() override { OleInitialize(nullptr); }
  void TearDown() override { OleUninitialize(); }
  ScratchFolder scratch;
};

TEST_F(ShortcutTest, TheSavedLinkLeadsToItsTarget) {
  std::string target = scratch.File("prog.exe");
  MakeFile(target, "program");
  std::string linkFile = scratch.File("prog.lnk");
  ASSERT_TRUE(CreateShortcut(target.c_str(), linkFile.c_str(), "Runs it", "-x", nullptr));
  LinkContent link = ReadLink(linkFile);
  ASSERT_TRUE(link.loaded);
  EXPECT_EQ(link.path, target);
  EXPECT_EQ(link.arguments, "-x");
  EXPECT_EQ(link.description, "Runs it");
  // The working folder is the target's own folder, without the trailing separator.
  EXPECT_EQ(link.workingFolder, WithoutTrailingSeparator(scratch.Path()));
}

TEST_F(ShortcutTest, AbsentFieldsStayEmpty) {
  std::string target = scratch.File("prog.exe");
  MakeFile(target, "program");
  std::string linkFile = scratch.File("bare.lnk");
  ASSERT_TRUE(CreateShortcut(target.c_str(), linkFile.c_str(), nullptr, nullptr, nullptr));
  LinkContent link = ReadLink(linkFile);
  ASSERT_TRUE(link.loaded);
  EXPECT_EQ(link.path, target);
  EXPECT_EQ(link.arguments, "");
  EXPECT_EQ(link.description, "");
}

TEST_F(ShortcutTest, ALinkThatCannotBeSavedIsReported) {
  std::string target = scratch.File("prog.exe");
  MakeFile(target, "program");
  std::string linkFile = scratch.File("missing folder\\prog.lnk");
  // The parent folder does not exist, so saving fails; the result must report it and leave no file
  // behind.
  EXPECT_FALSE(CreateShortcut(target.c_str(), linkFile.c_str(), nullptr, nullptr, nullptr));
  EXPECT_FALSE(Exists(linkFile));
}

TEST(SpecialFolder, KindsNameExistingFolders) {
  for (int csidl : {CSIDL_PROGRAMS, CSIDL_STARTMENU, CSIDL_STARTUP, CSIDL_DESKTOPDIRECTORY}) {
    char path[1024] = "unchanged";
    // The "unchanged" start value shows the call really writes the path, and it must match the
    // shell's answer with folder creation off.
    ASSERT_TRUE(GetSpecialFolderPath(csidl, path)) << csidl;
    EXPECT_NE(path[0], 0) << csidl;
    char expected[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, expected, csidl, FALSE)) << csidl;
    EXPECT_STREQ(path, expected) << csidl;
  }
}

// The shortcut command in a destination holding prog.exe; the links go to the user's real
// special folders (the Wine prefix's under Wine) and are removed again.
class ShortcutCommandTest : public ShortcutTest {
 protected:
  void SetUp() override {
    ShortcutTest::SetUp();
    MakeFile(scratch.File("prog.exe"), "program");
    wsprintfA(tag, "%lu", GetCurrentProcessId());
  }
  // Links are deleted before their folders, because RemoveDirectoryA only removes empty folders.
  void TearDown() override {
    for (const std::string& name : made) DeleteFileA(name.c_str());
    for (const std::string& folder : madeFolders) RemoveDirectoryA(folder.c_str());
    ShortcutTest::TearDown();
  }
  // Fills six writable 4096-byte fields (kind, target, group folder, description, name, and an
  // empty sixth), runs the command from the scratch folder so a relative target resolves there,
  // and returns where the link is expected. The path is recorded for cleanup even when no link was
  // made.
  std::string Run(const char* kind, const std::string& target, const std::string& folder,
                  const std::string& description, const std::string& name,
                  int csidl, const std::string& linkName) {
    char fields[6][4096];
    const std::string values[6] = {kind, target, folder, description, name, ""};
    char* pointers[6];
    for (int i = 0; i < 6; ++i) {
      strcpy(fields[i], values[i].c_str());
      pointers[i] = fields[i];
    }
    {
      InFolder in(scratch.Path());
      CreateShortcutFromFields(pointers);
    }
    char special[1024];
    GetSpecialFolderPath(csidl, special);
    std::string linkFile = std::string(special) + "\\" +
                           (folder.empty() ? "" : folder + "\\") + linkName;
    made.push_back(linkFile);
    if (!folder.empty()) madeFolders.push_back(std::string(special) + "\\" + folder);
    return linkFile;
  }
  char tag[32] = {};
  std::vector<std::string> made;
  std::vector<std::string> madeFolders;
};

TEST_F(ShortcutCommandTest, ProgramsGroupLinkNamedAfterTheTarget) {
  std::string group = std::string("Kub Test Group ") + tag;
  // An empty name makes the link take its name from the target, giving "prog.exe.lnk" inside the
  // group folder under Programs.
  std::string linkFile = Run("P", "prog.exe", group, "Runs it", "", CSIDL_PROGRAMS,
                             "prog.exe.lnk");
  LinkContent link = ReadLink(linkFile);
  ASSERT_TRUE(link.loaded) << linkFile;
  EXPECT_EQ(link.path, scratch.File("prog.exe"));
  EXPECT_EQ(link.arguments, "");
  EXPECT_EQ(link.description, "Runs it");
  EXPECT_EQ(link.workingFolder, WithoutTrailingSeparator(scratch.Path()));
}

TEST_F(ShortcutCommandTest, TargetsAndArgumentsAreTold) {
  struct {
    const char* kind;
    std::string target;
    std::string name;
    std::string arguments;
  } cases[] = {
      {"D", "prog.exe -x", "Prog", "-x"},
      {"d", "prog.exe   -x  -y", "Spaces", "-x  -y"},
      {"D", "prog.exe/s", "Slash", "/s"},
      {"D", "\"prog.exe\" -q", "Quoted.lnk", " -q"},
      {"D", "prog.exe", "Named.LNK", ""},
  };
  for (const auto& c : cases) {
    // The run's tag keeps the links apart; it goes before an extension given in the name.
    size_t dot = c.name.find('.');
    std::string name = c.name.substr(0, dot) + " " + tag +
                       (dot == std::string::npos ? "" : c.name.substr(dot));
    std::string linkName = dot == std::string::npos ? name + ".lnk" : name;
    std::string linkFile = Run(c.kind, c.target, "", "", name, CSIDL_DESKTOPDIRECTORY, linkName);
    LinkContent link = ReadLink(linkFile);
    ASSERT_TRUE(link.loaded) << c.target << " -> " << linkFile;
    EXPECT_EQ(link.path, scratch.File("prog.exe")) << c.target;
    EXPECT_EQ(link.arguments, c.arguments) << c.target;
  }
}

// ---- Presetup ----

// A program that leaves a file behind: a copy of this test program, asked to list no tests
// into an XML report.
class PresetupTest : public ::testing::Test {
 protected:
  // gtest in the copy writes report.xml in its current folder. That file is the helper's only
  // visible trace.
  void SetUp() override {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    CopyFileA(self, scratch.File("helper.exe").c_str(), FALSE);
  }
  ScratchFolder scratch;
  // The leading space separates the options from the program name in every command form.
  const std::string arguments = " --gtest_filter=-* --gtest_output=xml:report.xml";
};

TEST_F(PresetupTest, RunsTheProgramAndWaitsForIt) {
  // Covers the name with its extension, without it, and in quotes; each must start the same
  // helper.
  const std::string commands[] = {"helper.exe", "helper", "\"helper.exe\""};
  for (const std::string& program : commands) {
    // Removing the report before each run keeps a file from a previous form from counting.
    DeleteFileA(scratch.File("report.xml").c_str());
    char command[4096];
    strcpy(command, (program + arguments).c_str());
    SfxState state;
    {
      InFolder in(scratch.Path());
      // The second argument true, as for Presetup; the report must already exist when this
      // returns.
      RunProgram(command, true, state, nullptr);
    }
    // Waited for: the report is there as soon as the call returns.
    EXPECT_TRUE(Exists(scratch.File("report.xml"))) << program;
  }
}

TEST_F(PresetupTest, AMissingProgramIsNotRun) {
  char command[4096];
  strcpy(command, ("absent" + arguments).c_str());
  SfxState state;
  {
    InFolder in(scratch.Path());
    RunProgram(command, true, state, nullptr);
  }
  // No such program exists, so no report appears.
  EXPECT_FALSE(Exists(scratch.File("report.xml")));
}

// A stand-in for the start dialog that records when it is hidden and shown.
class WatchedDialog {
 public:
  // RegisterClassA fails on a second instance because the class already exists, but the existing
  // registration still serves. shows is cleared after the first ShowWindow so only later changes
  // are recorded.
  WatchedDialog() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "KubWatchedDialog";
    RegisterClassA(&windowClass);
    window = CreateWindowExA(0, "KubWatchedDialog", "", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    if (window != nullptr) ShowWindow(window, SW_SHOW);
    shows.clear();
  }
  ~WatchedDialog() {
    if (window != nullptr) DestroyWindow(window);
  }
  HWND window = nullptr;
  // Static because the window procedure has no per-instance pointer to write into.
  static std::string shows;  // 'h' hidden, 's' shown, in order

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // For WM_SHOWWINDOW, a nonzero wParam means the window is being shown, and zero means it is
    // being hidden.
    if (message == WM_SHOWWINDOW) shows += wParam ? 's' : 'h';
    return DefWindowProcA(window, message, wParam, lParam);
  }
};
std::string WatchedDialog::shows;

TEST_F(PresetupTest, TheDialogIsHiddenWhileAWaitedProgramRuns) {
  WatchedDialog dialog;
  if (dialog.window == nullptr) GTEST_SKIP() << "no screen to make windows on";
  struct {
    const char* name;
    bool presetup, tempMode;
  } cases[] = {{"Presetup", true, false}, {"Setup in TempMode", false, true}};
  for (const auto& c : cases) {
    DeleteFileA(scratch.File("report.xml").c_str());
    WatchedDialog::shows.clear();
    char command[4096];
    strcpy(command, ("helper.exe" + arguments).c_str());
    SfxState state;
    state.tempMode = c.tempMode;
    {
      InFolder in(scratch.Path());
      RunProgram(command, c.presetup, state, dialog.window);
    }
    EXPECT_TRUE(Exists(scratch.File("report.xml"))) << c.name;
    // Exactly one hide followed by one show, in that order.
    EXPECT_EQ(WatchedDialog::shows, "hs") << c.name;
    EXPECT_TRUE(IsWindowVisible(dialog.window)) << c.name;
  }
}

TEST_F(PresetupTest, AHiddenDialogStaysHidden) {
  WatchedDialog dialog;
  if (dialog.window == nullptr) GTEST_SKIP() << "no screen to make windows on";
  ShowWindow(dialog.window, SW_HIDE);
  // Clears the 'h' recorded by the test's own hide, so only what RunProgram does is left to check.
  WatchedDialog::shows.clear();
  char command[4096];
  strcpy(command, ("helper.exe" + arguments).c_str());
  SfxState state;
  {
    InFolder in(scratch.Path());
    RunProgram(command, true, state, dialog.window);
  }
  EXPECT_TRUE(Exists(scratch.File("report.xml")));
  // A dialog that was already hidden gets no show or hide at all and stays invisible.
  EXPECT_EQ(WatchedDialog::shows, "");
  EXPECT_FALSE(IsWindowVisible(dialog.window));
}

}  // namespace
