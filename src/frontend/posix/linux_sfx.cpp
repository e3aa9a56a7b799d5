// The Linux self-extractor's run: options, the script's passes around the extraction, the
// terminal in place of the start dialog, and the exit code.
#include "frontend/posix/linux_sfx.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "archive/archive_comment.h"
#include "archive/archive_reader.h"
#include "core/error_state.h"
#include "core/string_table.h"
#include "core/text_format.h"
#include "crypt/crc32.h"
#include "crypt/password_key.h"
#include "extract/extract_session.h"
#include "frontend/html_text.h"
#include "frontend/posix/posix_script_host.h"
#include "frontend/sfx_actions.h"
#include "frontend/sfx_script.h"
#include "frontend/unix_script_rules.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/strings.h"

namespace {

// A printf format whose one %s is the program's name (argv[0], or "setup.run" when argc is 0); bad
// options print it to stderr, --help to stdout.
const char kUsage[] =
    "Usage: %s [options] [-- arguments for the setup program]\n"
    "Unpacks the archive carried by this program and runs its setup.\n"
    "  --list        list the files of the archive\n"
    "  --check       test every file of the archive, writing nothing\n"
    "  --target DIR  unpack into DIR (instead of the archive's own choice)\n"
    "  --noexec      unpack only: start no program and make no menu entry\n"
    "  --quiet       no text and no progress; only errors are shown\n"
    "  --accept      accept the licence without showing it\n"
    "  --help        this text\n"
    "Windows folders the archive names are taken as: program files -> /opt (root) or\n"
    "~/.local/share, application data -> ~/.config, temporary files -> $TMPDIR or /tmp.\n"
    "Exit codes: 0 success, 1 warning, 2 fatal error, 3 CRC error, 5 write error,\n"
    "6 open error, 8 out of memory, 9 create error, 255 user break.\n";

// Filled by ParseOptions; arguments points into argv itself, so it stays valid for the whole run.
struct Options {
  bool list = false;
  bool check = false;
  bool noExec = false;
  bool quiet = false;
  bool accept = false;
  bool help = false;
  const char* target = nullptr;
  char** arguments = nullptr;  // after "--"
  int argumentCount = 0;
};

// False for an unknown or incomplete option.
bool ParseOptions(int argc, char** argv, Options& options) {
  // Options are read one by one from argv[1]; repeating a flag changes nothing, and a repeated
  // --target keeps the last folder.
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // Everything after "--" goes to the setup program untouched, even words that look like
    // options: "--quiet -- --list" sets quiet and passes "--list" on.
    if (std::strcmp(a, "--") == 0) {
      options.arguments = argv + i + 1;
      options.argumentCount = argc - i - 1;
      return true;
    }
    if (std::strcmp(a, "--list") == 0) {
      options.list = true;
    } else if (std::strcmp(a, "--check") == 0) {
      options.check = true;
    } else if (std::strcmp(a, "--noexec") == 0) {
      options.noExec = true;
    } else if (std::strcmp(a, "--quiet") == 0) {
      options.quiet = true;
    } else if (std::strcmp(a, "--accept") == 0) {
      options.accept = true;
    } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      options.help = true;
    } else if (std::strcmp(a, "--target") == 0 && i + 1 < argc && argv[i + 1][0] != 0) {
      options.target = argv[++i];
    } else {
      std::fprintf(stderr, "Unknown or incomplete option: %s\n", a);
      return false;
    }
  }
  return true;
}

void Print(const char* text) { SysConsoleWrite(ConsoleStream::Output, text); }

// Copies name with each '\' turned into '/', stopping at size - 1 characters so the result is
// always terminated; size must be at least 1.
void SlashForm(const char* name, char* out, size_t size) {
  size_t i = 0;
  for (; name[i] != 0 && i + 1 < size; ++i) out[i] = name[i] == '\\' ? '/' : name[i];
  out[i] = 0;
}

// The description or licence as the terminal shows it: HTML becomes plain text.
void PrintText(const char* text, bool paged) {
  // HtmlFallbackText gives plain text for both HTML and plain input; a null result (out of memory)
  // prints nothing.
  char* plain = HtmlFallbackText(text);
  if (plain == nullptr) return;
  if (paged)
    ShowPaged(plain);
  else {
    Print(plain);
    size_t length = StrLength(plain);
    // An unpaged text without a final newline gets one, so the next output starts on its own line.
    if (length == 0 || plain[length - 1] != '\n') Print("\n");
  }
  MemFree(plain);
}

