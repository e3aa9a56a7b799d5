// The Linux self-extractor's script host: the terminal stands for the start dialog, the
// user's folders for the Windows ones, fork and exec for the shell.
#include "frontend/posix/posix_script_host.h"

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/posix/linux_sfx.h"
#include "frontend/sfx_actions.h"
#include "frontend/unix_script_rules.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/strings.h"

namespace {

// Caps the words a command may split into; RunProgram's argv holds these plus the shell, the
// arguments after "--" and the terminating null.
constexpr int kMaxWords = 256;
// The most bytes ReadSmallFile keeps (65536); a longer saved-paths file is cut at this length.
constexpr size_t kSavedPathsLimit = 0x10000;

// Adapter with the lookup signature that the expansion helpers take; the context pointer is unused
// because getenv needs none.
const char* Environment(const char* name, void*) { return getenv(name); }

// A name of the core ('\' separators) as the system writes it.
void SystemForm(const char* name, char* out, size_t size) {
  size_t i = 0;
  // Copies at most size - 1 characters and always terminates, so a long name is cut rather than
  // overflowing; for example "a\b\c" becomes "a/b/c".
  for (; name[i] != 0 && i + 1 < size; ++i) out[i] = name[i] == '\\' ? '/' : name[i];
  out[i] = 0;
}

// Uses stat, so a symbolic link counts by what it points to. executable is filled only for regular
// files and reflects the effective user's execute permission.
bool IsRegularFile(const char* path, bool* executable) {
  struct stat info;
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (executable != nullptr) *executable = access(path, X_OK) == 0;
  return true;
}

// $XDG_<name> when it is an absolute folder, else $HOME followed by fallback.
bool UserFolder(const char* xdgName, const char* fallback, char* out, size_t size) {
  const char* value = getenv(xdgName);
  out[0] = 0;
  // A relative or over-long XDG value is ignored and the HOME fallback is used; for example, with
  // XDG_CONFIG_HOME unset and HOME=/home/u, the result is "/home/u/.config".
  if (value != nullptr && value[0] == '/' && StrLength(value) < size) {
    StrCopy(out, value);
    return true;
  }
  const char* home = getenv("HOME");
  if (home == nullptr || home[0] == 0 || StrLength(home) + StrLength(fallback) >= size)
    return false;
  StrCopy(out, home);
  StrAppend(out, fallback);
  return true;
}

bool SavedPathsFile(char* out, size_t size) {
  char folder[kNameBufferSize];
  if (!UserFolder("XDG_CONFIG_HOME", "/.config", folder, sizeof(folder))) return false;
  // Leaves room in out for the fixed file-name suffix appended below.
  if (StrLength(folder) + 32 >= size) return false;
  StrCopy(out, folder);
  StrAppend(out, "/kubsfx/saved-paths");
  return true;
}

// The whole saved-paths file into a new buffer (malloc), or null.
char* ReadSmallFile(const char* path) {
  // O_NOFOLLOW makes the open fail when the file itself is a symbolic link, so no linked file is
  // read.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return nullptr;
  char* text = static_cast<char*>(malloc(kSavedPathsLimit + 1));
  size_t length = 0;
  if (text != nullptr) {
    for (;;) {
      // Each read asks only for the space left, so the loop stops at the limit even when the file
      // is larger, and the buffer keeps a byte for the terminator.
      ssize_t got = read(fd, text + length, kSavedPathsLimit - length);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      length += static_cast<size_t>(got);
      if (length == kSavedPathsLimit) break;
    }
    text[length] = 0;
  }
  close(fd);
  return text;
}

bool WriteAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    ssize_t done = write(fd, text, length);
    if (done < 0 && errno == EINTR) continue;
    // A write that reports zero bytes counts as failure, so the loop cannot spin forever.
    if (done <= 0) return false;
    text += done;
    length -= static_cast<size_t>(done);
  }
  return true;
}

int RemoveEntry(const char* path, const struct stat*, int kind, struct FTW*) {
  // With FTW_DEPTH, a folder arrives as FTW_DP after its contents are gone, so rmdir can succeed.
  // ENOENT counts as success because the entry is already absent, and -1 stops the walk.
  int result = kind == FTW_DP ? rmdir(path) : unlink(path);
  return result == 0 || errno == ENOENT ? 0 : -1;
}

