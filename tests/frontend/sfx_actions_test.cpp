// The portable parts of the actions: program commands, the saved-destination value name, the
// Delete safety checks and the names a shortcut is made of.
#include "frontend/sfx_actions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(SplitProgramCommand, SplitsProgramAndParameters) {
  struct Case {
    std::string command;
    std::string file;
    std::string parameters;
    bool installVerb;
    bool isExe;
  };
  const Case cases[] = {
      {"setup.exe /silent /s /q", "setup.exe", "/silent /s /q", false, true},
      {"\"C:\\My App\\setup.exe\" /x", "C:\\My App\\setup.exe", " /x", false, true},
      {"\"C:\\My App\\Setup.EXE\"", "C:\\My App\\Setup.EXE", "", false, true},
      {"\"C:\\no closing quote.exe /x", "C:\\no closing quote.exe /x", "", false, false},
      {"readme.txt", "readme.txt", "", false, false},
      {"driver.inf", "driver.inf", "", true, false},
      {"DRIVER.INF extra", "DRIVER.INF", "extra", true, false},
      {"setup.exe/silent", "setup.exe", "/silent", false, true},
      {"a  b", "a", " b", false, false},
      {"x.exe.txt", "x.exe.txt", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ProgramCommand command;
    ASSERT_TRUE(SplitProgramCommand(c.command.c_str(), &command));
    EXPECT_EQ(command.file, c.file);
    EXPECT_EQ(command.parameters, c.parameters);
    EXPECT_EQ(command.installVerb, c.installVerb);
    EXPECT_EQ(command.isExe, c.isExe);
  }
}

TEST(SplitProgramCommand, RefusesWhatTheBuffersCannotHold) {
  ProgramCommand command;
  // 1023 parameter characters fit and 1024 are refused. So is a 1024-character file, which leaves
  // command.file empty.
  EXPECT_TRUE(SplitProgramCommand(("a.exe " + std::string(1023, 'p')).c_str(), &command));
  EXPECT_FALSE(SplitProgramCommand(("a.exe " + std::string(1024, 'p')).c_str(), &command));
  EXPECT_FALSE(SplitProgramCommand(std::string(1024, 'f').c_str(), &command));
  EXPECT_STREQ(command.file, "");
}

TEST(RegistryValueName, ReplacesDriveAndSeparatorCharacters) {
  char name[kNameBufferSize];
  // Each ':' and each separator of either kind becomes '%', so "C:\" gives "C%%".
  RegistryValueName("C:\\Program Files/App", name);
  EXPECT_STREQ(name, "C%%Program Files%App");
  RegistryValueName("\\\\server\\share", name);
  EXPECT_STREQ(name, "%%server%share");
}

