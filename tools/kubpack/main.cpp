// kubpack: writes KUB 2.9 archives and self-extracting images from files and folders.
#include <cstdio>
#include <cstring>
#include <vector>

#include "crypt/password_key.h"
#include "core/error_state.h"
#include "core/front_end.h"
#include "platform/output_file.h"
#include "frontend/console/console_front_end.h"
#include "core/string_table.h"
#include "pack/archive_writer.h"
#include "pack/lz_packer.h"
#include "pack/tree_packer.h"
#include "platform/file_system.h"
#include "platform/strings.h"

namespace {

constexpr int kExitUsage = 2;

int Usage() {
  std::fprintf(stderr,
               "Usage: kubpack a [-m0..-m5] [-s] [-p PASSWORD | -hp PASSWORD] [-v29 | -v36] [-f]\n"
               "                 [--sfx STUB] ARCHIVE PATH...\n"
               "  a             create ARCHIVE from the files and folders named\n"
               "  -m0           store without compression (the default)\n"
               "  -m1..-m5      compress, from fastest (-m1) to smallest (-m5); files that\n"
               "                do not shrink are stored (not in solid archives)\n"
               "  -s            solid: each file continues the previous file's compression\n"
               "  -p PASSWORD   encrypt the data of every file\n"
               "  -hp PASSWORD  encrypt the data and every header after the main header\n"
               "  -v29, -v36    unpack version of encrypted files, which also picks the key\n"
               "                derivation (default 29)\n"
               "  -f            replace ARCHIVE if it exists\n"
               "  --sfx STUB    put the self-extractor STUB in front of the archive\n");
  return kExitUsage;
}

struct Options {
  ~Options() { WipeSecret(password, sizeof password); }