// Adapter with the existence-callback signature that PlanShortcut takes.
bool FileExists(const char* path, void*) { return ::PathExists(path, nullptr); }

}  // namespace

// ---- Services ----

int RunAndWait(const char* const* argv) {
  // The program learns through this pipe whether exec failed; it closes on success.
  int report[2];
  // O_CLOEXEC on both ends makes the child's write end close when exec succeeds, so the parent's
  // read sees end of file; only a failed exec writes errno into it.
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  // Buffered output is flushed before fork so the child cannot carry a second copy of it.
  SysConsoleFlush();
  fflush(nullptr);
  pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (child == 0) {
    close(report[0]);
    execvp(argv[0], const_cast<char* const*>(argv));
    int error = errno;
    if (write(report[1], &error, sizeof(error)) < 0) {
    }
    // _exit skips exit handlers and stdio flushing in the child; 127 is the usual shell status for
    // a command that could not be run.
    _exit(127);
  }
  // The parent must close its write end, or the read below would never see end of file.
  close(report[1]);
  int error = 0;
  ssize_t got;
  do {
    got = read(report[0], &error, sizeof(error));
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A full errno read means exec failed, so the result is -1 even though the child exited with
  // 127.
  if (got == static_cast<ssize_t>(sizeof(error))) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // For example, a child ended by SIGTERM (15) gives 143, the way shells report it.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool RemoveTree(const char* path) {
  struct stat info;
  // lstat, not stat, so a symbolic link to a folder is unlinked and never walked into. A path that
  // is already gone counts as removed.
  if (lstat(path, &info) != 0) return errno == ENOENT;
  if (!S_ISDIR(info.st_mode)) return unlink(path) == 0;
  // FTW_PHYS does not follow links, FTW_MOUNT keeps the walk on one file system, and up to 16
  // descriptors stay open during the walk.
  return nftw(path, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) == 0;
}

bool MakePrivateTempFolder(const char* prefix, char* out, uint32_t size) {
  const char* folder = getenv("TMPDIR");
  // A relative TMPDIR is ignored in favour of /tmp.
  if (folder == nullptr || folder[0] != '/') folder = "/tmp";
  size_t length = StrLength(folder);
  while (length > 1 && folder[length - 1] == '/') --length;
  // Counts the separator, the prefix, the six template characters and the terminator; the last two
  // make up the 7.
  if (length + 1 + StrLength(prefix) + 7 > size) return false;
  StrCopyN(out, folder, length);
  out[length] = 0;
  StrAppend(out, "/");
  StrAppend(out, prefix);
  StrAppend(out, "XXXXXX");
  // A new folder of mode 0700 under a name nobody could have prepared.
  if (mkdtemp(out) == nullptr) {
    out[0] = 0;
    return false;
  }
  return true;
}

void ShowPaged(const char* text) {
  size_t length = StrLength(text);
  if (isatty(STDOUT_FILENO) == 1) {
    // The user's own PAGER is a command line of the user's, run as such; else more.
    const char* pager = getenv("PAGER");
    // Running PAGER through the shell lets it carry options, such as "less -R".
    const char* shellPager[] = {"/bin/sh", "-c", pager, nullptr};
    const char* more[] = {"more", nullptr};
    const char* const* argv = pager != nullptr && pager[0] != 0 ? shellPager : more;
    int feed[2];
    if (pipe2(feed, O_CLOEXEC) == 0) {
      SysConsoleFlush();
      fflush(nullptr);
      pid_t child = fork();
      // Only feed[0] is duplicated onto the standard input; the O_CLOEXEC write end closes at
      // exec, so the pager sees end of file once the parent closes its copy.
      if (child == 0) {
        dup2(feed[0], STDIN_FILENO);
        execvp(argv[0], const_cast<char* const*>(argv));
        _exit(127);
      }
      close(feed[0]);
      bool shown = false;
      if (child > 0) {
        // A pager quit early closes the pipe; that must not end this program.
        struct sigaction ignore = {}, saved;
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &saved);
        WriteAll(feed[1], text, length);
        close(feed[1]);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        sigaction(SIGPIPE, &saved, nullptr);
        // Only a normal exit other than 127 counts as shown. A failed exec or a pager killed by a
        // signal leads to the plain write below, so the text still reaches the user.
        shown = WIFEXITED(status) && WEXITSTATUS(status) != 127;
      } else {
        // fork failed: no pager, so the text is written directly.
        close(feed[1]);
      }
      if (shown) return;
    }
  }
  WriteAll(STDOUT_FILENO, text, length);
  // Adds a final line break so the prompt that follows starts on its own line.
  if (length > 0 && text[length - 1] != '\n') WriteAll(STDOUT_FILENO, "\n", 1);
}

