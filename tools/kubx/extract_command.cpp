// kubx x [-o DIR] [-p PASSWORD] [-y | -n] FILE and kubx t [-p PASSWORD] FILE.
#include "extract_command.h"

#include <cstdio>
#include <cstring>

#include "crypt/crc32.h"
#include "crypt/password_key.h"
#include "core/error_state.h"
#include "extract/extract_session.h"
#include "platform/output_file.h"
#include "frontend/console/console_prompts.h"
#include "core/string_table.h"
#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/strings.h"

namespace {

// Returns false when the text with its terminator would not fit in kNameBufferSize bytes. The copy
// then goes through BackslashSeparators.
bool CopyArgument(char* out, const char* text) {
  if (std::strlen(text) >= static_cast<size_t>(kNameBufferSize)) return false;
  StrCopy(out, text);
  BackslashSeparators(out);
  return true;
}

// Argument errors end with kExitFatal.
int Usage(const char* problem) {
  std::fprintf(stderr, "kubx: %s\n%s", problem, ExtractUsage());
  return kExitFatal;
}

}  // namespace

const char* ExtractUsage() {
  return "Usage: kubx x [-o DIR] [-p PASSWORD] [-y | -n] ARCHIVE\n"
         "       kubx t [-p PASSWORD] ARCHIVE\n"
         "  x   extract into DIR (default: the current folder; created when missing)\n"
         "  t   decode every file and check it, writing nothing\n"
         "  -p  password of encrypted files and headers (asked for on the terminal otherwise)\n"
         "  -y  replace existing files without asking;  -n  keep them without asking\n";
}

int ExtractCommand(int argc, char** argv, bool testOnly) {
  const char* destination = nullptr;
  const char* archive = nullptr;
  char* password = nullptr;
  ReplacePolicy policy = ReplacePolicy::Ask;
  // Options and the archive may come in any order. In test mode, -o, -y and -n are refused as
  // unknown options.
  for (int i = 0; i < argc; ++i) {
    const char* argument = argv[i];
    bool hasValue = i + 1 < argc;
    if (std::strcmp(argument, "-o") == 0 && !testOnly && hasValue && destination == nullptr) {
      destination = argv[++i];
    } else if (std::strcmp(argument, "-p") == 0 && hasValue && password == nullptr) {
      password = argv[++i];
    } else if ((std::strcmp(argument, "-y") == 0 || std::strcmp(argument, "-n") == 0) &&
               !testOnly && policy == ReplacePolicy::Ask) {
      policy = argument[1] == 'y' ? ReplacePolicy::YesToAll : ReplacePolicy::NoToAll;
    } else if (argument[0] == '-' && argument[1] != 0) {
      return Usage("unknown or repeated option");
    } else if (archive == nullptr) {
      archive = argument;
    } else {
      return Usage("only one archive at a time");
    }
  }
  if (archive == nullptr) return Usage("no archive given");

  ConsolePrompts frontEnd;
  InstallFrontEnd(&frontEnd);
  frontEnd.SetReplacePolicy(policy);
  frontEnd.SetTestRun(testOnly);
  if (password != nullptr) {
    // At most kPasswordBufferSize - 1 bytes are accepted.
    if (std::strlen(password) >= static_cast<size_t>(kPasswordBufferSize))
      return Usage("the password is longer than 127 bytes");
    frontEnd.SetPassword(password);
    // Out of sight of process listings from now on.
    WipeSecret(password, std::strlen(password));
  }

  ExtractOptions options;
  options.command = testOnly ? RunCommand::Test : RunCommand::Extract;
  char name[kNameBufferSize];
  if (!CopyArgument(name, archive)) return Usage("the archive name is too long");
  {
    // Reported under the name given, before the destination becomes the current folder.
    OutputFile probe;
    probe.SetFailuresEndProgram(false);
    if (!probe.OpenExisting(name, nullptr)) {
      ReportText(kTextCannotOpen, archive);
      InstallFrontEnd(nullptr);
      return kExitOpen;
    }
  }
  // From the destination the archive is reached by its full name.
  FullPathOf(name, options.archiveName);

  if (!testOnly) {
    char folder[kNameBufferSize];
    if (!CopyArgument(folder, destination != nullptr ? destination : "."))
      return Usage("the destination name is too long");
    // Missing folders on the way are created. Failure shows up in SysSetCurrentFolder below.
    CreateFolderChain(folder, nullptr, false);
    if (!SysSetCurrentFolder(folder)) {
      LogError("\"%s\" %s", destination != nullptr ? destination : ".",
               frontEnd.LoadText(kTextFolderNotAccessible));
      SetExitCode(kExitWarning);
      InstallFrontEnd(nullptr);
      return CurrentExitCode();
    }
  }

  // The CRC table is built and the error state reset, so the exit code reflects only the
  // extraction run.
  BuildCrc32Table();
  TheErrorState().Reset();
  {
    ExtractSession session;
    session.ExtractAll(options);
    // An archive file was opened, but nothing in it was recognised as an archive.
    if (session.ArchiveOpened() && !session.ArchiveFound()) ReportText(kTextUnknownFormat);
  }
  frontEnd.EndProgress();
  // A run the user stopped between files, with nothing else to report.
  if (frontEnd.cancelState != Running) SetExitCode(kExitUserBreak);
  InstallFrontEnd(nullptr);
  // The front end is removed before it goes out of scope.
  return CurrentExitCode();
}
