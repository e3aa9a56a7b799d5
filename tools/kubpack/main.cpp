// kubpack: writes KUB 2.9 archives and self-extracting images from files and folders.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypt/password_key.h"
#include "core/error_state.h"
#include "core/front_end.h"
#include "platform/output_file.h"
#include "frontend/console/console_front_end.h"
#include "core/string_table.h"
#include "pack/archive_writer.h"
#include "pack/comment_block.h"
#include "pack/lz_packer.h"
#include "pack/ppm_packer.h"
#include "pack/tree_packer.h"
#include "pack/volume_writer.h"
#include "platform/file_system.h"
#include "platform/strings.h"

namespace {

// The exit code of every command-line error. Run returns it through Usage, and main passes it on
// as the process exit code.
constexpr int kExitUsage = 2;
// Room for a marker, the main header, one file header and some data.
constexpr int kMinVolumeSize = 256;

// Prints the whole help to stderr and returns kExitUsage, so that each caller can end with a
// single "return Usage();".
int Usage() {
  std::fprintf(stderr,
               "Usage: kubpack a [-m0..-m5] [--ppm[=[auto:]ORDER[:MB]]] [-s] [-p PASSWORD | -hp PASSWORD]\n"
               "                 [-v29 | -v36] [-f] [--no-filters | --filters] [-v SIZE [--old-names]]\n"
               "                 [--comment FILE] [--sfx STUB [--messages FILE]] ARCHIVE PATH...\n"
               "  a             create ARCHIVE from the files and folders named\n"
               "  -m0           store without compression (the default)\n"
               "  -m1..-m5      compress, from fastest (-m1) to smallest (-m5); files that\n"
               "                do not shrink are stored (not in solid archives)\n"
               "  --ppm[=ORDER[:MB]]  pack every file with the context model (PPM) of ORDER\n"
               "                (2..16, or 19, 22, ... 64; default 6) in MB megabytes of\n"
               "                memory (1..256; default 16), which extraction needs too\n"
               "  --ppm=auto[:ORDER[:MB]]  pack each file with the context model where\n"
               "                that is smaller than LZ at the level given (default -m5):\n"
               "                the smallest archives for text, though several times\n"
               "                slower to extract; in a solid archive the first file\n"
               "                decides for all\n"
               "  --filters, --no-filters  filter executables, pictures, sound, tables and\n"
               "                text where it makes them smaller (default at -m3..-m5)\n"
               "  -s            solid: each file continues the previous file's compression\n"
               "  -p PASSWORD   encrypt the data of every file\n"
               "  -hp PASSWORD  encrypt the data and every header after the main header\n"
               "  -v29, -v36    unpack version of encrypted files, which also picks the key\n"
               "                derivation (default 29)\n"
               "  -f            replace ARCHIVE if it exists\n"
               "  -v SIZE       split the archive into volumes of SIZE bytes each (suffix k, m\n"
               "                or g for KiB, MiB, GiB; a --sfx stub comes on top of the\n"
               "                first volume); named ARCHIVE.part1.kub, .part2.kub, ...\n"
               "  --old-names   with -v: name the volumes ARCHIVE.kub, .k00, .k01, ...\n"
               "  --comment FILE  the archive comment: the bytes of FILE (for a\n"
               "                self-extractor, its script)\n"
               "  --sfx STUB    put the self-extractor STUB in front of the archive\n"
               "  --messages FILE  with --sfx: put the translation table of FILE between\n"
               "                the stub and the archive (its first line is the marker\n"
               "                \"***messages**\", added when missing)\n");
  return kExitUsage;
}

// Everything Run parses from the command line, handed to CreateArchive as const. The destructor
// clears the password bytes with WipeSecret whenever Run returns, by any path.
struct Options {
  ~Options() { WipeSecret(password, sizeof password); }