bool ReadInputLine(char* buffer, uint32_t size) {
  if (size == 0) return false;
  uint32_t length = 0;
  bool any = false;
  for (;;) {
    char c;
    // One byte at a time, so nothing after the line break is taken from the input and the next
    // question finds its answer still there.
    ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) break;  // an interrupt gives up, as at the terminal
    if (got <= 0) break;
    any = true;
    if (c == '\n') break;
    // An over-long line is consumed in full, but only its first size - 1 bytes are kept.
    if (length + 1 < size) buffer[length++] = c;
  }
  // A Windows line end is trimmed: "yes\r\n" gives "yes".
  if (length > 0 && buffer[length - 1] == '\r') --length;
  buffer[length] = 0;
  // True for an empty line too; false only when nothing at all could be read, such as at end of
  // input.
  return any;
}

bool InputCarriesAnswers() {
  struct stat info;
  if (fstat(STDIN_FILENO, &info) != 0) return false;
  // A terminal, or a character device such as /dev/null, does not qualify here.
  return S_ISFIFO(info.st_mode) || S_ISREG(info.st_mode) || S_ISSOCK(info.st_mode);
}

bool IsRunningAsRoot() { return geteuid() == 0; }

// ---- The start dialog's stand-ins ----

void PosixScriptHost::SetTitle(const char* title) {
  // Titles longer than the field are cut, and the field always stays terminated.
  StrCopyN(title_, title, sizeof(title_) - 1);
  title_[sizeof(title_) - 1] = 0;
}

void PosixScriptHost::SetDestination(const char* path) {
  // The destination keeps its previous value.
  if (StartsWithDriveLetter(path)) {
    frontEnd_.Note("Path \"%s\" names a Windows drive, which has no meaning here; skipped", path);
    return;
  }
  StrCopyN(destination_, path, sizeof(destination_) - 1);
  destination_[sizeof(destination_) - 1] = 0;
}

void PosixScriptHost::GetDestination(char* out, uint32_t size) {
  // With no room at all, nothing is written, not even the terminator.
  if (size == 0) return;
  StrCopyN(out, destination_, size - 1);
  out[size - 1] = 0;
}

// There is no drop-down list at the terminal, so choices are dropped.
void PosixScriptHost::AddDestinationChoice(const char*) {}

void PosixScriptHost::SetLicenseTitle(const char* title) {
  StrCopyN(licenseTitle_, title, sizeof(licenseTitle_) - 1);
  licenseTitle_[sizeof(licenseTitle_) - 1] = 0;
}

// There is no dialog to close at the terminal.
void PosixScriptHost::EndStartDialog(int) {}

bool PosixScriptHost::AskYesNo(const char* question, const char* title) {
  char text[2 * kNameBufferSize + 16];
  text[0] = 0;
  // The title prefix is used only when it is non-empty and short enough; for example, "Setup" and
  // "Continue?" give "Setup: Continue?". The question is cut to fit what is left.
  if (title[0] != 0 && StrLength(title) < kNameBufferSize) {
    StrCopy(text, title);
    StrAppend(text, ": ");
  }
  size_t used = StrLength(text);
  StrCopyN(text + used, question, sizeof(text) - used - 1);
  text[sizeof(text) - 1] = 0;
  return frontEnd_.AskYes(text);
}

// ---- The system ----

uint32_t PosixScriptHost::ExpandEnvironment(const char* text, char* out, uint32_t size) {
  bool standIn = false;
  uint32_t done =
      ExpandPercentReferences(text, out, size, IsRunningAsRoot(), Environment, nullptr, &standIn);
  if (standIn && notesWanted_ && done != 0)
    frontEnd_.Note("\"%s\": a Windows folder is taken as \"%s\" here", text, out);
  return done;
}

