// The extraction driver end to end over archives built with the pack library: selection,
// names, folders, outputs, CRC checks, times, attributes, exit codes and the fatal write path.
#include "support/local_time.h"
#include "extract/extract_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "archive/block_layout.h"
#include "crypt/crc32.h"
#include "support/text_crc.h"
#include "core/error_state.h"
#include "platform/output_file.h"
#include "support/file_content.h"
#include "support/recording_front_end.h"
#include "pack/aes_encryptor.h"
#include "pack/archive_writer.h"
#include "pack/lz_encoder.h"
#include "platform/file_system.h"
#include "support/scratch_folder.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

namespace {


// Builds a plain file entry with a fixed modification time of 2015-06-07 08:09:10 local time.
// Entries that keep this time are checked against it, as empty.txt is in the first test.
EntrySpec File(const std::string& name) {
  EntrySpec spec;
  spec.name = name;
  spec.times[kTimeModification].time = LocalTime(2015, 6, 7, 8, 9, 10);
  return spec;
}

// Starts from File(), so a folder keeps the same 2015 modification time, then sets both the
// directory flag and the folder attribute.
EntrySpec Folder(const std::string& name) {
  EntrySpec spec = File(name);
  spec.directory = true;
  spec.attributes = kAttrFolder;
  return spec;
}

// A front end that records what the run shows and answers its questions from scripts.
class ScriptedFrontEnd : public RecordingFrontEnd {
 public:
  // Makes an empty password count as a cancel. The declined-password test relies on this default
  // and switches it off for its second run.
  ScriptedFrontEnd() { emptyPasswordCancels = true; }
  // Records each notice in order, prefixed with "skip " when the entry is passed over, then hands
  // back what FrontEnd::FileStartNotice answers. By then the cancel state may already have been
  // set.
  bool FileStartNotice(const char* name, bool skip) override {
    notices.push_back(std::string(skip ? "skip " : "") + name);
    // The count includes the notice just pushed, so it is at least 1 and a cancelAtNotice of 0
    // never matches. With cancelAtNotice 2 and entries 1.txt, 2.txt, 3.txt, the notice for 2.txt
    // requests the cancel.
    if (cancelAtNotice == static_cast<int>(notices.size())) cancelState = CancelRequested;
    return FrontEnd::FileStartNotice(name, skip);
  }
  // Answers come off the front of the queue, one per question. Once the queue is empty every
  // question gets Skip. Each char is cast straight to ReplaceAnswer, so the queue holds that
  // enum's raw values, such as the 'Y' and 'N' the tests use.
  ReplaceAnswer AskReplace(char* name, uint32_t, uint32_t) override {
    replaceQuestions.push_back(name);
    if (replaceAnswers.empty()) return ReplaceAnswer::Skip;
    char answer = replaceAnswers.front();
    replaceAnswers.erase(replaceAnswers.begin());
    return static_cast<ReplaceAnswer>(answer);
  }
  // Runs the test's hook on each progress report. The pre-sizing test uses this hook to look at
  // the output file while its data are still being written.
  void ShowProgress(uint64_t, uint64_t) override {
    if (onProgress) onProgress();
  }