  bool force = false;
  // 0..5 from -m. Level 0 stores the data; Run raises it to 5 when --ppm is given without -m.
  int level = 0;
  bool ppm = false;
  bool ppmWhereSmaller = false;  // --ppm=auto
  int ppmOrder = PpmEncoder::kDefaultOrder;
  int ppmMegabytes = PpmEncoder::kDefaultMegabytes;
  bool solid = false;
  // 1 for --filters and 0 for --no-filters. CreateArchive turns -1 into on for levels 3..5, so -m2
  // alone packs without filters.
  int filters = -1;  // -1: by level
  // An empty string, with a zero first byte, means no encryption. The extra byte holds the
  // terminator after the longest password TakePassword accepts.
  char password[kMaxPasswordLength + 1] = {};
  bool encryptHeaders = false;
  // CreateArchive turns 0 into 29. Run refuses -v29 or -v36 when no password is given.
  int encryptVersion = 0;  // 0: not given
  // When set, it is at least kMinVolumeSize, because Run checks ParseSize's result against it.
  uint64_t volumeSize = 0;  // 0: one file
  bool oldVolumeNames = false;
  // stub, comment, messages and archive point into argv and are used as given. CreateArchive reads
  // the first three as files.
  const char* stub = nullptr;
  const char* comment = nullptr;
  const char* messages = nullptr;
  const char* archive = nullptr;
  // Every operand after the archive name, in command-line order, which is also the order AddPath
  // stores them in.
  std::vector<const char*> paths;
};

// The translation table's marker, as the stub searches for it.
constexpr char kMessagesMarker[] = "***messages**";
// The stub reads at most this much of the table after the marker's first byte.
constexpr size_t kMaxMessagesSize = 65536;

// Reads a whole file; false (with the message logged) when it cannot be opened or read, or
// holds more than limit bytes.
bool ReadWholeFile(const char* name, uint64_t limit, std::vector<uint8_t>& bytes) {
  OutputFile file;
  if (!file.OpenExisting(name, nullptr)) {
    ReportText(kTextCannotOpen, name);
    return false;
  }
  bytes.clear();
  // One 64 KiB buffer, reused for each read. Only the bytes actually read are appended.
  std::vector<uint8_t> piece(0x10000);
  for (;;) {
    // A negative count is a read error and zero is the end of the file, so the loop ends only on
    // one of these or on the limit.
    int64_t read = file.Read(piece.data(), static_cast<uint32_t>(piece.size()));
    if (read < 0) {
      LogError("Cannot read %s", name);
      return false;
    }
    if (read == 0) break;
    // The limit is checked before appending. With a limit of 65536, 60000 bytes held and 8000
    // read, the total of 68000 fails. A file of exactly limit bytes passes.
    if (bytes.size() + static_cast<uint64_t>(read) > limit) {
      LogError("%s is too long", name);
      return false;
    }
    bytes.insert(bytes.end(), piece.begin(), piece.begin() + read);
  }
  return true;
}

// Reports a failure of the pack library with the tool's messages and exit codes.
void ReportPackError(const PackStatus& status) {
  // The path the failure concerns, used by the messages below.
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
    // A file that changed while being read also sets kExitFatal. The other logged cases here set
    // no code of their own.
    case PackError::FileChanged:
      ReportText(kTextReadError, name);
      SetExitCode(kExitFatal);
      break;
    case PackError::FileTooLarge:
      LogError("%s grew past 4 GB while it was being stored", name);
      break;
    // Ends the program at once with kExitFatal.
    case PackError::NoRandomBytes:
      LogError("The system gave no random bytes for the encryption");
      EndProgram(kExitFatal);
    case PackError::CannotTruncate:
      ReportWriteError(name);
      break;
    // Sets the same kExitCreate that CreateArchive returns when the archive itself cannot be
    // created.
    case PackError::CannotCreate:
      ReportText(kTextCannotCreate, name);
      SetExitCode(kExitCreate);
      break;
    case PackError::VolumeTooSmall:
      LogError("The volume size is too small for the headers of %s", name);
      break;
  }
}

// Given to TreePacker as its notice callback. It logs each link that is not followed.
void NoteSkippedLink(const char* name) { LogLine("Not following the link %s", name); }