void PosixScriptHost::ProgramFilesFolder(char* out, uint32_t size) {
  if (!WindowsFolderStandIn("ProgramFiles", IsRunningAsRoot(), Environment, nullptr, out, size))
    out[0] = 0;
  // The note is given once per host, the first time a non-empty folder is produced.
  if (!programFolderNoted_ && out[0] != 0) {
    programFolderNoted_ = true;
    frontEnd_.Note("the program folder of a relative Path is \"%s\" here", out);
  }
}

void PosixScriptHost::TempFolder(char* out, uint32_t size) {
  // A failed lookup leaves an empty string rather than stale bytes.
  if (!SysGetTempFolder(out, size)) out[0] = 0;
}

bool PosixScriptHost::PathExists(const char* path) { return ::PathExists(path, nullptr); }

bool PosixScriptHost::ExpandDestination(const char* value, char* out, uint32_t size) {
  // Handles a leading "~" and variable references; a false result makes the caller ignore the Path
  // command.
  if (!ExpandHomeAndVariables(value, out, size, Environment, nullptr)) return false;
  // In the core's form, so that "/opt/x" counts as rooted and "./x" as relative.
  BackslashSeparators(out);
  return true;
}

bool PosixScriptHost::LoadSavedPath(const char* valueName, char* out, uint32_t size) {
  char file[kNameBufferSize];
  if (!SavedPathsFile(file, sizeof(file))) return false;
  char* text = ReadSmallFile(file);
  if (text == nullptr) return false;
  bool found = false;
  size_t nameLength = StrLength(valueName);
  // Each line is "name<TAB>path". The first matching line that fits in out wins; a path too long
  // for out is skipped and the search goes on.
  for (char* line = text; *line != 0 && !found;) {
    char* end = StrFindChar(line, '\n');
    if (end != nullptr) *end = 0;
    // The tab check stops "dest" from matching a line for "destination".
    if (StrCompareN(line, valueName, nameLength) == 0 && line[nameLength] == '\t') {
      const char* path = line + nameLength + 1;
      if (StrLength(path) < size) {
        StrCopy(out, path);
        found = true;
      }
    }
    if (end == nullptr) break;
    line = end + 1;
  }
  free(text);
  return found;
}

void PosixScriptHost::SaveSavedPath(const char* valueName, const char* path) {
  // One line per name: a tab or line break inside would make lines of its own.
  if (StrFindAny(valueName, "\t\n\r") != nullptr || StrFindAny(path, "\t\n\r") != nullptr) return;
  char file[kNameBufferSize];
  if (!SavedPathsFile(file, sizeof(file))) return;
  char* old = ReadSmallFile(file);
  size_t nameLength = StrLength(valueName);
  // The new text can be at most the old text plus a line break if its last line had none, then
  // name, tab, path, line break and terminator; those extra bytes make the 4.
  size_t capacity = (old != nullptr ? StrLength(old) : 0) + nameLength + StrLength(path) + 4;
  char* text = static_cast<char*>(malloc(capacity));
  if (text == nullptr) {
    free(old);
    return;
  }
  text[0] = 0;
  // Every other non-empty line is kept in order, and any line for this name is dropped, so the new
  // entry appears once, at the end.
  for (char* line = old; line != nullptr && *line != 0;) {
    char* end = StrFindChar(line, '\n');
    if (end != nullptr) *end = 0;
    bool same = StrCompareN(line, valueName, nameLength) == 0 && line[nameLength] == '\t';
    if (!same && line[0] != 0) {
      StrAppend(text, line);
      StrAppend(text, "\n");
    }
    line = end != nullptr ? end + 1 : nullptr;
  }
  free(old);
  StrAppend(text, valueName);
  StrAppend(text, "\t");
  StrAppend(text, path);
  StrAppend(text, "\n");

  char folder[kNameBufferSize];
  StrCopy(folder, file);
  *StrFindLastChar(folder, '/') = 0;
  // CreateFolderChain takes the core's '\' form.
  BackslashSeparators(folder);
  CreateFolderChain(folder, nullptr, false);
  char temporary[kNameBufferSize + 8];
  StrCopy(temporary, file);
  StrAppend(temporary, ".new");
  // The text is written to a side file and renamed over the old one, so the saved-paths file is
  // either fully old or fully new. On any failure the side file is removed and the old file stays.
  int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    bool written = WriteAll(fd, text, StrLength(text));
    if (close(fd) == 0 && written) rename(temporary, file);
    else unlink(temporary);
  }
  free(text);
}

// ---- Actions ----

