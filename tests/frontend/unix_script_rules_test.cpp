// The script's commands on a Unix-like system: destinations with home and variable
// references, the Windows folders' stand-ins, programs that cannot run, command words and
// menu entries; and the Path command over a host that expands destinations that way.
#include "frontend/unix_script_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "frontend/sfx_script.h"
#include "platform/memory.h"
#include "support/recording_front_end.h"
#include "support/recording_script_host.h"

namespace {

using Variables = std::map<std::string, std::string>;

// Tests the Unix helpers behind script commands, with variables looked up through this function.
// It reads a std::map passed as the opaque context and returns null for a name the map lacks, so
// each test sets exactly the variables it needs. WindowsFolderStandIn, ExpandPercentReferences and
// ExpandHomeAndVariables are checked against such maps. IsWindowsOnlyProgram, SplitCommandWords
// and FormatDesktopEntry run on their own. UnixPathHost then drives the Path command through
// ExpandHomeAndVariables to see which destinations go under the program folder.
const char* Look(const char* name, void* context) {
  const Variables& variables = *static_cast<const Variables*>(context);
  auto found = variables.find(name);
  return found != variables.end() ? found->second.c_str() : nullptr;
}

// HOME, TMPDIR and APP are set and no XDG variable is, so the home-based folders apply.
const Variables kUser = {{"HOME", "/home/ann"}, {"TMPDIR", "/var/tmp"}, {"APP", "demo"}};

TEST(WindowsFolderStandIn, MapsTheWindowsFoldersToTheUsersOwn) {
  struct Case {
    const char* name;
    bool root;
    Variables variables;
    const char* expected;  // null: no stand-in
  };
  const Variables xdg = {{"HOME", "/home/ann"},
                         {"XDG_DATA_HOME", "/data"},
                         {"XDG_CONFIG_HOME", "/conf"}};
  // Names match in any case, and (x86) shares the plain folder, while root gets /opt. A set XDG
  // directory replaces the home-based one, but a relative one is ignored. TEMP follows TMPDIR, and
  // TMP falls back to /tmp with nothing set. Without HOME the home-based names get nothing.
  const Case cases[] = {
      {"ProgramFiles", false, kUser, "/home/ann/.local/share"},
      {"programfiles(x86)", false, kUser, "/home/ann/.local/share"},
      {"ProgramFiles", true, kUser, "/opt"},
      {"ProgramFiles", false, xdg, "/data"},
      {"APPDATA", false, kUser, "/home/ann/.config"},
      {"AppData", false, xdg, "/conf"},
      {"LOCALAPPDATA", false, xdg, "/data"},
      {"USERPROFILE", false, kUser, "/home/ann"},
      {"TEMP", false, kUser, "/var/tmp"},
      {"TMP", false, {}, "/tmp"},
      {"windir", false, kUser, nullptr},
      {"USERPROFILE", false, {}, nullptr},  // no home: no stand-in
      {"APPDATA", false, {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "relative"}}, "/h/.config"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 64 bytes hold every expected value here.
    char out[64];
    Variables variables = c.variables;
    bool found = WindowsFolderStandIn(c.name, c.root, Look, &variables, out, sizeof(out));
    EXPECT_EQ(found, c.expected != nullptr);
    if (c.expected != nullptr) EXPECT_STREQ(out, c.expected);
  }
  // /home/ann needs 10 bytes with its terminator, so an 8-byte buffer refuses it.
  char small[8];
  Variables variables = kUser;
  EXPECT_FALSE(WindowsFolderStandIn("USERPROFILE", false, Look, &variables, small, sizeof(small)));
}

TEST(ExpandPercentReferences, PrefersSetVariablesThenStandIns) {
  struct Case {
    const char* text;
    const char* expected;
    bool standIn;
  };
  // A reference to a set variable expands from it, or else a known Windows folder gives its
  // mapping and sets standIn. Unknown names, %% and an unclosed % stay as written.
  const Case cases[] = {
      {"%APP%\\x", "demo\\x", false},
      {"%ProgramFiles%\\%APP%", "/home/ann/.local/share\\demo", true},
      {"%HOME%", "/home/ann", false},  // a set variable wins over any stand-in
      {"%UNSET%x%APP%", "%UNSET%xdemo", false},
      {"100%% %APP", "100%% %APP", false},
  };
  Variables variables = kUser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char out[128];
    bool standIn = false;
    // done counts the bytes written, terminator included.
    uint32_t done = ExpandPercentReferences(c.text, out, sizeof(out), false, Look, &variables,
                                            &standIn);
    EXPECT_STREQ(out, c.expected);
    EXPECT_EQ(done, std::strlen(c.expected) + 1);
    EXPECT_EQ(standIn, c.standIn);
  }
  // %HOME% expands to 9 characters; a 6-byte buffer holds only the first five and the terminator,
  // and the call returns 0.
  char small[6];
  EXPECT_EQ(ExpandPercentReferences("%HOME%", small, sizeof(small), false, Look, &variables,
                                    nullptr),
            0u);
  EXPECT_STREQ(small, "/home");
}