// Lines that name a keyword with no meaning on this system, said once before the run.
void NoteSkippedKeywords(LinuxSfxFrontEnd& frontEnd, PosixScriptHost& host) {
  char* keyword = static_cast<char*>(MemAlloc(kScriptLineSize));
  char* value = static_cast<char*>(MemAlloc(kScriptLineSize));
  if (keyword == nullptr || value == nullptr) ReportOutOfMemory();
  // Notes are wanted only for this walk over the comment, and switched off again before the real
  // script passes run.
  host.SetNotesWanted(true);
  ScriptLine line;
  for (const char* p = frontEnd.state.comment; ReadScriptLine(p, keyword, value, &host, &line);
       p = line.next) {
    // Only ExtSign is reported, once for each line that names it.
    if (CompareNoCase(keyword, "ExtSign") == 0)
      frontEnd.Note("ExtSign has no meaning here; skipped");
  }
  host.SetNotesWanted(false);
  MemFree(keyword);
  MemFree(value);
}

// Digits are collected lowest first, then reversed: 1205 gives "5021" in digits and "1205" in out.
// The do-while makes 0 print as "0"; out must hold 21 bytes for the largest value.
void FormatSize(char* out, uint64_t size) {
  char digits[32];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + size % 10);
    size /= 10;
  } while (size != 0);
  for (int i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  out[count] = 0;
}

// Lists without extracting: reads block headers in turn, prints a row for each file block and
// skips every other block, until the end block or a failed header read.
int ListArchive(const char* modulePath) {
  BuildCrc32Table();
  TheErrorState().Reset();
  // An empty password goes to the reader and is wiped on both ways out.
  char password[kPasswordBufferSize] = {};
  int count = 0;
  {
    ArchiveReader reader(password);
    if (!reader.OpenAndLocate(modulePath, nullptr)) {
      SetExitCode(kExitWarning);
      WipeSecret(password, sizeof(password));
      return CurrentExitCode();
    }
    Print("        Size  Date              Name\n");
    while (reader.ReadBlockHeader() > 0) {
      if (reader.CurrentBlockType == kBlockEnd) break;
      if (reader.CurrentBlockType == kBlockFile) {
        const FileHeader& f = reader.File;
        char name[kNameBufferSize];
        // The Unicode name is used when the header flags one, it is not empty and it converts;
        // otherwise the OEM name is converted.
        if ((f.BlockFlags & kFileUnicodeName) != 0 && f.WideName[0] != 0 &&
            WideToAnsi(f.WideName, name, kNameBufferSize)) {
        } else {
          OemToAnsi(f.Name, name);
        }
        char shown[kNameBufferSize];
        SlashForm(name, shown, sizeof(shown));
        char size[32];
        FormatSize(size, f.UnpackedSize);
        const BrokenDownTime& t = f.Times[kTimeModification];
        char row[kNameBufferSize + 80];
        // Directory entries get an empty size column and a trailing '/', e.g. "docs/"; the size is
        // right-aligned in 12 characters.
        FormatTextN(row, sizeof(row), "%12s  %04d-%02d-%02d %02d:%02d  %s%s\n",
                    reader.IsDirectoryEntry() ? "" : size, t.year, t.month, t.day, t.hour,
                    t.minute, shown, reader.IsDirectoryEntry() ? "/" : "");
        Print(row);
        ++count;
      }
      reader.SkipBlock();
    }
  }
  WipeSecret(password, sizeof(password));
  char total[64];
  // The count covers file blocks only; 1 prints "1 entry", any other count "N entries".
  FormatTextN(total, sizeof(total), "%d %s\n", count, count == 1 ? "entry" : "entries");
  Print(total);
  return CurrentExitCode();
}

// The extraction (or the test) of every file of the archive into the current folder.
void RunExtraction(const char* modulePath, bool testOnly) {
  BuildCrc32Table();
  TheErrorState().Reset();
  ExtractOptions options;
  options.command = testOnly ? RunCommand::Test : RunCommand::Extract;
  // The last byte is set to 0 so that a long module path still ends within the buffer.
  StrCopyN(options.archiveName, modulePath, kNameBufferSize - 1);
  options.archiveName[kNameBufferSize - 1] = 0;
  options.processSecurityData = true;
  ExtractSession session;
  session.ExtractAll(options);
  // When the file opened but no archive was found in it, the unknown-format text is reported and
  // the exit code becomes a warning.
  if (session.ArchiveOpened() && !session.ArchiveFound()) {
    ReportText(kTextUnknownFormat);
    SetExitCode(kExitWarning);
  }
}

