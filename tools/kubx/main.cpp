// kubx: the command-line lister, extractor and tester of KUB archives and self-extractors.
#include <cstdio>
#include <cstring>

#include "crypt/password_key.h"
#include "frontend/console/console_front_end.h"
#include "extract_command.h"
#include "list_command.h"
#include "platform/strings.h"

namespace {
// Prints the usage of all commands to stderr and returns 2 for bad arguments.
int Usage() {
  std::fprintf(stderr,
               "Usage: kubx l [--json] [-p PASSWORD] ARCHIVE\n"
               "  l       list the entries of an archive or self-extracting image\n"
               "  --json  one JSON object instead of a table\n"
               "  -p      password of encrypted headers (asked for on the terminal otherwise)\n");
  std::fputs(ExtractUsage(), stderr);
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  // Derived keys and the passwords they came from are forgotten however the run returns.
  struct KeyCacheWiper {
    ~KeyCacheWiper() { WipeKeyCache(); }
  } wiper;
  ConsoleFrontEnd frontEnd;
  InstallFrontEnd(&frontEnd);
  // x and t receive only the arguments after the command letter. Anything else must be "l"
  // followed by at least one more argument.
  if (argc >= 2 && (std::strcmp(argv[1], "x") == 0 || std::strcmp(argv[1], "t") == 0))
    return ExtractCommand(argc - 2, argv + 2, argv[1][0] == 't');
  if (argc < 3 || std::strcmp(argv[1], "l") != 0) return Usage();
  bool json = false;
  const char* archive = nullptr;
  char password[kPasswordBufferSize] = {};
  struct PasswordWiper {
    char* password;
    ~PasswordWiper() { WipeSecret(password, kPasswordBufferSize); }
  } passwordWiper{password};
  // Options count only before the archive name, so "--json" or "-p" after it is taken as a second
  // name and leads to Usage. -p is accepted once, and an empty password or one too long to fit
  // with its terminator is rejected.
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0 && archive == nullptr) {
      json = true;
    } else if (std::strcmp(argv[i], "-p") == 0 && i + 1 < argc && archive == nullptr &&
               password[0] == 0) {
      char* given = argv[++i];
      size_t length = std::strlen(given);
      if (length == 0 || length >= sizeof(password)) return Usage();
      StrCopy(password, given);
      // Out of sight of process listings from now on.
      WipeSecret(given, length);
    } else if (archive == nullptr) {
      archive = argv[i];
    } else {
      return Usage();
    }
  }
  if (archive == nullptr) return Usage();
  int code = ListArchive(archive, json, password);
  // The front end is removed before the local frontEnd goes out of scope.
  InstallFrontEnd(nullptr);
  return code;
}