TEST(ExpandHomeAndVariables, ExpandsAsPeopleWriteDestinations) {
  // '~' expands only at the start and before '/', '\' or the end, and $NAME stops at the first
  // character that cannot be in a name, so $APP-1 stops at '-'. Unset names, an unclosed or empty
  // ${} and a lone $ stay literal. In $$APP the first $ starts no name.
  const std::pair<const char*, const char*> cases[] = {
      {"~", "/home/ann"},
      {"~/apps/x", "/home/ann/apps/x"},
      {"~\\apps", "/home/ann\\apps"},
      {"~bob/x", "~bob/x"},  // another user's home is not looked up
      {"a/~/b", "a/~/b"},
      {"$HOME/x", "/home/ann/x"},
      {"${HOME}x", "/home/annx"},
      {"/opt/$APP-1", "/opt/demo-1"},
      {"$UNSET/x", "$UNSET/x"},
      {"${APP", "${APP"},
      {"${}", "${}"},
      {"cost$", "cost$"},
      {"$$APP", "$demo"},
  };
  Variables variables = kUser;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    char out[64];
    // Every case fits in 64 bytes, so each call returns true.
    ASSERT_TRUE(ExpandHomeAndVariables(c.first, out, sizeof(out), Look, &variables));
    EXPECT_STREQ(out, c.second);
  }
  char small[8];
  // "/home/ann/longer" is 16 characters, more than an 8-byte buffer holds, so the call fails.
  EXPECT_FALSE(ExpandHomeAndVariables("~/longer", small, sizeof(small), Look, &variables));
  Variables noHome;
  char out[16];
  // With HOME unset '~' stays as written and the call still succeeds.
  ASSERT_TRUE(ExpandHomeAndVariables("~/x", out, sizeof(out), Look, &noHome));
  EXPECT_STREQ(out, "~/x");
}

TEST(IsWindowsOnlyProgram, KnowsTheWindowsExtensions) {
  // Only the last extension counts, in any case: a bare "exe" has none and app.exe.sh ends in .sh.
  for (const char* name : {"setup.exe", "SETUP.EXE", "driver.inf", "run.bat", "x.cmd", "a.msi",
                           "dir\\tool.com"})
    EXPECT_TRUE(IsWindowsOnlyProgram(name)) << name;
  for (const char* name : {"setup.sh", "install", "readme.txt", "exe", "app.exe.sh"})
    EXPECT_FALSE(IsWindowsOnlyProgram(name)) << name;
}