  // Notices in the order the run gave them, for comparison against whole expected lists.
  std::vector<std::string> notices;
  // The 1-based notice at which a cancel is requested. 0 means never.
  int cancelAtNotice = 0;
  // Consumed front first by AskReplace. Tests refill it before each run.
  std::vector<char> replaceAnswers;
  std::vector<std::string> replaceQuestions;
  std::function<void()> onProgress;
};

class ExtractSessionTest : public ::testing::Test {
 protected:
  // Writes an archive: marker, main header, what add writes, end block.
  void Prepare(const std::function<void(ArchiveWriter&)>& add, MainSpec main = MainSpec(),
               const char* password = nullptr) {
    // The password is set before the marker so that everything written after it can use it.
    // Archives with encrypted headers rely on this.
    ArchiveWriter writer;
    if (password != nullptr) writer.SetPassword(password);
    writer.WriteMarker();
    writer.WriteMainHeader(main);
    add(writer);
    writer.WriteEndBlock();
    // Run opens this same path, so Prepare and Run must agree on the name.
    std::string archive = scratch.File("test.kub");
    OutputFile file;
    ASSERT_TRUE(file.CreateOutput(archive.c_str(), nullptr));
    // The whole archive goes out in one write. Its size is narrowed to uint32_t, which bounds the
    // archives these tests can build.
    file.Write(writer.Bytes().data(), static_cast<uint32_t>(writer.Bytes().size()));
    file.Close();
  }
  // Extracts the prepared archive into the folder out\ of the scratch folder; the exit code.
  int Run(RunCommand command = RunCommand::Extract) {
    // Paths are copied character by character into the options' fixed buffers.
    ExtractOptions options;
    options.command = command;
    std::string archive = scratch.File("test.kub");
    archive.copy(options.archiveName, archive.size());
    // Out("") ends in a separator, so the folder chain is created down to out itself before
    // extraction starts.
    std::string out = Out("");
    CreateFolderChain(out.c_str(), nullptr, false);
    out.copy(options.extractionPath, out.size());
    ExtractSession session;
    session.ExtractAll(options);
    // Read while the session is still alive. Tests compare it with the number of entries actually
    // written.
    extracted = session.ExtractedCount();
    // The code comes from the global error state rather than from the session. A stale error from
    // an earlier run would therefore show up here unless the state is reset.
    return CurrentExitCode();
  }
  // No password is passed here. Tests that need one call Prepare themselves or set it inside their
  // own add callback.
  int Extract(const std::function<void(ArchiveWriter&)>& add, MainSpec main = MainSpec(),
              RunCommand command = RunCommand::Extract) {
    Prepare(add, main);
    return Run(command);
  }
  // Names use '\' as the separator. For example, Out("docs\\a.txt") is scratch's out\docs\a.txt.
  std::string Out(const std::string& name) { return scratch.File("out\\" + name); }
  // The folders leading to the file are created first, so a pre-existing file can sit at any depth
  // before extraction runs over it.
  void MakeFile(const std::string& name, const std::string& content) {
    CreateFolderChain(name.c_str(), nullptr, true);
    OutputFile file;
    ASSERT_TRUE(file.CreateOutput(name.c_str(), nullptr));
    file.Write(content.data(), static_cast<uint32_t>(content.size()));
    file.Close();
  }
  // Every file and folder below folder, relative to it, '\'-separated and sorted.
  std::vector<std::string> Tree(const std::string& folder, bool recursive = true,
                                const std::string& prefix = "") {
    // The pattern is folder + "*", so folder must end in a separator. Calls pass Out("") or a
    // found folder with "\\" appended.
    std::vector<std::string> names;
    FileSearch search;
    search.SetPattern((folder + "*").c_str());
    FoundFile found;
    while (search.NextEntry(found)) {
      // found.name is taken as a full path, so only its last part is kept and joined to the
      // relative prefix. A file a.txt found inside docs becomes "docs\\a.txt".
      std::string name = prefix + FindNamePartOf(found.name);
      names.push_back(name + (found.isFolder ? "\\" : ""));
      if (found.isFolder && recursive) {
        // Recursion carries the prefix down, so nested names come back already relative to the top
        // folder. For example, deep\er\b.bin is listed after "deep\\" and "deep\\er\\".
        std::vector<std::string> inner = Tree(std::string(found.name) + "\\", true, name + "\\");
        names.insert(names.end(), inner.begin(), inner.end());
      }
    }
    // The sort is applied again at each level after the inner names are merged, so the top-level
    // list is sorted over whole relative paths.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Returns the text after the last '\'. A name with no separator is returned whole.
  static std::string FindNamePartOf(const std::string& name) {
    size_t separator = name.find_last_of('\\');
    return separator == std::string::npos ? name : name.substr(separator + 1);
  }

  ScratchFolder scratch;
  ScriptedFrontEnd frontEnd;
  // Set by Run. Stays 0 in tests that only call Prepare.
  int extracted = 0;
};

TEST_F(ExtractSessionTest, FilesAndFoldersWithTimesAndAttributes) {
  int code = Extract([](ArchiveWriter& w) {
    w.AddEntry(Folder("docs"));
    EntrySpec readOnly = File("docs\\a.txt");
    readOnly.attributes = kAttrArchive | kAttrReadOnly;
    readOnly.times[kTimeModification].time = LocalTime(2001, 2, 3, 4, 5, 6);
    w.AddEntry(readOnly, std::string("alpha"));
    w.AddEntry(File("deep\\er\\b.bin"), std::string(100000, 'b'));
    w.AddEntry(File("empty.txt"), std::string());
  });
  EXPECT_EQ(kExitSuccess, code);
  // The count is 4: the docs folder and three files. The deep and deep\er folders are created only
  // on the way to b.bin and are not counted.
  EXPECT_EQ(4, extracted);
  EXPECT_EQ((std::vector<std::string>{"deep\\", "deep\\er\\", "deep\\er\\b.bin", "docs\\",
                                      "docs\\a.txt", "empty.txt"}),
            Tree(Out("")));
  EXPECT_EQ("alpha", FileContent(Out("docs\\a.txt")));
  EXPECT_EQ(std::string(100000, 'b'), FileContent(Out("deep\\er\\b.bin")));
  EXPECT_EQ("", FileContent(Out("empty.txt")));
  EXPECT_TRUE(frontEnd.Logged("Extracting docs\\a.txt"));

  FoundFile found;
  ASSERT_TRUE(FindSingle(Out("docs\\a.txt").c_str(), nullptr, found));
  EXPECT_TRUE(TimesEqual(LocalTime(2001, 2, 3, 4, 5, 6), found.modificationTime));
  EXPECT_NE(0u, found.attributes & kAttrReadOnly);
  ASSERT_TRUE(FindSingle(Out("empty.txt").c_str(), nullptr, found));
  EXPECT_TRUE(TimesEqual(LocalTime(2015, 6, 7, 8, 9, 10), found.modificationTime));
  EXPECT_EQ(0u, found.attributes & kAttrReadOnly);
  // Resets the attributes to 0, dropping read-only before the scratch folder is removed.
  WriteAttributes(Out("docs\\a.txt").c_str(), nullptr, 0);
}

TEST_F(ExtractSessionTest, UnixEntriesKeepTheirPermissionBitsButNoSpecialOnes) {
  int code = Extract([](ArchiveWriter& w) {
    EntrySpec tool = File("bin\\tool");
    tool.hostSystem = kHostUnix;
    // Only the low twelve mode bits are compared later. 04755 loses its set-user-id bit and is
    // expected back as 0755.
    tool.attributes = 0104755;  // set-user-id
    w.AddEntry(tool, std::string("#!/bin/sh"));
    EntrySpec locked = File("locked.txt");
    locked.hostSystem = kHostUnix;
    locked.attributes = 0100444;
    w.AddEntry(locked, std::string("l"));
    EntrySpec shared = Folder("shared");
    shared.hostSystem = kHostUnix;
    // The sticky bit is dropped, and the owner is given write access. 01555 is therefore expected
    // back as 0755.
    shared.attributes = 041555;  // sticky, no write bit
    w.AddEntry(shared);
    w.AddEntry(File("shared\\inner.txt"), std::string("i"));
  });
  EXPECT_EQ(kExitSuccess, code);
  EXPECT_EQ("i", FileContent(Out("shared\\inner.txt")));
  // Where the system keeps Unix modes, a file without the owner's write bit reads as
  // read-only; elsewhere Unix entries get plain attributes.
  uint32_t mode = 0;
  // A false result means this system keeps no Unix modes. Only the read-only attribute is checked
  // in that case.
  const bool systemHasModes = SysGetUnixMode(Out("bin\\tool").c_str(), nullptr, &mode);
  FoundFile found;
  ASSERT_TRUE(FindSingle(Out("locked.txt").c_str(), nullptr, found));
  EXPECT_EQ(systemHasModes, (found.attributes & kAttrReadOnly) != 0);
  ASSERT_TRUE(FindSingle(Out("bin\\tool").c_str(), nullptr, found));
  EXPECT_EQ(0u, found.attributes & kAttrReadOnly);
  if (systemHasModes) {
    EXPECT_EQ(0755u, mode & 07777);
    ASSERT_TRUE(SysGetUnixMode(Out("locked.txt").c_str(), nullptr, &mode));
    EXPECT_EQ(0444u, mode & 07777);
    // The owner keeps full access to a folder, so that its files could be written.
    ASSERT_TRUE(SysGetUnixMode(Out("shared").c_str(), nullptr, &mode));
    EXPECT_EQ(0755u, mode & 07777);
  }
  // Clears read-only on locked.txt, as the first test does for docs\a.txt.
  WriteAttributes(Out("locked.txt").c_str(), nullptr, 0);
}

TEST_F(ExtractSessionTest, HostileNamesStayInsideTheDestination) {
  struct Case {
    std::string stored;
    std::u16string wide;  // stored as the Unicode name when not empty
    std::string lands;
  } cases[] = {
      {"..\\..\\up1.txt", u"", "up1.txt"},
      {"C:\\drive2.txt", u"", "drive2.txt"},
      {"\\\\server\\share\\unc3.txt", u"", "unc3.txt"},
      {"dir\\..\\..\\x4.txt", u"", "x4.txt"},
      {"\\rooted5.txt", u"", "rooted5.txt"},
      {"..\\.\\..\\dots6.txt", u"", "dots6.txt"},
      {"wide7.txt", u"..\\..\\wide7.txt", "wide7.txt"},
      {"x", u"C:\\..\\wide8.txt", "wide8.txt"},
      {"sub\\..\\..\\sub\\kept9.txt", u"", "sub\\kept9.txt"},
  };
  // Each entry's content is the path it should land at. A file found with the right content
  // therefore also proves which entry produced it.
  int code = Extract([&](ArchiveWriter& w) {
    for (const Case& c : cases) {
      EntrySpec spec = File(c.stored);
      if (!c.wide.empty()) {
        spec.wideName = c.wide;
        // When a wide name is stored it wins over the stored narrow name, so an entry stored as
        // "x" lands at wide8.txt.
        spec.nameForm = NameForm::Utf8;
      }
      // The last case shows that ".." is resolved rather than only stripped:
      // sub\..\..\sub\kept9.txt cancels "sub\..", drops the ".." that would leave the destination,
      // and lands at sub\kept9.txt.
      w.AddEntry(spec, c.lands);
    }
  });
  EXPECT_EQ(kExitSuccess, code);
  for (const Case& c : cases) EXPECT_EQ(c.lands, FileContent(Out(c.lands))) << c.stored;
  // Nothing beside the destination and the archive.
  EXPECT_EQ((std::vector<std::string>{"out\\", "test.kub"}), Tree(scratch.Path(), false));
}

// Hidden means the last name part starts with __kub_, in any case. "dir\\a__kub_.txt" holds the
// text further in and is extracted. Without solid mode hidden entries give no notice at all; with
// it they get a skip notice.
TEST_F(ExtractSessionTest, HiddenNamesAreNeverExtracted) {
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "not solid");
    // Each pass clears the output folder and the recorded notices. The error state is left as it
    // is because both passes expect success.
    ScratchFolder::RemoveTree(Out(""));
    frontEnd.notices.clear();
    MainSpec main;
    if (solid) main.flags = kMainSolid;
    EXPECT_EQ(kExitSuccess, Extract(
                                [](ArchiveWriter& w) {
                                  w.AddEntry(File("__kub_setup.tmp"), std::string("h1"));
                                  w.AddEntry(File("dir\\__KUB_x"), std::string("h2"));
                                  w.AddEntry(File("dir\\a__kub_.txt"), std::string("ok"));
                                },
                                main));
    std::vector<std::string> expected = {"dir\\a__kub_.txt"};
    if (solid) expected = {"skip __kub_setup.tmp", "skip dir\\__KUB_x", "dir\\a__kub_.txt"};
    EXPECT_EQ(expected, frontEnd.notices);
    EXPECT_EQ("<absent>", FileContent(Out("__kub_setup.tmp")));
    EXPECT_EQ("<absent>", FileContent(Out("dir\\__KUB_x")));
    EXPECT_EQ("ok", FileContent(Out("dir\\a__kub_.txt")));
    EXPECT_EQ(1, extracted);
  }
}