// A plain byte-by-byte search. For 10 bytes and a size of 6 it compares at offsets 0..4. When size
// exceeds the byte count no offset is tried and the result is false.
bool Contains(const std::vector<uint8_t>& bytes, const void* what, size_t size) {
  const uint8_t* w = static_cast<const uint8_t*>(what);
  for (size_t i = 0; i + size <= bytes.size(); ++i)
    if (std::memcmp(bytes.data() + i, w, size) == 0) return true;
  return false;
}

// The translation block as it goes into the image: the marker (unless the file starts with
// it), the file, and a zero byte that ends the stub's reading. The stub cuts the table at a
// zero byte or after 64 KiB and stops its search at the archive marker, so such files are
// refused instead of being cut short.
bool BuildMessagesBlock(const char* name, std::vector<uint8_t>& block) {
  std::vector<uint8_t> text;
  // A file over kMaxMessagesSize fails inside ReadWholeFile with "too long".
  if (!ReadWholeFile(name, kMaxMessagesSize, text)) return false;
  const size_t markerSize = sizeof kMessagesMarker - 1;
  block.clear();
  // The marker line is added only when the file does not already begin with it. A file "abc"
  // becomes "***messages**\r\nabc".
  if (text.size() < markerSize || std::memcmp(text.data(), kMessagesMarker, markerSize) != 0) {
    block.assign(kMessagesMarker, kMessagesMarker + markerSize);
    block.push_back('\r');
    block.push_back('\n');
  }
  block.insert(block.end(), text.begin(), text.end());
  // This second check counts the added marker line. A 65530-byte file without the marker grows to
  // 65545 bytes and is refused.
  if (block.size() > kMaxMessagesSize) {
    LogError("%s is too long", name);
    return false;
  }
  static const uint8_t zero = 0;
  // The checks run on the file's own bytes, not on the added marker line.
  if (Contains(text, &zero, 1)) {
    LogError("%s holds a zero byte", name);
    return false;
  }
  // The stub's table search ends at the first six bytes of the archive marker.
  unsigned char marker[kMarkerSize];
  MakeMarker(marker);
  if (Contains(text, marker, kMarkerSize - 1)) {
    LogError("%s holds the archive marker", name);
    return false;
  }
  // The ending zero comes after the size check, so the block can be kMaxMessagesSize + 1 bytes
  // long.
  block.push_back(0);
  return true;
}

// Copies the stub in front of the archive.
bool AppendStub(const char* stubName, ArchiveWriter& writer) {
  std::vector<uint8_t> stub;
  // A stub longer than the marker search window fails here. CreateArchive checks the window again
  // once the messages block follows.
  if (!ReadWholeFile(stubName, kMarkerSearchWindow, stub)) return false;
  // The stub's bytes go first in the output, ahead of the messages block and the archive marker.
  writer.AppendBytes(stub.data(), stub.size());
  return true;
}

// "10", "64k", "2M", "1g": bytes, KiB, MiB, GiB; 0 when not a size.
uint64_t ParseSize(const char* text) {
  // Decimal digits are accumulated one by one. A value above 2^40 gives 0.
  uint64_t value = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value > (uint64_t(1) << 40)) return 0;
  }
  // Text without leading digits, such as "k" or "", is not a size.
  if (p == text) return 0;
  int shift = 0;
  switch (*p) {
    case 0: break;
    case 'k': case 'K': shift = 10; break;
    case 'm': case 'M': shift = 20; break;
    case 'g': case 'G': shift = 30; break;
    default: return 0;
  }
  // A suffix must be the last character: "64kb" gives 0. "64" gives 64, "2M" gives 2097152, "1g"
  // gives 1073741824.
  if (shift != 0 && p[1] != 0) return 0;
  return value << shift;
}

