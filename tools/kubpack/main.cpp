// kubpack: writes KUB 2.9 archives and self-extracting images from files and folders.
#include <cstdio>
#include <cstring>
#include <vector>

#include "extract/error_state.h"
#include "extract/output_file.h"
#include "frontend/console/console_front_end.h"
#include "frontend/string_table.h"
#include "pack/archive_writer.h"
#include "pack/lz_packer.h"
#include "pack/tree_packer.h"
#include "platform/file_system.h"

namespace {

constexpr int kExitUsage = 2;

int Usage() {
  std::fprintf(stderr,
               "Usage: kubpack a [-m0..-m5] [-s] [-f] [--sfx STUB] ARCHIVE PATH...\n"
               "  a           create ARCHIVE from the files and folders named\n"
               "  -m0         store without compression (the default)\n"
               "  -m1..-m5    compress, from fastest (-m1) to smallest (-m5)\n"
               "  -s          solid: each file continues the previous file's compression\n"
               "  -f          replace ARCHIVE if it exists\n"
               "  --sfx STUB  put the self-extractor STUB in front of the archive\n");
  return kExitUsage;
}

struct Options {
  bool force = false;
  int level = 0;
  bool solid = false;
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
    writer.WriteMarker();
    MainSpec main;
    bool solid = options.solid && options.level > 0;
    if (solid) main.flags |= kMainSolid;
    writer.WriteMainHeader(main);
    TreePacker packer(writer);
    LzPacker lz(options.level, solid);
    if (options.level > 0) packer.SetDataPacker(&lz);
    packer.SetExcludedFile(options.archive);
    for (const char* path : options.paths) {
      ok = packer.AddPath(path);
      if (!ok) break;
    }
    if (ok && !lz.Ok()) {
      LogError("Internal error while compressing; %s is not written", options.archive);
      ok = false;
    }
    if (ok) writer.WriteEndBlock();
  }
  if (!ok) {
    // No half-written archive is left behind.
    output.Delete();
    return CurrentExitCode() != kExitSuccess ? CurrentExitCode() : kExitOpen;
  }
  output.Close();
  return CurrentExitCode();
}

}  // namespace

int main(int argc, char** argv) {
  ConsoleFrontEnd frontEnd;
  InstallFrontEnd(&frontEnd);
  if (argc < 2 || std::strcmp(argv[1], "a") != 0) return Usage();
  Options options;
  bool optionsEnded = false;
  for (int i = 2; i < argc; ++i) {
    const char* arg = argv[i];
    if (!optionsEnded && options.archive == nullptr && arg[0] == '-' && arg[1] != 0) {
      if (std::strcmp(arg, "--") == 0) {
        optionsEnded = true;
      } else if (std::strcmp(arg, "-f") == 0) {
        options.force = true;
      } else if (arg[1] == 'm' && arg[2] >= '0' && arg[2] <= '5' && arg[3] == 0) {
        options.level = arg[2] - '0';
      } else if (std::strcmp(arg, "-s") == 0) {
        options.solid = true;
      } else if (std::strcmp(arg, "--sfx") == 0 && i + 1 < argc) {
        options.stub = argv[++i];
      } else {
        std::fprintf(stderr, "Error: unknown option %s\n", arg);
        return Usage();
      }
    } else if (options.archive == nullptr) {
      options.archive = arg;
    } else {
      options.paths.push_back(arg);
    }
  }
  if (options.archive == nullptr || options.paths.empty()) return Usage();
  int code = CreateArchive(options);
  InstallFrontEnd(nullptr);
  return code;
}