// The first entry has a hidden name, so it is decoded but never written. The second Compress call
// passes true, matching kFileSolid on the second entry, so its data refer back to the first's
// window.
TEST_F(ExtractSessionTest, SolidArchiveSkipsEntriesByDecodingThem) {
  // Compressed solid files: the second depends on the first's window, so the first must be
  // decoded even though it is not extracted.
  std::string first(50000, 0), second;
  // Fills the first file with a fixed, varied byte pattern. The second file reuses 30000 of those
  // bytes from offset 1000, so its compressed form depends on the first file's data.
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<char>((i * 7919) >> 5);
  second = first.substr(1000, 30000) + "tail";
  LzEncoder encoder;
  std::vector<uint8_t> packedFirst, packedSecond;
  ASSERT_TRUE(encoder.Compress(reinterpret_cast<const uint8_t*>(first.data()), first.size(), 3,
                               false, &packedFirst));
  ASSERT_TRUE(encoder.Compress(reinterpret_cast<const uint8_t*>(second.data()), second.size(), 3,
                               true, &packedSecond));
  MainSpec main;
  main.flags = kMainSolid;
  int code = Extract(
      [&](ArchiveWriter& w) {
        EntrySpec a = File("__kub_first.bin");
        a.method = 0x33;
        a.unpackedSize = first.size();
        a.dataCrc = TextCrc(first);
        w.AddEntry(a, packedFirst.data(), packedFirst.size());
        EntrySpec b = File("second.bin");
        b.method = 0x33;
        b.extraFlags = kFileSolid;
        b.unpackedSize = second.size();
        b.dataCrc = TextCrc(second);
        w.AddEntry(b, packedSecond.data(), packedSecond.size());
      },
      main);
  EXPECT_EQ(kExitSuccess, code);
  EXPECT_EQ("<absent>", FileContent(Out("__kub_first.bin")));
  EXPECT_EQ(second, FileContent(Out("second.bin")));
}