int CreateArchive(const Options& options) {
  // With -v, the first volume's name is the one checked, created, excluded from packing and given
  // the stub's mode below.
  const std::string firstName =
      options.volumeSize > 0 ? VolumeWriter::FirstVolumeName(options.archive, options.oldVolumeNames)
                             : std::string(options.archive);
  const char* archiveName = firstName.c_str();
  // An existing path is replaced only with -f, and never when it is a folder.
  if (PathExists(archiveName, nullptr)) {
    if (!options.force) {
      LogError("%s already exists; add -f to replace it", archiveName);
      return kExitCreate;
    }
    if (IsFolderAttribute(ReadAttributes(archiveName, nullptr))) {
      LogError("%s is a folder", archiveName);
      return kExitCreate;
    }
  }
  // Both outputs are built, but each later step uses the volume set when volumeSize is non-zero
  // and the single file otherwise.
  VolumeWriter volumes(options.volumeSize, options.oldVolumeNames, options.force);
  OutputFile single;
  const bool created = options.volumeSize > 0 ? volumes.Create(firstName)
                                              : single.CreateOutput(archiveName, nullptr);
  if (!created) {
    ReportText(kTextCannotCreate, archiveName);
    return kExitCreate;
  }
  OutputFile& output = options.volumeSize > 0 ? volumes.Current() : single;
  ArchiveWriter writer(output);
  if (options.volumeSize > 0) writer.SetVolumes(&volumes);
  std::vector<uint8_t> comment;
  std::vector<uint8_t> messages;
  // Order: read the comment, build the messages block, append the stub. The && chain stops at the
  // first failure. The messages block is written after the stub, so it sits between the stub and
  // the marker.
  bool ok = (options.comment == nullptr ||
             ReadWholeFile(options.comment, kMaxCommentSize, comment)) &&
            (options.messages == nullptr || BuildMessagesBlock(options.messages, messages)) &&
            (options.stub == nullptr || AppendStub(options.stub, writer));
  if (ok && !messages.empty()) writer.AppendBytes(messages.data(), messages.size());
  // The stub finds the archive only within its marker search window.
  if (ok && writer.Position() + kMarkerSize > kMarkerSize + kMarkerSearchWindow) {
    LogError("The stub and translation table are too long: the archive would not be found");
    ok = false;
  }
  if (ok) {
    // Encryption follows from a non-empty password alone. -hp additionally sets encryptHeaders.
    const bool encrypt = options.password[0] != 0;
    const uint8_t version =
        static_cast<uint8_t>(options.encryptVersion != 0 ? options.encryptVersion : 29);
    writer.SetPassword(options.password);
    writer.WriteMarker();
    // -s has effect only with compression. With -m0 the archive is written as not solid.
    bool solid = options.solid && options.level > 0;
    // The archive's order: marker, main header, comment block, the files, end block.
    writer.WriteMainHeader(PackerMainSpec(solid, options.encryptHeaders, version));
    if (options.comment != nullptr && !WriteCommentBlock(writer, comment, options.level)) {
      LogError("Internal error while compressing; %s is not written", archiveName);
      ok = false;
    }
    // Both packers are built. At most one becomes the data packer: PPM with --ppm, LZ at levels
    // 1..5, and none at -m0.
    TreePacker packer(writer);
    LzPacker lz(options.level, solid);
    PpmPacker ppm(options.ppmWhereSmaller ? PpmChoice::WhereSmaller : PpmChoice::Always,
                  options.level,
                  options.ppmOrder, options.ppmMegabytes, solid);
    // With no --filters or --no-filters, filters are on from level 3. For example, -m2 packs
    // without them.
    const bool filters = options.filters < 0 ? options.level >= 3 : options.filters != 0;
    lz.SetFilters(filters);
    ppm.SetFilters(filters);
    if (options.ppm)
      packer.SetDataPacker(&ppm);
    else if (options.level > 0)
      packer.SetDataPacker(&lz);
    if (encrypt) packer.EncryptFiles(version);
    // A folder being packed that holds the new archive does not add the archive to itself.
    packer.SetExcludedFile(archiveName);
    packer.SetSkippedLinkNotice(NoteSkippedLink);
    // Packing stops at the first path that fails. The rest are not tried.
    for (const char* path : options.paths) {
      if (!ok) break;
      const PackStatus status = packer.AddPath(path);
      ok = status.Ok();
      if (!ok) {
        ReportPackError(status);
        break;
      }
    }
    // Both packers are checked, including the one that was not used.
    if (ok && (!lz.Ok() || !ppm.Ok())) {
      LogError("Internal error while compressing; %s is not written", archiveName);
      ok = false;
    }
    if (ok) {
      // The end block is written only after every file succeeded. The writer's status afterwards
      // decides success.
      writer.WriteEndBlock();
      ok = writer.Status().Ok();
      if (!ok) ReportPackError(writer.Status());
    }
  }
  if (!ok) {
    // No half-written archive is left behind.
    if (options.volumeSize > 0)
      volumes.DeleteAll();
    else
      single.Delete();
    // Returns the code a report already set, such as kExitFatal or kExitCreate, and kExitOpen
    // otherwise.
    return CurrentExitCode() != kExitSuccess ? CurrentExitCode() : kExitOpen;
  }
  // Volumes are finished and the file is closed only on success. Every failure has deleted its
  // output above.
  if (options.volumeSize > 0)
    volumes.Finish();
  else
    single.Close();
  // A self-extracting image runs as the stub does: it gets the stub's execute bits.
  uint32_t stubMode, imageMode;
  // Only the execute bits are added. A stub of 0755 and an image of 0644 give 0755.
  if (options.stub != nullptr && SysGetUnixMode(options.stub, nullptr, &stubMode) &&
      SysGetUnixMode(archiveName, nullptr, &imageMode))
    SysSetUnixMode(archiveName, nullptr, imageMode | (stubMode & 0111));
  // Returns the code set during the run, which may be other than kExitSuccess even though the
  // archive was written.
  return CurrentExitCode();
}