void RemoveTempFolder(LinuxSfxFrontEnd& frontEnd) {
  // Nothing to do without a temporary folder, or when the temporary-folder question was declined;
  // the folder then stays.
  if (frontEnd.tempFolder[0] == 0 || frontEnd.state.tempQuestionDeclined) return;
  // Never the folder the run is in.
  if (chdir("/") != 0) return;
  if (!RemoveTree(frontEnd.tempFolder))
    frontEnd.Note("the temporary folder %s could not be removed", frontEnd.tempFolder);
  // Clearing the name makes any later call return at once, so the folder is never removed twice.
  frontEnd.tempFolder[0] = 0;
}

// The licence, when the script has one: shown through the pager, then an explicit yes.
bool AcceptLicense(LinuxSfxFrontEnd& frontEnd, PosixScriptHost& host, const Options& options) {
  SfxState& state = frontEnd.state;
  // Without a licence text there is nothing to accept.
  if (state.licenseText == nullptr) return true;
  bool accepted = false;
  if (options.accept) {
    accepted = true;
  } else if (!frontEnd.CanAnswer()) {
    // With nobody to answer and no --accept, the licence counts as declined and the run is
    // cancelled by the caller.
    LogError("The licence was not accepted: there is nobody to ask (--accept accepts it)");
  } else {
    const char* title = host.LicenseTitle()[0] != 0 ? host.LicenseTitle() : "License";
    Print("== ");
    Print(title);
    Print(" ==\n");
    // The licence is paged only when stdin is a terminal; otherwise it is printed whole.
    PrintText(state.licenseText, SysConsoleIsTerminal(ConsoleStream::Input));
    accepted = frontEnd.AskYes("Do you accept the licence?");
    if (!accepted) frontEnd.Note("The licence was declined; nothing was unpacked");
  }
  // The text is freed and cleared on every path past the null check, accepted or not.
  MemFree(state.licenseText);
  state.licenseText = nullptr;
  return accepted;
}

void ReportOutcome(LinuxSfxFrontEnd& frontEnd) {
  // Nothing is said when no error was counted; otherwise a create or CRC exit code picks its own
  // text, any other code the general one.
  if (frontEnd.errorCount == 0) return;
  int text = kTextErrorsEncountered;
  if (CurrentExitCode() == kExitCreate) text = kTextFilesNotCreated;
  if (CurrentExitCode() == kExitCrc) text = kTextFilesCorrupt;
  LogLine("%s", frontEnd.LoadText(text));
}

int Finish(LinuxSfxFrontEnd& frontEnd) {
  // The common end after the options: the progress line goes first so later messages start on a
  // clean line, then the temporary folder, the password, the key cache and the texts.
  frontEnd.EndProgress();
  RemoveTempFolder(frontEnd);
  SfxState& state = frontEnd.state;
  WipeSecret(state.password, sizeof(state.password));
  WipeKeyCache();
  if (state.comment != nullptr) MemFree(state.comment);
  state.comment = nullptr;
  state.commentLength = 0;
  if (state.text != nullptr) MemFree(state.text);
  state.text = nullptr;
  // A run that would end in success but was cancelled (cancelState not Running) exits with the
  // user-break code instead; other exit codes are kept.
  if (CurrentExitCode() == kExitSuccess && frontEnd.cancelState != Running)
    SetExitCode(kExitUserBreak);
  // Closing marks the run as over for anything that still checks cancelState.
  frontEnd.cancelState = Closing;
  return CurrentExitCode();
}

}  // namespace

// ---- The front end ----

LinuxSfxFrontEnd& TheLinuxSfxFrontEnd() {
  static LinuxSfxFrontEnd frontEnd;
  return frontEnd;
}

bool LinuxSfxFrontEnd::FileStartNotice(const char* name, bool skip) {
  // Not quiet: the console prints the file's notice. Quiet: nothing is printed, but one message is
  // still pumped, and the answer is false once the run is no longer Running.
  if (!quiet) return ConsolePrompts::FileStartNotice(name, skip);
  PumpOneMessage();
  return cancelState == Running;
}