// Pre-sizing happens only when the claimed size is below 10 x 2048 = 20480. For example, 20479
// qualifies and 20480 does not.
TEST_F(ExtractSessionTest, PreSizingFollowsTheRatioAndNeverOutlastsTheData) {
  // Stored data of 10 bytes under headers that claim more: the CRC is that of the 10 bytes,
  // so the file is good. Pre-sizing to the claim only when the packed data could make it, and
  // only on systems where pre-sizing helps.
  const std::string data = "ten bytes!";
  struct Case {
    uint64_t claimed;
    bool preSized;
  } cases[] = {
      {1000, true},                      // 10 x 2048 > 1000
      {20479, true},
      {20480, false},                    // 10 x 2048 is not greater
      {100000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.claimed);
    ScratchFolder::RemoveTree(Out(""));
    // Each claim is a fresh run, so the exit code of one case cannot leak into the next.
    TheErrorState().Reset();
    int64_t sizeWhileWriting = -1;
    // Records the file's size the first time it is seen during progress. If the file never
    // appears, the value stays -1 and the existence check below fails.
    frontEnd.onProgress = [&] {
      // What was handed over to a writer thread is done first (it may create the file, too).
      OutputFile::FinishWritingBehind();
      FoundFile found;
      if (sizeWhileWriting < 0 && FindSingle(Out("claim.bin").c_str(), nullptr, found))
        sizeWhileWriting = found.sizeLow;
    };
    EXPECT_EQ(kExitSuccess, Extract([&](ArchiveWriter& w) {
                EntrySpec spec = File("claim.bin");
                spec.unpackedSize = c.claimed;
                w.AddEntry(spec, data);
              }));
    // Not pre-sized, the file holds no more than the data at any time (written in place or
    // behind, some of it may be there already).
    if (c.preSized && SysPreSizingHelps())
      EXPECT_EQ(static_cast<int64_t>(c.claimed), sizeWhileWriting);
    else
      EXPECT_LE(sizeWhileWriting, static_cast<int64_t>(data.size()));
    EXPECT_GE(sizeWhileWriting, 0) << "the file exists while its data flow";
    std::string content = FileContent(Out("claim.bin"));
    // Whatever size the file was pre-sized to, it must end at exactly the data written.
    EXPECT_EQ(data.size(), content.size()) << "no zeros beyond the data";
    EXPECT_EQ(data, content.substr(0, data.size()));
  }
  // The hook captures a local variable of the finished loop by reference, so it is dropped before
  // the fixture outlives that variable.
  frontEnd.onProgress = nullptr;
}