void PosixScriptHost::SetProgramArguments(char** arguments, int count) {
  // The array is kept, not copied, so it must stay valid while programs are run.
  arguments_ = arguments;
  argumentCount_ = count;
}

void PosixScriptHost::RunProgram(char* command, bool presetup) {
  const char* kind = presetup ? "Presetup" : "Setup";
  if (noExec_) {
    frontEnd_.Note("%s not started (--noexec): %s", kind, command);
    return;
  }
  static char buffer[2 * kNameBufferSize + 16];
  static const char* words[kMaxWords + 1];
  // Splits the command into words inside buffer; zero or a negative count means nothing usable
  // came out.
  int count = SplitCommandWords(command, buffer, sizeof(buffer), words, kMaxWords);
  if (count <= 0) {
    frontEnd_.Note("%s: the command %s cannot be read; skipped", kind, command);
    return;
  }
  if (IsWindowsOnlyProgram(words[0])) {
    frontEnd_.Note("%s: %s is a Windows program, which cannot run here; skipped", kind, words[0]);
    return;
  }
  // A bare name is first looked for in the destination (the current folder), as on Windows;
  // else the PATH finds it.
  static char program[kNameBufferSize + 2];
  bool executable = true;
  bool local = false;
  // A name with '/' is used as a path. A bare name found as a regular file in the current folder
  // becomes "./name", so execvp does not search PATH; any other name is left for PATH.
  if (StrFindChar(words[0], '/') != nullptr) {
    local = IsRegularFile(words[0], &executable);
    StrCopyN(program, words[0], sizeof(program) - 1);
    program[sizeof(program) - 1] = 0;
  } else if (StrLength(words[0]) < kNameBufferSize && IsRegularFile(words[0], &executable)) {
    local = true;
    StrCopy(program, "./");
    StrAppend(program, words[0]);
  } else {
    StrCopyN(program, words[0], sizeof(program) - 1);
    program[sizeof(program) - 1] = 0;
  }

  // Room for the split words, the shell, the program and up to 256 arguments after "--"; the loop
  // below stops one short so the terminating null always fits.
  constexpr int kArgvSize = kMaxWords + 2 + 256;
  static const char* argv[kArgvSize];
  int argc = 0;
  if (local && !executable) {
    // A shell script that lost its mode bits still runs as one; anything else does not.
    if (!ExtensionEquals(program, "sh")) {
      frontEnd_.Note("%s: %s is not a program (not executable); skipped", kind, words[0]);
      return;
    }
    argv[argc++] = "/bin/sh";
  }
  argv[argc++] = program;
  // For example, "install.sh -q" with "a" after "--" gives "./install.sh", "-q", "a", or the same
  // with "/bin/sh" in front when the script is not executable.
  for (int i = 1; i < count; ++i) argv[argc++] = words[i];
  for (int i = 0; i < argumentCount_ && argc < kArgvSize - 1; ++i)
    argv[argc++] = arguments_[i];
  argv[argc] = nullptr;

  // The progress line is ended before the child writes to the same terminal.
  frontEnd_.EndProgress();
  int status = RunAndWait(argv);
  if (status < 0)
    frontEnd_.Note("%s: %s could not be started", kind, words[0]);
  else if (status != 0)
    frontEnd_.Note("%s: %s ended with status %d", kind, words[0], status);
}

void PosixScriptHost::DeleteMatching(const char* mask) {
  char folder[kNameBufferSize];
  if (!SysGetCurrentFolder(folder, sizeof(folder))) return;
  // Checks that the folder, a separator and the mask fit before the pattern is built.
  if (StrLength(folder) + 1 + StrLength(mask) >= sizeof(folder)) return;
  char pattern[kNameBufferSize];
  StrCopy(pattern, folder);
  if (!IsSeparator(pattern[StrLength(pattern) - 1])) StrAppend(pattern, "\\");
  StrAppend(pattern, mask);
  // With a wildcard at the root of a file system, the first matching folder stops the whole
  // deletion. Entries removed before it stay removed.
  bool wildcardAtRoot = IsRootDestination(folder) && ContainsWildcards(mask, nullptr);

  FileSearch search;
  search.SetPattern(pattern);
  FoundFile found;
  char path[kNameBufferSize];
  while (search.NextEntry(found)) {
    if (found.isFolder && wildcardAtRoot) return;
    // Search results are in the core's '\' form and must be turned to '/' before the system call.
    SystemForm(found.name, path, sizeof(path));
    RemoveTree(path);
  }
}