void LinuxSfxFrontEnd::FinishAfterFatalError() {
  // Besides the console's own handling, the temporary folder is removed and the password and key
  // cache are wiped.
  ConsolePrompts::FinishAfterFatalError();
  RemoveTempFolder(*this);
  WipeSecret(state.password, sizeof(state.password));
  WipeKeyCache();
}

void LinuxSfxFrontEnd::Note(const char* format, ...) {
  // Quiet mode (from --quiet or the script's Silent=1) drops notes; errors go through LogError
  // instead.
  if (quiet) return;
  char text[3 * kNameBufferSize];
  va_list arguments;
  va_start(arguments, format);
  FormatTextNV(text, sizeof(text), format, arguments);
  va_end(arguments);
  LogLine("%s", text);
}

bool LinuxSfxFrontEnd::AskYes(const char* question) {
  // With nobody to ask the answer is no, so a run without input is never held by a question.
  if (!CanAsk()) return false;
  EndProgress();
  // Asks again until the answer is y, yes, n or no in any case; end of input counts as no.
  for (;;) {
    ShowNames(question);
    Show(" [y/n]: ");
    char line[16];
    if (!ReadAnswer(line, sizeof(line), true)) {
      Show("\n");
      return false;
    }
    if (CompareNoCase(line, "y") == 0 || CompareNoCase(line, "yes") == 0) return true;
    if (CompareNoCase(line, "n") == 0 || CompareNoCase(line, "no") == 0) return false;
  }
}

bool LinuxSfxFrontEnd::AskLine(const char* prompt, char* buffer, uint32_t size) {
  // Reads one echoed line into buffer; false when nobody can answer or the input ended.
  if (!CanAsk()) return false;
  EndProgress();
  ShowNames(prompt);
  if (ReadAnswer(buffer, size, true)) return true;
  Show("\n");
  return false;
}

bool LinuxSfxFrontEnd::CanAsk() {
  // Answers come from a terminal, or from redirected input when InputCarriesAnswers says so.
  return SysConsoleIsTerminal(ConsoleStream::Input) || InputCarriesAnswers();
}

bool LinuxSfxFrontEnd::ReadAnswer(char* buffer, uint32_t size, bool echo) {
  // A terminal read honours echo (off for passwords); redirected input is read line by line and
  // echo does not apply.
  if (SysConsoleIsTerminal(ConsoleStream::Input)) return SysConsoleReadLine(buffer, size, echo);
  return ReadInputLine(buffer, size);
}

bool LinuxSfxFrontEnd::ProgressWanted() {
  // The bar goes only to a terminal on stderr and never in quiet mode, so redirected logs carry no
  // '\r' lines.
  return !quiet && SysConsoleIsTerminal(ConsoleStream::Error);
}

void LinuxSfxFrontEnd::ProgressText(char* line, size_t size, int percent) {
  constexpr int kSteps = 30;
  char bar[kSteps + 1];
  // 30 steps: 50 percent gives 15 '#' and 15 '.' then " 50%"; the whole line is 38 characters,
  // within the 63 allowed.
  int done = percent * kSteps / 100;
  for (int i = 0; i < kSteps; ++i) bar[i] = i < done ? '#' : '.';
  bar[kSteps] = 0;
  FormatTextN(line, size, "\r[%s] %3d%%", bar, percent);
}

// ---- The run ----