  bool force = false;
  int level = 0;
  bool solid = false;
  char password[kMaxPasswordLength + 1] = {};
  bool encryptHeaders = false;
  int encryptVersion = 0;  // 0: not given
  const char* stub = nullptr;
  const char* archive = nullptr;
  std::vector<const char*> paths;
};

// Copies the stub in front of the archive.
bool AppendStub(const char* stubName, ArchiveWriter& writer) {
  OutputFile stub;
  if (!stub.OpenExisting(stubName, nullptr)) {
    ReportText(kTextCannotOpen, stubName);
    return false;
  }
  std::vector<unsigned char> piece(0x10000);
  for (;;) {
    int64_t read = stub.Read(piece.data(), static_cast<uint32_t>(piece.size()));
    if (read <= 0) break;
    writer.AppendBytes(piece.data(), static_cast<size_t>(read));
  }
  return true;
}

// Reports a failure of the pack library with the tool's messages and exit codes.
void ReportPackError(const PackStatus& status) {
  const char* name = status.name.c_str();
  switch (status.error) {
    case PackError::None:
      break;
    case PackError::NameTooLong:
      LogError("Name too long: %s", name);
      break;
    case PackError::CannotOpen:
      ReportText(kTextCannotOpen, name);
      break;
    case PackError::NothingToStore:
      LogError("Nothing to store for %s", name);
      break;
    case PackError::CannotReadFolder:
      LogError("Cannot read the folder %s", name);
      break;
    case PackError::FileChanged:
      ReportText(kTextReadError, name);
      SetExitCode(kExitFatal);
      break;
    case PackError::FileTooLarge:
      LogError("%s grew past 4 GB while it was being stored", name);
      break;
    case PackError::NoRandomBytes:
      LogError("The system gave no random bytes for the encryption");
      EndProgram(kExitFatal);
    case PackError::CannotTruncate:
      ReportWriteError(name);
  }
}

void NoteSkippedLink(const char* name) { LogLine("Not following the link %s", name); }

int CreateArchive(const Options& options) {
  if (PathExists(options.archive, nullptr)) {
    if (!options.force) {
      LogError("%s already exists; add -f to replace it", options.archive);
      return kExitCreate;
    }
    if (IsFolderAttribute(ReadAttributes(options.archive, nullptr))) {
      LogError("%s is a folder", options.archive);
      return kExitCreate;
    }
  }
  OutputFile output;
  if (!output.CreateOutput(options.archive, nullptr)) {
    ReportText(kTextCannotCreate, options.archive);
    return kExitCreate;
  }
  ArchiveWriter writer(output);
  bool ok = options.stub == nullptr || AppendStub(options.stub, writer);
  if (ok) {
    const bool encrypt = options.password[0] != 0;
    const uint8_t version =
        static_cast<uint8_t>(options.encryptVersion != 0 ? options.encryptVersion : 29);
    writer.SetPassword(options.password);
    writer.WriteMarker();
    bool solid = options.solid && options.level > 0;
    writer.WriteMainHeader(PackerMainSpec(solid, options.encryptHeaders, version));
    TreePacker packer(writer);
    LzPacker lz(options.level, solid);
    if (options.level > 0) packer.SetDataPacker(&lz);
    if (encrypt) packer.EncryptFiles(version);
    packer.SetExcludedFile(options.archive);
    packer.SetSkippedLinkNotice(NoteSkippedLink);
    for (const char* path : options.paths) {
      const PackStatus status = packer.AddPath(path);
      ok = status.Ok();
      if (!ok) {
        ReportPackError(status);
        break;
      }
    }
    if (ok && !lz.Ok()) {
      LogError("Internal error while compressing; %s is not written", options.archive);
      ok = false;
    }
    if (ok) {
      writer.WriteEndBlock();
      ok = writer.Status().Ok();
      if (!ok) ReportPackError(writer.Status());
    }
  }
  if (!ok) {
    // No half-written archive is left behind.
    output.Delete();
    return CurrentExitCode() != kExitSuccess ? CurrentExitCode() : kExitOpen;
  }
  output.Close();
  return CurrentExitCode();
}

// Takes the password of -p or -hp; the command line's copy is cleared so that process
// listings show it no longer.
bool TakePassword(char* argument, Options& options) {
  size_t length = std::strlen(argument);
  if (length == 0) {
    std::fprintf(stderr, "Error: the password must not be empty\n");
    return false;
  }
  if (length > static_cast<size_t>(kMaxPasswordLength)) {
    std::fprintf(stderr, "Error: the password is longer than %d bytes\n", kMaxPasswordLength);
    return false;
  }
  StrCopy(options.password, argument);
  WipeSecret(argument, length);
  return true;
}

int Run(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "a") != 0) return Usage();
  Options options;
  bool optionsEnded = false;
  for (int i = 2; i < argc; ++i) {
    char* arg = argv[i];
    if (!optionsEnded && options.archive == nullptr && arg[0] == '-' && arg[1] != 0) {
      const bool hasValue = i + 1 < argc;
      if (std::strcmp(arg, "--") == 0) {
        optionsEnded = true;
      } else if (std::strcmp(arg, "-f") == 0) {
        options.force = true;
      } else if (arg[1] == 'm' && arg[2] >= '0' && arg[2] <= '5' && arg[3] == 0) {
        options.level = arg[2] - '0';
      } else if (std::strcmp(arg, "-s") == 0) {
        options.solid = true;
      } else if ((std::strcmp(arg, "-p") == 0 || std::strcmp(arg, "-hp") == 0) && hasValue &&
                 options.password[0] == 0) {
        options.encryptHeaders = arg[1] == 'h';
        if (!TakePassword(argv[++i], options)) return Usage();
      } else if (std::strcmp(arg, "-v29") == 0 || std::strcmp(arg, "-v36") == 0) {
        options.encryptVersion = arg[2] == '2' ? 29 : 36;
      } else if (std::strcmp(arg, "--sfx") == 0 && hasValue) {
        options.stub = argv[++i];
      } else {
        std::fprintf(stderr, "Error: unknown or repeated option %s\n", arg);
        return Usage();
      }
    } else if (options.archive == nullptr) {
      options.archive = arg;
    } else {
      options.paths.push_back(arg);
    }
  }
  if (options.archive == nullptr || options.paths.empty()) return Usage();
  if (options.encryptVersion != 0 && options.password[0] == 0) {
    std::fprintf(stderr, "Error: -v%d applies to encrypted files: add -p or -hp\n",
                 options.encryptVersion);
    return Usage();
  }
  return CreateArchive(options);
}

}  // namespace

int main(int argc, char** argv) {
  ConsoleFrontEnd frontEnd;
  InstallFrontEnd(&frontEnd);
  int code = Run(argc, argv);
  WipeKeyCache();
  InstallFrontEnd(nullptr);
  return code;
}