void PosixScriptHost::CreateShortcutFromFields(char* const fields[6]) {
  if (noExec_) {
    frontEnd_.Note("Shortcut not made (--noexec): %s", fields[1]);
    return;
  }
  char folder[kNameBufferSize];
  bool haveFolder;
  // Some kinds go to the applications menu, one to autostart, and all others to the desktop
  // folder.
  switch (ShortcutFolderId(fields[0])) {
    case 2:
    case 11:
      // Leaves room for the subfolder name appended below.
      haveFolder = UserFolder("XDG_DATA_HOME", "/.local/share", folder, sizeof(folder) - 16);
      if (haveFolder) StrAppend(folder, "/applications");
      break;
    case 7:
      haveFolder = UserFolder("XDG_CONFIG_HOME", "/.config", folder, sizeof(folder) - 16);
      if (haveFolder) StrAppend(folder, "/autostart");
      break;
    default:
      haveFolder = UserFolder("XDG_DESKTOP_DIR", "/Desktop", folder, sizeof(folder));
      break;
  }
  ShortcutPlan plan;
  if (!haveFolder || !PlanShortcut(fields, folder, &plan, FileExists, nullptr)) {
    frontEnd_.Note("Shortcut %s: no menu entry can be made for it; skipped", fields[1]);
    return;
  }
  // The link file ends in ".lnk"; here it is a desktop entry.
  char linkFile[kNameBufferSize + 8];
  SystemForm(plan.linkFile, linkFile, sizeof(linkFile));
  // Drops the four-character ".lnk" ending; for example, ".../Foo.lnk" becomes ".../Foo.desktop",
  // named "Foo".
  linkFile[StrLength(linkFile) - 4] = 0;
  char name[kNameBufferSize];
  StrCopy(name, FindNamePart(linkFile));
  StrAppend(linkFile, ".desktop");

  char target[kNameBufferSize], fullTarget[kNameBufferSize];
  FullPathOf(plan.target.target, fullTarget);
  SystemForm(fullTarget, target, sizeof(target));
  char workFolder[kNameBufferSize];
  StrCopy(workFolder, target);
  *FindNamePart(workFolder) = 0;
  size_t workLength = StrLength(workFolder);
  if (workLength > 1 && workFolder[workLength - 1] == '/') workFolder[workLength - 1] = 0;
  char icon[kNameBufferSize];
  icon[0] = 0;
  if (plan.iconFile != nullptr) {
    char fullIcon[kNameBufferSize];
    FullPathOf(plan.iconFile, fullIcon);
    SystemForm(fullIcon, icon, sizeof(icon));
  }

  static char buffer[kNameBufferSize * 2];
  static const char* exec[kMaxWords + 1];
  exec[0] = target;
  // exec[0] is the target, and the split arguments follow it; a negative count means the arguments
  // could not be split, and the entry is not made.
  int words = SplitCommandWords(plan.target.arguments, buffer, sizeof(buffer), exec + 1, kMaxWords);
  static char text[kNameBufferSize * 8];
  DesktopEntry entry{name, exec, words < 0 ? 0 : words + 1, plan.description, icon, workFolder};
  if (words < 0 || !FormatDesktopEntry(entry, text, sizeof(text))) {
    frontEnd_.Note("Shortcut %s: no menu entry can be made for it; skipped", fields[1]);
    return;
  }
  char chain[kNameBufferSize];
  StrCopy(chain, plan.linkFile);
  BackslashSeparators(chain);
  // Creates the missing folders on the link's path, in the core's '\' form.
  CreateFolderChain(chain, nullptr, true);
  // A link in the entry's place is replaced, never followed.
  unlink(linkFile);
  // O_EXCL after the unlink makes the open fail, rather than write through it, if something takes
  // the name again in between. The entry is created with executable mode.
  int fd = open(linkFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755);
  bool made = fd >= 0 && WriteAll(fd, text, StrLength(text));
  // A failed close also counts as not written, because buffered data may have been lost.
  if (fd >= 0 && close(fd) != 0) made = false;
  if (made)
    frontEnd_.Note("Shortcut: made the menu entry %s", linkFile);
  else
    frontEnd_.Note("Shortcut: %s could not be written", linkFile);
}