int RunLinuxSfx(int argc, char** argv) {
  LinuxSfxFrontEnd& frontEnd = TheLinuxSfxFrontEnd();
  SfxState& state = frontEnd.state;
  // Installed before anything runs, so every prompt and log of the extraction reaches this front
  // end.
  InstallFrontEnd(&frontEnd);
  // The script host is a static bound to the front end, made on the first call.
  static PosixScriptHost host(frontEnd);

  Options options;
  // A bad option prints the usage to stderr and ends with the fatal code before the archive is
  // touched.
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, kUsage, argc > 0 ? argv[0] : "setup.run");
    return kExitFatal;
  }
  if (options.help) {
    std::printf(kUsage, argc > 0 ? argv[0] : "setup.run");
    return kExitSuccess;
  }
  frontEnd.quiet = options.quiet;
  host.SetNoExec(options.noExec);
  host.SetProgramArguments(options.arguments, options.argumentCount);

  // The program's own file is the archive; without its path nothing can be read.
  if (!SysModulePath(state.modulePath, sizeof(state.modulePath))) {
    LogError("This program cannot find its own file");
    return kExitOpen;
  }
  char shownPath[kNameBufferSize];
  SlashForm(state.modulePath, shownPath, sizeof(shownPath));
  // Programs started later find the archive through it.
  SysSetEnvironment("sfxname", shownPath);

  // --list returns at once, wiping only the key cache; --check tests without a script or
  // destination but still ends through Finish, so a cancel becomes the user-break code.
  if (options.list) {
    int code = ListArchive(state.modulePath);
    WipeKeyCache();
    return code;
  }
  if (options.check) {
    frontEnd.SetTestRun(true);
    RunExtraction(state.modulePath, true);
    return Finish(frontEnd);
  }

  // The user's --quiet stands for the Windows command line's silent switch.
  if (options.quiet) {
    // The command line's quiet also marks the level as coming from the user, which later keeps the
    // licence question in the run.
    state.silentLevel = 1;
    state.silentFromCommandLine = true;
  }
  char folder[kNameBufferSize];
  // Without a current folder the default destination is empty.
  if (!SysGetCurrentFolder(folder, sizeof(folder))) folder[0] = 0;
  host.SetDestination(folder);

  ReadArchiveComment(state.modulePath, &state.comment, &state.commentLength);
  // The script lives in the archive comment; with no comment every script pass before extraction
  // is skipped and the run goes straight to the destination.
  bool haveComment = state.comment != nullptr && state.commentLength > 0;
  if (haveComment) {
    NoteSkippedKeywords(frontEnd, host);
    RunScriptPass(ScriptPass::Early, state, host);
    RunScriptPass(ScriptPass::Display, state, host);
    // Hidden: nothing but errors, as no dialog is shown.
    if (state.silentLevel == 1) frontEnd.quiet = true;
    // Title and text are printed only at silent level 0; at any level the text is freed
    // afterwards.
    if (state.silentLevel == 0 && (host.Title()[0] != 0 || state.text != nullptr)) {
      if (host.Title()[0] != 0) {
        Print(host.Title());
        Print("\n\n");
      }
      if (state.text != nullptr) PrintText(state.text, false);
    }
    if (state.text != nullptr) MemFree(state.text);
    state.text = nullptr;
    // The script's Silent=1 leaves the licence out, as on Windows; the user's --quiet does
    // not: it takes --accept.
    if (state.silentLevel != 1 || state.silentFromCommandLine) {
      RunScriptPass(ScriptPass::License, state, host);
      // A declined or unanswerable licence cancels the run; Finish turns the cancel into the
      // user-break exit code.
      if (!AcceptLicense(frontEnd, host, options)) {
        frontEnd.cancelState = CancelRequested;
        return Finish(frontEnd);
      }
    }
    RunScriptPass(ScriptPass::AfterLicense, state, host);
    // A cancel during the passes so far ends the run before anything is unpacked.
    if (frontEnd.cancelState != Running) return Finish(frontEnd);
  }

  char destination[kNameBufferSize];
  host.GetDestination(destination, sizeof(destination));
  // The destination is --target, else empty for temp mode, else the typed answer at a terminal,
  // else the host's default; --target also switches temp mode off, so its files are kept.
  if (options.target != nullptr) {
    // Too long a --target ends the run as fatal rather than being cut.
    if (StrLength(options.target) >= sizeof(destination)) {
      LogError("The folder name is too long: %s", options.target);
      return kExitFatal;
    }
    StrCopy(destination, options.target);
    if (state.tempMode) frontEnd.Note("--target given: the files stay after the run");
    state.tempMode = false;
  } else if (state.tempMode) {
    // Emptied here and filled with the new temporary folder below.
    destination[0] = 0;
  } else if (state.silentLevel == 0 && SysConsoleIsTerminal(ConsoleStream::Input)) {
    // The start dialog's destination field.
    char shown[kNameBufferSize + 40];
    char typed[kNameBufferSize];
    // The default is shown with '/'; an empty answer leaves destination as it was, so Enter keeps
    // the default.
    SlashForm(destination, typed, sizeof(typed));
    FormatTextN(shown, sizeof(shown), "Destination folder [%s]: ", typed);
    // End of input at this question cancels the run.
    if (!frontEnd.AskLine(shown, typed, sizeof(typed))) {
      frontEnd.cancelState = CancelRequested;
      return Finish(frontEnd);
    }
    // A typed name has ~ and environment variables expanded through getenv; a result that does not
    // fit ends the run as fatal.
    if (typed[0] != 0 && !ExpandHomeAndVariables(typed, destination, sizeof(destination),
                                                 [](const char* name, void*) -> const char* {
                                                   return getenv(name);
                                                 },
                                                 nullptr)) {
      LogError("The folder name is too long: %s", typed);
      return kExitFatal;
    }
  }

  // Install: the destination becomes the current folder. Inside, names part at '\'.
  BackslashSeparators(destination);
  if (state.tempMode) {
    // Temp mode unpacks into a private folder whose name also goes to tempFolder, so Finish
    // removes it afterwards.
    if (!MakePrivateTempFolder("KubSFX", frontEnd.tempFolder, sizeof(frontEnd.tempFolder))) {
      LogError("No temporary folder could be made");
      SetExitCode(kExitCreate);
      return Finish(frontEnd);
    }
    StrCopy(destination, frontEnd.tempFolder);
    BackslashSeparators(destination);
  } else {
    // Otherwise the whole folder chain is created; a failure shows up in the check below.
    CreateFolderChain(destination, nullptr, false);
  }
  // An empty destination, or one that cannot become the current folder, ends the run with a
  // warning, since extraction writes into the current folder.
  if (destination[0] == 0 || !SysSetCurrentFolder(destination)) {
    char shown[kNameBufferSize];
    SlashForm(destination, shown, sizeof(shown));
    LogError("\"%s\"\n%s", shown, frontEnd.LoadText(kTextFolderNotAccessible));
    SetExitCode(kExitWarning);
    return Finish(frontEnd);
  }
  if (!frontEnd.quiet) {
    char here[kNameBufferSize], shown[kNameBufferSize];
    // The real current folder is shown, so names appear as they resolved; destination is the
    // fallback.
    if (!SysGetCurrentFolder(here, sizeof(here))) StrCopy(here, destination);
    SlashForm(here, shown, sizeof(shown));
    frontEnd.Note("Unpacking into %s", shown);
  }
  // The folder is saved under a value name made from the script path, only for a non-temporary
  // install, as a temporary folder is removed at the end.
  if (state.savePath && state.scriptPath[0] != 0 && !state.tempMode) {
    char valueName[kNameBufferSize];
    char full[kNameBufferSize];
    RegistryValueName(state.scriptPath, valueName);
    // The destination is the current folder by now: its full name.
    if (SysGetCurrentFolder(full, sizeof(full))) host.SaveSavedPath(valueName, full);
  }

  // extracting is true only across the passes around the extraction and the extraction itself.
  state.extracting = true;
  RunScriptPass(ScriptPass::BeforeExtraction, state, host);
  RunScriptPass(ScriptPass::CleanDestination, state, host);
  // The script's overwrite and skip settings become the replace policy; with both set, overwriting
  // wins.
  frontEnd.SetReplacePolicy(state.overwriteAll ? ReplacePolicy::YesToAll
                            : state.skipAll    ? ReplacePolicy::NoToAll
                                               : ReplacePolicy::Ask);
  RunExtraction(state.modulePath, false);
  // The progress line is removed before AfterExtraction may print anything.
  frontEnd.EndProgress();
  RunScriptPass(ScriptPass::AfterExtraction, state, host);
  state.extracting = false;
  ReportOutcome(frontEnd);

  // AfterDialog runs only after an uncancelled run with no errors counted.
  if (frontEnd.cancelState == Running && frontEnd.errorCount == 0)
    RunScriptPass(ScriptPass::AfterDialog, state, host);
  // With --noexec the temporary folder is kept: clearing its name makes Finish's removal return at
  // once.
  if (options.noExec && frontEnd.tempFolder[0] != 0) {
    // Unpacked only: the files are what was asked for.
    frontEnd.Note("--noexec: the files stay in %s", frontEnd.tempFolder);
    frontEnd.tempFolder[0] = 0;
  }
  return Finish(frontEnd);
}