TEST(IsRootDestination, KnowsDriveAndShareRoots) {
  // Only a bare drive, with or without its separator, or a bare \\server\share, with or without a
  // trailing separator, counts as a root.
  const std::pair<std::string, bool> cases[] = {
      {"C:\\", true},          {"C:", true},
      {"\\\\srv\\share", true}, {"\\\\srv\\share\\", true},
      {"C:\\App", false},      {"\\\\srv\\share\\app", false},
      {"D:\\Games\\Old", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsRootDestination(c.first.c_str()), c.second) << c.first;
}

TEST(IsSafeDeleteMask, RefusesMasksThatLeaveTheDestination) {
  // A mask is refused when it is empty, contains any colon, starts with a separator, or has a
  // component of dots only, whatever its count: "..", "...", "." or ".. ". Dots inside a longer
  // name, as in "..x" or "file.", pass.
  const std::pair<std::string, bool> cases[] = {
      {"*.tmp", true},        {"*.*", true},           {"*", true},
      {"sub\\*.log", true},   {"a/b", true},           {"..x", true},
      {"file.", true},        {"", false},             {"..", false},
      {"..\\*", false},       {"sub\\..\\..\\x", false}, {"a/../b", false},
      {"C:\\*", false},       {"c:x", false},          {"name:stream", false},
      {"\\*", false},         {"/etc/x", false},       {"\\\\srv\\share\\*", false},
      {"...\\x", false},      {"a\\.. \\b", false},    {".\\x", false},
      {"sub\\.", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSafeDeleteMask(c.first.c_str()), c.second) << c.first;
}

TEST(ShortcutFolderId, MapsTheKindLetter) {
  // Only the first letter counts, in either case. Any letter other than P, S or T, and the empty
  // string, give 16.
  const std::pair<std::string, int> cases[] = {
      {"P", 2}, {"p", 2}, {"S", 11}, {"s", 11}, {"T", 7}, {"t", 7},
      {"D", 16}, {"x", 16}, {"", 16}, {"Programs", 2}};
  for (const auto& c : cases) EXPECT_EQ(ShortcutFolderId(c.first.c_str()), c.second) << c.first;
}

// Stands in for the file system: the callback looks the path up in the set passed through the
// context pointer.
struct Existing {
  std::set<std::string> paths;
  static bool Exists(const char* path, void* context) {
    return static_cast<Existing*>(context)->paths.count(path) != 0;
  }
};

// For an unquoted field, the longest prefix ending before a space or '/' that exists is the
// target, and the rest, with leading spaces trimmed, are the arguments. If no prefix exists, the
// whole field is the target. A quoted field takes the quoted part without any check and keeps the
// rest verbatim.
TEST(ResolveShortcutTarget, FindsTheLongestExistingPrefix) {
  struct Case {
    std::string field;
    std::set<std::string> existing;
    std::string target;
    std::string arguments;
  };
  const Case cases[] = {
      {"prog.exe -x", {"prog.exe"}, "prog.exe", "-x"},
      {"prog.exe   -x  y", {"prog.exe"}, "prog.exe", "-x  y"},
      {"prog.exe/x", {"prog.exe"}, "prog.exe", "/x"},
      {"My App\\prog.exe -x", {"My App\\prog.exe"}, "My App\\prog.exe", "-x"},
      {"a b c", {"a", "a b"}, "a b", "c"},
      {"a b c", {"a"}, "a", "b c"},
      {"prog.exe", {"prog.exe"}, "prog.exe", ""},
      {"with space.exe", {"with space.exe", "with"}, "with space.exe", ""},
      {"missing -x", {}, "missing -x", ""},
      {"\"C:\\My App\\prog.exe\" -x", {}, "C:\\My App\\prog.exe", " -x"},
      {"\"open only", {}, "open only", ""},
      {"\"", {}, "", ""},
      {"", {}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    Existing existing{c.existing};
    ShortcutTarget resolved;
    ResolveShortcutTarget(c.field.c_str(), &resolved, Existing::Exists, &existing);
    EXPECT_EQ(resolved.target, c.target);
    EXPECT_EQ(resolved.arguments, c.arguments);
  }
}

TEST(ShortcutLinkName, AddsTheLinkExtensionWhenMissing) {
  struct Case {
    std::string name;
    std::string target;
    std::string link;
  };
  const Case cases[] = {
      {"App", "app.exe", "App.lnk"},
      {"", "prog.exe", "prog.exe.lnk"},
      {"", "bin\\prog.exe -x", "prog.exe -x.lnk"},
      {"", "\"C:\\x\\prog.exe\" -x", "prog.exe -x.lnk"},
      {"Link.LNK", "a.exe", "Link.LNK"},
      {"sub\\Name.txt", "a.exe", "Name.txt.lnk"},
  };
  for (const Case& c : cases) {
    char link[kNameBufferSize];
    ASSERT_TRUE(ShortcutLinkName(c.name.c_str(), c.target.c_str(), link)) << c.name;
    EXPECT_EQ(link, c.link);
  }
  char link[kNameBufferSize];
  // A target that ends in a separator gives no name, and a 1020-character name does not fit the
  // buffer.
  EXPECT_FALSE(ShortcutLinkName("", "folder\\", link));
  EXPECT_FALSE(ShortcutLinkName(std::string(1020, 'n').c_str(), "", link));
}

// Keeps the six shortcut fields, in the order kind, target, folder, description, name, icon, as
// owned strings. PlanShortcut gets them as an array of char pointers into those strings.
class Plan {
 public:
  Plan(std::string kind, std::string target, std::string folder, std::string description,
       std::string name, std::string icon)
      : values_{kind, target, folder, description, name, icon} {
    // &values_[i][0] is valid for an empty string too; it points at the terminator.
    for (int i = 0; i < 6; i++) fields_[i] = &values_[i][0];
  }
  bool Make(const char* special, const std::set<std::string>& existing) {
    existing_.paths = existing;
    return PlanShortcut(fields_, special, &plan, Existing::Exists, &existing_);
  }
  ShortcutPlan plan;

 private:
  std::string values_[6];
  char* fields_[6];
  Existing existing_;
};

// The link folder is the special folder, a separator, the group folder and a closing separator. A
// special folder that already ends in a separator gets no second one. An empty description or icon
// becomes nullptr.
TEST(PlanShortcut, PutsTheLinkBelowTheSpecialFolder) {
  Plan group("P", "prog.exe", "Group", "Runs it", "", "");
  ASSERT_TRUE(group.Make("C:\\Start\\Programs", {"prog.exe"}));
  EXPECT_STREQ(group.plan.linkFolder, "C:\\Start\\Programs\\Group\\");
  EXPECT_STREQ(group.plan.linkFile, "C:\\Start\\Programs\\Group\\prog.exe.lnk");
  EXPECT_STREQ(group.plan.target.target, "prog.exe");
  EXPECT_STREQ(group.plan.description, "Runs it");
  EXPECT_EQ(group.plan.iconFile, nullptr);

  Plan desktop("D", "prog.exe -x", "", "", "Prog", "prog.ico");
  ASSERT_TRUE(desktop.Make("C:\\Desktop\\", {"prog.exe"}));
  EXPECT_STREQ(desktop.plan.linkFile, "C:\\Desktop\\Prog.lnk");
  EXPECT_STREQ(desktop.plan.target.arguments, "-x");
  EXPECT_EQ(desktop.plan.description, nullptr);
  EXPECT_STREQ(desktop.plan.iconFile, "prog.ico");
}

TEST(PlanShortcut, RefusesFoldersOutsideAndMissingPieces) {
  // Each folder climbs out of, or replaces, the special folder. PlanShortcut also refuses an empty
  // special folder, an empty target and a folder too long to fit.
  const std::string folders[] = {"..\\..\\Windows", "C:\\Elsewhere", "\\Root", "a\\..\\.."};
  for (const std::string& folder : folders) {
    Plan plan("D", "prog.exe", folder, "", "", "");
    EXPECT_FALSE(plan.Make("C:\\Desktop", {"prog.exe"})) << folder;
  }
  EXPECT_FALSE(Plan("D", "prog.exe", "", "", "", "").Make("", {"prog.exe"}));
  EXPECT_FALSE(Plan("D", "", "", "", "", "").Make("C:\\Desktop", {}));
  EXPECT_FALSE(Plan("D", "prog.exe", std::string(1000, 'g'), "", "", "").Make("C:\\Desktop", {}));
}

}  // namespace