// From the rows below: an unknown method is only a warning, and any CRC failure overrides it.
// Between CRC and create failures the later one decides. CRC then create gives kExitCreate, and
// the reverse gives kExitCrc.
TEST_F(ExtractSessionTest, ExitCodesFollowTheirPrecedence) {
  // Entries that fail in known ways; each row is one archive of them in order.
  auto unknown = [](ArchiveWriter& w) {
    EntrySpec spec = File("unknown.bin");
    spec.unpackVersion = 20;
    spec.method = 0x33;
    w.AddEntry(spec, std::string("xx"));
  };
  auto badCrc = [](ArchiveWriter& w) {
    EntrySpec spec = File("bad.txt");
    spec.dataCrc = 0x12345678;
    w.AddEntry(spec, std::string("damaged"));
  };
  auto cannotCreate = [](ArchiveWriter& w) {
    // "blocker" is a file, so nothing can be created below it.
    w.AddEntry(File("blocker"), std::string("b"));
    w.AddEntry(File("blocker\\inside.txt"), std::string("i"));
  };
  auto good = [](ArchiveWriter& w) {
    EntrySpec old = File("old-stored.txt");
    old.unpackVersion = 20;
    w.AddEntry(old, std::string("fine"));
  };
  using Step = std::function<void(ArchiveWriter&)>;
  struct Case {
    const char* title;
    std::vector<Step> steps;
    int code;
  } cases[] = {
      {"unknown method", {unknown, good}, kExitWarning},
      {"unknown, then CRC", {unknown, badCrc}, kExitCrc},
      {"CRC, then unknown", {badCrc, unknown, good}, kExitCrc},
      {"create, then CRC", {cannotCreate, badCrc}, kExitCrc},
      {"CRC, then create", {badCrc, cannotCreate}, kExitCreate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ScratchFolder::RemoveTree(Out(""));
    TheErrorState().Reset();
    // The log is cleared before each case, so after the loop it holds only the messages of the
    // last case.
    frontEnd.ClearLog();
    EXPECT_EQ(c.code, Extract([&](ArchiveWriter& w) {
      for (const Step& step : c.steps) step(w);
    }));
    EXPECT_EQ("<absent>", FileContent(Out("unknown.bin")));
    // Holds in every case, including those where bad.txt is never added.
    EXPECT_EQ("<absent>", FileContent(Out("bad.txt"))) << "a file whose CRC fails is deleted";
  }
  // The messages of the last run, and of the first.
  EXPECT_TRUE(frontEnd.Logged("CRC failed in bad.txt"));
  EXPECT_TRUE(frontEnd.Logged("Cannot create " + Out("blocker\\inside.txt")));
}

// Entries with unpack version 20 are still read. Only the stored one can be extracted, while the
// unknown method gives a warning and no file.
TEST_F(ExtractSessionTest, UnknownMethodIsReportedAndOldStoredDataExtracted) {
  EXPECT_EQ(kExitWarning, Extract([](ArchiveWriter& w) {
              EntrySpec spec = File("unknown.bin");
              spec.unpackVersion = 20;
              spec.method = 0x33;
              w.AddEntry(spec, std::string("xx"));
              EntrySpec old = File("old-stored.txt");
              old.unpackVersion = 20;
              w.AddEntry(old, std::string("fine"));
            }));
  EXPECT_TRUE(frontEnd.Logged("Unknown method in unknown.bin"));
  EXPECT_EQ("<absent>", FileContent(Out("unknown.bin")));
  EXPECT_EQ("fine", FileContent(Out("old-stored.txt")));
}

// Neither the volume label nor the versioned entry raises a notice. The damaged header still
// yields its data, with a warning. The authenticity block ends the walk, so after.txt is never
// reached.
TEST_F(ExtractSessionTest, BlocksThatEndOrSkipEntries) {
  int code = Extract([](ArchiveWriter& w) {
    EntrySpec label = File("LABEL");
    label.hostSystem = kHostMsDos;
    label.attributes = kAttrVolumeLabel;
    w.AddEntry(label);
    EntrySpec versioned = File("file.txt;2");
    versioned.extraFlags = kFileVersioned;
    w.AddEntry(versioned, std::string("v2"));
    EntrySpec damaged = File("damaged-header.txt");
    damaged.wrongCrc = true;
    w.AddEntry(damaged, std::string("data is fine"));
    w.AddEntry(File("before.txt"), std::string("b"));
    RawBlockSpec authenticity;
    authenticity.type = kBlockAuthenticity;
    authenticity.body = {1, 2, 3, 4};
    w.WriteRawBlock(authenticity);
    w.AddEntry(File("after.txt"), std::string("a"));
  });
  EXPECT_EQ(kExitWarning, code) << "the damaged header";
  EXPECT_EQ((std::vector<std::string>{"damaged-header.txt", "before.txt"}), frontEnd.notices);
  EXPECT_EQ("data is fine", FileContent(Out("damaged-header.txt")));
  EXPECT_EQ("b", FileContent(Out("before.txt")));
  EXPECT_EQ("<absent>", FileContent(Out("after.txt")));
}

TEST_F(ExtractSessionTest, FolderOverAnExistingFile) {
  for (char answer : {'Y', 'N'}) {
    SCOPED_TRACE(answer);
    ScratchFolder::RemoveTree(Out(""));
    TheErrorState().Reset();
    MakeFile(Out("name"), "file");
    frontEnd.replaceAnswers = {answer};
    frontEnd.replaceQuestions.clear();
    int code = Extract([](ArchiveWriter& w) { w.AddEntry(Folder("name")); });
    // The question names the full output path, not the name stored in the archive.
    EXPECT_EQ(std::vector<std::string>{Out("name")}, frontEnd.replaceQuestions);
    if (answer == 'Y') {
      EXPECT_EQ(kExitSuccess, code);
      EXPECT_TRUE(IsFolderAttribute(ReadAttributes(Out("name").c_str(), nullptr)));
    } else {
      // Declining leaves the existing file in place, so the folder cannot be made and the run
      // reports a create error.
      EXPECT_EQ(kExitCreate, code);
      EXPECT_TRUE(frontEnd.Logged("Cannot create folder " + Out("name")));
      EXPECT_EQ("file", FileContent(Out("name")));
    }
  }
}

TEST_F(ExtractSessionTest, ReplaceAnswersForFiles) {
  MakeFile(Out("keep.txt"), "old keep");
  MakeFile(Out("swap.txt"), "old swap");
  // The answers are used in entry order: N for keep.txt, then Y for swap.txt.
  frontEnd.replaceAnswers = {'N', 'Y'};
  int code = Extract([](ArchiveWriter& w) {
    w.AddEntry(File("keep.txt"), std::string("new keep"));
    w.AddEntry(File("swap.txt"), std::string("new swap"));
  });
  EXPECT_EQ(kExitSuccess, code);
  EXPECT_EQ("old keep", FileContent(Out("keep.txt")));
  EXPECT_EQ("new swap", FileContent(Out("swap.txt")));
  EXPECT_EQ(1, extracted);

  // Every file skipped: nothing extracted is a warning.
  TheErrorState().Reset();
  frontEnd.replaceAnswers = {'N'};
  EXPECT_EQ(kExitWarning, Extract([](ArchiveWriter& w) {
              w.AddEntry(File("keep.txt"), std::string("new keep"));
            }));
  EXPECT_EQ("old keep", FileContent(Out("keep.txt")));
}

TEST_F(ExtractSessionTest, CancelAtAFileStartStopsTheWalk) {
  auto three = [](ArchiveWriter& w) {
    w.AddEntry(File("1.txt"), std::string("1"));
    w.AddEntry(File("2.txt"), std::string("2"));
    w.AddEntry(File("3.txt"), std::string("3"));
  };
  frontEnd.cancelAtNotice = 2;
  EXPECT_EQ(kExitSuccess, Extract(three)) << "the front end turns this into 255";
  EXPECT_EQ(1, extracted);
  EXPECT_EQ("<absent>", FileContent(Out("2.txt")));

  TheErrorState().Reset();
  ScratchFolder::RemoveTree(Out(""));
  // The first run left CancelRequested set on the shared front end, so it must be put back before
  // the walk can run again.
  frontEnd.cancelState = Running;
  frontEnd.notices.clear();
  frontEnd.cancelAtNotice = 1;
  // A cancel at the very first notice extracts nothing, and this is reported as a warning rather
  // than a success.
  EXPECT_EQ(kExitWarning, Extract(three)) << "nothing was extracted";
}

TEST_F(ExtractSessionTest, DeclinedFilePasswordStopsWithAMessage) {
  auto archive = [](ArchiveWriter& w) {
    w.AddEntry(File("plain.txt"), std::string("p"));
    EntrySpec secret = File("secret.txt");
    secret.extraFlags = kFileEncrypted;
    w.AddEntry(secret, std::string("0123456789abcdef"));
    w.AddEntry(File("later.txt"), std::string("l"));
  };
  // Declined: the run is cancelled, which the front end turns into its exit code.
  EXPECT_EQ(kExitSuccess, Extract(archive));
  EXPECT_EQ(1, frontEnd.passwordRequests);
  EXPECT_TRUE(frontEnd.Logged("Wrong password for secret.txt"));
  EXPECT_EQ("<absent>", FileContent(Out("secret.txt")));
  EXPECT_EQ("<absent>", FileContent(Out("later.txt")));

  // An empty password stops the walk just the same, but nothing cancels the run: files were
  // left out, so the run must not end as a success.
  ScratchFolder::RemoveTree(Out(""));
  TheErrorState().Reset();
  frontEnd.ClearLog();
  frontEnd.cancelState = Running;
  // With this off, the empty reply is taken as a confirmed password. The walk still stops at
  // secret.txt, but the cancel state stays Running.
  frontEnd.emptyPasswordCancels = false;  // an empty entry confirmed
  EXPECT_EQ(kExitWarning, Extract(archive));
  EXPECT_EQ(Running, frontEnd.cancelState);
  EXPECT_TRUE(frontEnd.Logged("Wrong password for secret.txt"));
  EXPECT_EQ("p", FileContent(Out("plain.txt")));
  EXPECT_EQ("<absent>", FileContent(Out("later.txt")));
}

// A stored entry encrypted under password, with a salt, as unpack version 29 or 36 keeps it.
void AddEncrypted(ArchiveWriter& w, const std::string& name, const std::string& data,
                  const char* password, uint8_t version) {
  // The salt's last byte is the first character of the name, so one.txt and two.txt are encrypted
  // under different salts.
  std::array<uint8_t, kSaltSize> salt = {1, 2, 3, 4, 5, 6, 7, static_cast<uint8_t>(name[0])};
  std::string packed = data;
  // Pads to whole AES blocks. "the first secret" stays 16 bytes, and the 35-byte second text
  // becomes 48.
  packed.resize((data.size() + 15) / 16 * 16, '\0');
  AesEncryptor encryptor;
  // Version 36 and later derive the key with preserveInput on, and version 29 with it off, so
  // extraction must pick the mode from the entry's version.
  SetPasswordKey(encryptor, password, salt.data(), version >= 36);
  EncryptCbc(encryptor, reinterpret_cast<unsigned char*>(&packed[0]),
             static_cast<int32_t>(packed.size()));
  EntrySpec spec = File(name);
  spec.extraFlags = kFileEncrypted;
  spec.unpackVersion = version;
  spec.salt = salt;
  spec.unpackedSize = data.size();
  // The CRC and size describe the unpadded data, so the trailing zeros added for padding are never
  // part of the checked output.
  spec.dataCrc = TextCrc(data);
  w.AddEntry(spec, packed);
}

TEST_F(ExtractSessionTest, EncryptedFilesWithTheRightAndAWrongPassword) {
  auto archive = [](ArchiveWriter& w) {
    // The two entries use versions 29 and 36, one per key-derivation mode, under the same
    // password.
    AddEncrypted(w, "one.txt", "the first secret", "right", 29);
    AddEncrypted(w, "two.txt", "and the second one, a little longer", "right", 36);
  };
  frontEnd.password = "right";
  EXPECT_EQ(kExitSuccess, Extract(archive));
  // Both files are opened with a single request, even though their salts and versions differ.
  EXPECT_EQ(1, frontEnd.passwordRequests) << "one password serves the run";
  EXPECT_EQ("the first secret", FileContent(Out("one.txt")));
  EXPECT_EQ("and the second one, a little longer", FileContent(Out("two.txt")));

  ScratchFolder::RemoveTree(Out(""));
  frontEnd.password = "wrong";
  // The wrong key decrypts to data whose CRC fails. That failure is reported as a possible wrong
  // password, and neither file is kept.
  EXPECT_EQ(kExitCrc, Extract(archive));
  EXPECT_TRUE(frontEnd.Logged("CRC failed in the encrypted file one.txt (wrong password ?)"));
  EXPECT_EQ("<absent>", FileContent(Out("one.txt")));
  EXPECT_EQ("<absent>", FileContent(Out("two.txt")));
}

TEST_F(ExtractSessionTest, EncryptedHeadersAndDataTakeOnePassword) {
  frontEnd.password = "both";
  MainSpec main;
  main.flags = kMainEncryptedHeaders;
  Prepare(
      [](ArchiveWriter& w) {
        EntrySpec a = File("hidden-name.txt");
        a.encrypted = true;
        w.AddEntry(a, std::string("header and data encrypted"));
        EntrySpec b = File("second.txt");
        b.encrypted = true;
        b.unpackVersion = 36;
        w.AddEntry(b, std::string("another"));
      },
      main, "both");
  EXPECT_EQ(kExitSuccess, Run());
  EXPECT_EQ(1, frontEnd.passwordRequests) << "the archive password also opens the files";
  EXPECT_EQ("header and data encrypted", FileContent(Out("hidden-name.txt")));
  EXPECT_EQ("another", FileContent(Out("second.txt")));
}

// As kubpack -hp -v36 makes them: a folder, stored and compressed files; then the same
// archive under a wrong password, which the first header already fails.
TEST_F(ExtractSessionTest, EncryptedHeadersWithCompressedDataAndAWrongPassword) {
  std::string text;
  // Cycles 37 short distinct lines, giving 3000 lines of repetitive text for the encoder.
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i % 37) + "\n";
  LzEncoder encoder;
  std::vector<uint8_t> packed;
  ASSERT_TRUE(encoder.Compress(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 3,
                               false, &packed));
  MainSpec main;
  main.flags = kMainEncryptedHeaders | kMainEncryptVersion;
  main.encryptVersion = 36;
  auto archive = [&](ArchiveWriter& w) {
    // Extract passes no password to Prepare, so it is set on the writer here, before any entry is
    // added.
    w.SetPassword("right");
    w.AddEntry(Folder("dir"));
    EntrySpec stored = File("dir\\stored.txt");
    stored.encrypted = true;
    stored.unpackVersion = 36;
    w.AddEntry(stored, std::string("stored and sealed"));
    EntrySpec compressed = File("compressed.txt");
    compressed.encrypted = true;
    compressed.method = 0x33;
    compressed.unpackedSize = text.size();
    compressed.dataCrc = TextCrc(text);
    w.AddEntry(compressed, packed.data(), packed.size());
  };
  frontEnd.password = "right";
  EXPECT_EQ(kExitSuccess, Extract(archive, main));
  EXPECT_EQ(1, frontEnd.passwordRequests);
  EXPECT_EQ("stored and sealed", FileContent(Out("dir\\stored.txt")));
  EXPECT_EQ(text, FileContent(Out("compressed.txt")));

  ScratchFolder::RemoveTree(Out(""));
  TheErrorState().Reset();
  frontEnd.password = "wrong";
  // Runs the archive from the first run again. A wrong password already fails the first encrypted
  // header, so the message names the archive itself and nothing is created.
  EXPECT_EQ(kExitCrc, Run());
  EXPECT_TRUE(frontEnd.Logged("CRC failed in the encrypted file " + scratch.File("test.kub") +
                              " (wrong password ?)"));
  EXPECT_TRUE(Tree(Out("")).empty());
}