// Takes the password of -p or -hp; the command line's copy is cleared so that process
// listings show it no longer.
bool TakePassword(char* argument, Options& options) {
  size_t length = std::strlen(argument);
  // Empty and over-long passwords are refused. A password of exactly kMaxPasswordLength bytes fits
  // the buffer with its terminator.
  if (length == 0) {
    std::fprintf(stderr, "Error: the password must not be empty\n");
    return false;
  }
  if (length > static_cast<size_t>(kMaxPasswordLength)) {
    std::fprintf(stderr, "Error: the password is longer than %d bytes\n", kMaxPasswordLength);
    return false;
  }
  StrCopy(options.password, argument);
  // Cleared only after the copy into options.password.
  WipeSecret(argument, length);
  return true;
}

// "--ppm" with its optional "=ORDER[:MB]" or "=auto[:ORDER[:MB]]".
bool ParsePpmOption(const char* value, Options& options) {
  // Set before the value is checked. A bad value makes Run print the usage and return.
  options.ppm = true;
  if (*value == 0) return true;
  // Run calls this only when "--ppm" is followed by the end of the text or '=', so value points at
  // '=' here.
  ++value;  // the '='
  // "auto" counts only when followed by the end or ':'. "=automatic" reaches strtol below and
  // fails.
  if (std::strncmp(value, "auto", 4) == 0 && (value[4] == 0 || value[4] == ':')) {
    options.ppmWhereSmaller = true;
    value += 4;
    // "=auto" alone keeps the default order and megabytes.
    if (*value == 0) return true;
    ++value;
  }
  char* end = nullptr;
  // "=8" gives order 8 with the default megabytes. "=auto:10:64" gives order 10 and 64 MB. "=8:"
  // fails with no digits after ':', and "=8x" fails at the range check.
  long order = std::strtol(value, &end, 10);
  long megabytes = options.ppmMegabytes;
  if (end == value) return false;
  if (*end == ':') {
    const char* start = end + 1;
    megabytes = std::strtol(start, &end, 10);
    if (end == start) return false;
  }
  if (*end != 0 || !PpmOrderValid(int(order)) || megabytes < 1 ||
      megabytes > PpmEncoder::kMaxMegabytes) {
    std::fprintf(stderr, "Error: --ppm wants ORDER 2..16 or 19, 22, ... 64 and MB 1..256\n");
    return false;
  }
  options.ppmOrder = int(order);
  options.ppmMegabytes = int(megabytes);
  return true;
}