TEST(SplitCommandWords, SplitsWithoutAShell) {
  struct Case {
    const char* command;
    std::vector<std::string> words;
  };
  // Double and single quotes group, and adjacent quoted pieces join into one word. A backslash
  // outside quotes escapes the next character; inside double quotes it escapes only '"' and '\'.
  // $, backticks and ; are plain words since no shell runs.
  const Case cases[] = {
      {"setup.sh --prefix /opt/x", {"setup.sh", "--prefix", "/opt/x"}},
      {"  a\t b  ", {"a", "b"}},
      {"\"my setup.sh\" 'it''s' x\\ y", {"my setup.sh", "its", "x y"}},
      {"say \"a \\\"b\\\" \\\\c \\d\"", {"say", "a \"b\" \\c \\d"}},
      {"run $HOME `id` ; rm -rf /", {"run", "$HOME", "`id`", ";", "rm", "-rf", "/"}},
      {"\"\" x", {"", "x"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    char buffer[256];
    const char* words[8];
    // Each word is copied with its terminator into buffer, words points at the copies, and the
    // result is their count.
    int count = SplitCommandWords(c.command, buffer, sizeof(buffer), words, 8);
    ASSERT_EQ(count, static_cast<int>(c.words.size()));
    for (int i = 0; i < count; ++i) EXPECT_EQ(words[i], c.words[i]);
  }
  char buffer[8];
  const char* words[2];
  // Unclosed quotes of either kind fail with -1.
  EXPECT_EQ(SplitCommandWords("\"open", buffer, sizeof(buffer), words, 2), -1);
  EXPECT_EQ(SplitCommandWords("'open", buffer, sizeof(buffer), words, 2), -1);
  // Three words do not fit two slots.
  EXPECT_EQ(SplitCommandWords("a b c", buffer, sizeof(buffer), words, 2), -1);
  // The 8 letters need 9 bytes with the terminator, and "abc defg" needs 4 + 5 = 9 as well, while
  // "abc def" needs exactly 8 and gives 2 words.
  EXPECT_EQ(SplitCommandWords("abcdefgh", buffer, sizeof(buffer), words, 2), -1);
  EXPECT_EQ(SplitCommandWords("abc defg", buffer, sizeof(buffer), words, 2), -1);
  EXPECT_EQ(SplitCommandWords("abc def", buffer, sizeof(buffer), words, 2), 2);
}

TEST(FormatDesktopEntry, WritesAnEntryWithQuotedArguments) {
  // The path has a space and is quoted, and '%' is doubled even outside quotes. A plain word stays
  // bare. A quote forces quoting, becomes \" and has that backslash doubled again.
  const char* exec[] = {"/home/ann/My App/run", "--size=50%", "plain", "a\"b"};
  DesktopEntry entry{"My App", exec, 4, "Runs it", "/home/ann/app.png", "/home/ann/My App"};
  char out[1024];
  ASSERT_TRUE(FormatDesktopEntry(entry, out, sizeof(out)));
  // Lines come in a fixed order: Type, Name, Comment, Exec, Path, Icon, then Terminal=false.
  EXPECT_STREQ(out,
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=My App\n"
               "Comment=Runs it\n"
               "Exec=\"/home/ann/My App/run\" --size=50%% plain \"a\\\\\"b\"\n"
               "Path=/home/ann/My App\n"
               "Icon=/home/ann/app.png\n"
               "Terminal=false\n");

  // A null comment and path and an empty icon leave their lines out.
  DesktopEntry bare{"x", exec + 2, 1, nullptr, "", nullptr};
  ASSERT_TRUE(FormatDesktopEntry(bare, out, sizeof(out)));
  EXPECT_STREQ(out, "[Desktop Entry]\nType=Application\nName=x\nExec=plain\nTerminal=false\n");
}

TEST(FormatDesktopEntry, RefusesLinesOfTheArchivesOwnAndTooLittleRoom) {
  const char* exec[] = {"/bin/app", "x\nExec=/bin/evil"};
  const char* plain[] = {"/bin/app"};
  // A newline, carriage return or tab in any field, argument included, would change the entry's
  // lines, so each is refused, as are an empty name and an entry with no arguments.
  const DesktopEntry refused[] = {
      {"App\nExec=/bin/evil", plain, 1, nullptr, nullptr, nullptr},
      {"App", plain, 1, "c\rd", nullptr, nullptr},
      {"App", plain, 1, nullptr, "i\tcon", nullptr},
      {"App", exec, 2, nullptr, nullptr, nullptr},
      {"", plain, 1, nullptr, nullptr, nullptr},
      {"App", plain, 0, nullptr, nullptr, nullptr},
  };
  char out[512];
  for (const DesktopEntry& entry : refused) {
    EXPECT_FALSE(FormatDesktopEntry(entry, out, sizeof(out))) << entry.name;
    // A refused entry leaves out as an empty string rather than a partial entry.
    EXPECT_STREQ(out, "");
  }
  DesktopEntry fine{"App", plain, 1, nullptr, nullptr, nullptr};
  // The smallest entry for App takes 71 characters, so 40 bytes refuse it whole.
  char small[40];
  EXPECT_FALSE(FormatDesktopEntry(fine, small, sizeof(small)));
  EXPECT_STREQ(small, "");
}

// ---- The Path command over a host that reads destinations as people write them here ----

class UnixPathHost : public RecordingScriptHost {
 public:
  // As the Linux stub does: expanded, then in the core's '\' form.
  bool ExpandDestination(const char* value, char* out, uint32_t size) override {
    // Fails when the expansion does not fit, then turns each '/' into '\', so ~/app becomes
    // \home\ann\app.
    if (!ExpandHomeAndVariables(value, out, size, Look, &variables)) return false;
    for (char* p = out; *p != 0; ++p)
      if (*p == '/') *p = '\\';
    return true;
  }
  // Same variables as kUser, so HOME is /home/ann.
  Variables variables = kUser;
};

// Runs only the Display pass, where Path acts, over a fresh state and UnixPathHost, and returns
// the destinations recorded.
std::vector<std::string> DestinationsOf(const std::string& comment, const std::string& programs) {
  RecordingFrontEnd frontEnd;
  SfxState state;
  UnixPathHost host;
  host.programFiles = programs;
  state.comment = static_cast<char*>(MemAlloc(comment.size() + 1));
  std::memcpy(state.comment, comment.c_str(), comment.size() + 1);
  state.commentLength = static_cast<int>(comment.size());
  RunScriptPass(ScriptPass::Display, state, host);
  MemFree(state.comment);
  return host.Calls("Destination");
}

TEST(ScriptPathOnUnix, RootedAndHomePathsAreNotPutUnderTheProgramFolder) {
  // In the last case ~/ and 1018 letters expand to /home/ann/ plus the letters, 1028 characters,
  // so that Path is ignored.
  const std::string programs = "/home/ann/.local/share";
  using Strings = std::vector<std::string>;
  // A result starting with '\' after conversion is rooted and stands alone, and quotes around the
  // value are removed before expanding.
  EXPECT_EQ(DestinationsOf("Path=~/app", programs), Strings{"\\home\\ann\\app"});
  EXPECT_EQ(DestinationsOf("Path=$HOME/a b", programs), Strings{"\\home\\ann\\a b"});
  EXPECT_EQ(DestinationsOf("Path=\"${HOME}/q\"", programs), Strings{"\\home\\ann\\q"});
  EXPECT_EQ(DestinationsOf("Path=/opt/app", programs), Strings{"\\opt\\app"});
  // ./app only drops its "./", and just a bare relative name goes under the program folder, joined
  // with '\' while the folder keeps its '/'.
  EXPECT_EQ(DestinationsOf("Path=./app", programs), Strings{"app"});
  EXPECT_EQ(DestinationsOf("Path=app", programs), Strings{"/home/ann/.local/share\\app"});
  // An expansion longer than a name may be is ignored like an over-long Path.
  EXPECT_EQ(DestinationsOf("Path=~/" + std::string(1018, 'x'), programs), Strings{});
}

}  // namespace