TEST_F(ExtractSessionTest, TestRunChecksWithoutWriting) {
  int code = Extract(
      [](ArchiveWriter& w) {
        w.AddEntry(Folder("dir"));
        w.AddEntry(File("dir\\good.txt"), std::string("good"));
        EntrySpec bad = File("bad.txt");
        bad.dataCrc = 1;
        w.AddEntry(bad, std::string("bad"));
      },
      MainSpec(), RunCommand::Test);
  EXPECT_EQ(kExitCrc, code);
  EXPECT_TRUE(frontEnd.Logged("CRC failed in bad.txt"));
  // Even the folder entry leaves nothing behind when the command only tests.
  EXPECT_TRUE(Tree(Out("")).empty());
}

#ifndef _WIN32
using ExtractSessionDeathTest = ExtractSessionTest;

TEST_F(ExtractSessionDeathTest, FullDiskLeavesNoPartialFile) {
  // The probe is the output path of the file that cannot be completed.
  frontEnd.probe = Out("big.bin");
  Prepare([](ArchiveWriter& w) {
    w.AddEntry(File("small.txt"), std::string("s"));
    w.AddEntry(File("big.bin"), std::string(300000, 'x'));
  });
  auto runWithSmallDisk = [this] {
    // With SIGXFSZ ignored, a write past the limit fails instead of killing the child. 200000
    // bytes lies below the 300000-byte file, so its write fails partway through.
    signal(SIGXFSZ, SIG_IGN);  // a failed write instead of a signal
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 200000;
    setrlimit(RLIMIT_FSIZE, &limit);
    Run();
  };
  // The run happens in a child process that must exit with kExitWrite. Its output must show the
  // probe file gone and a single question about the full disk.
  EXPECT_EXIT(runWithSmallDisk(),
      ::testing::ExitedWithCode(kExitWrite),
      "recorded=5 probe=gone last=Write error in the file .*big.bin. Probably the disk is full;"
      " questions=1");
  // The child wrote to the same scratch folder, so the small file it completed before the failure
  // is still there to read.
  EXPECT_EQ("s", FileContent(Out("small.txt")));
}
#endif

}  // namespace