int Run(int argc, char** argv) {
  // Only the command "a" exists. Anything else, or nothing, prints the usage.
  if (argc < 2 || std::strcmp(argv[1], "a") != 0) return Usage();
  Options options;
  bool optionsEnded = false;
  for (int i = 2; i < argc; ++i) {
    char* arg = argv[i];
    // Options are recognised only before "--" and before the archive name. Later, anything
    // starting with '-' is a path. A lone "-" is an operand.
    if (!optionsEnded && options.archive == nullptr && arg[0] == '-' && arg[1] != 0) {
      // An option that takes a value but stands last does not match its branch and reaches the
      // unknown-option error.
      const bool hasValue = i + 1 < argc;
      if (std::strcmp(arg, "--") == 0) {
        optionsEnded = true;
      } else if (std::strcmp(arg, "-f") == 0) {
        options.force = true;
      } else if (arg[1] == 'm' && arg[2] >= '0' && arg[2] <= '5' && arg[3] == 0) {
        options.level = arg[2] - '0';
      } else if (std::strncmp(arg, "--ppm", 5) == 0 && (arg[5] == 0 || arg[5] == '=')) {
        if (!ParsePpmOption(arg + 5, options)) return Usage();
      } else if (std::strcmp(arg, "-s") == 0) {
        options.solid = true;
      } else if (std::strcmp(arg, "--filters") == 0 || std::strcmp(arg, "--no-filters") == 0) {
        // arg[2] is 'f' in "--filters" and 'n' in "--no-filters". The last one given wins.
        options.filters = arg[2] == 'f' ? 1 : 0;
      } else if ((std::strcmp(arg, "-p") == 0 || std::strcmp(arg, "-hp") == 0) && hasValue &&
                 options.password[0] == 0) {
        options.encryptHeaders = arg[1] == 'h';
        if (!TakePassword(argv[++i], options)) return Usage();
      } else if (std::strcmp(arg, "-v") == 0 && hasValue && options.volumeSize == 0) {
        options.volumeSize = ParseSize(argv[++i]);
        // ParseSize gives 0 for malformed text, so malformed and too-small sizes share this error.
        if (options.volumeSize < kMinVolumeSize) {
          std::fprintf(stderr, "Error: the volume size must be a number of bytes, at least %d, "
                       "with an optional k, m or g\n", kMinVolumeSize);
          return Usage();
        }
      } else if (std::strcmp(arg, "--old-names") == 0) {
        options.oldVolumeNames = true;
      } else if (std::strcmp(arg, "-v29") == 0 || std::strcmp(arg, "-v36") == 0) {
        // May be repeated; the last one wins.
        options.encryptVersion = arg[2] == '2' ? 29 : 36;
      } else if (std::strcmp(arg, "--sfx") == 0 && hasValue && options.stub == nullptr) {
        options.stub = argv[++i];
      } else if (std::strcmp(arg, "--comment") == 0 && hasValue && options.comment == nullptr) {
        options.comment = argv[++i];
      } else if (std::strcmp(arg, "--messages") == 0 && hasValue && options.messages == nullptr) {
        options.messages = argv[++i];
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
  // The checks below run after the loop, so the options may come in any order.
  if (options.archive == nullptr || options.paths.empty()) return Usage();
  // --ppm without -m means level 5. Solid mode, the filter default and the auto comparison then
  // follow level 5.
  if (options.ppm && options.level == 0) options.level = 5;
  if (options.messages != nullptr && options.stub == nullptr) {
    std::fprintf(stderr, "Error: --messages goes with --sfx\n");
    return Usage();
  }
  if (options.oldVolumeNames && options.volumeSize == 0) {
    std::fprintf(stderr, "Error: --old-names goes with -v\n");
    return Usage();
  }
  if (options.encryptVersion != 0 && options.password[0] == 0) {
    std::fprintf(stderr, "Error: -v%d applies to encrypted files: add -p or -hp\n",
                 options.encryptVersion);
    return Usage();
  }
  return CreateArchive(options);
}

}  // namespace

int main(int argc, char** argv) {
  // Installed before Run, so every report goes to the console. It is removed before frontEnd goes
  // out of scope.
  ConsoleFrontEnd frontEnd;
  InstallFrontEnd(&frontEnd);
  int code = Run(argc, argv);
  // Runs whatever code Run returned.
  WipeKeyCache();
  InstallFrontEnd(nullptr);
  return code;
}
