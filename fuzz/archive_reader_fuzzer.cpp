// The archive reader over any bytes: locate the archive (a stub or garbage may come first),
// then walk every block header the way the lister does, with the fixed password for
// encrypted headers; a second reader looks for the comment sub-block and the end block.
#include <cstring>

#include "archive/archive_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartRun();
  const char* name = WriteInputFile(data, size);
  char password[kPasswordBufferSize] = {};
  std::memcpy(password, kFuzzPassword, sizeof(kFuzzPassword));
  {
    ArchiveReader reader(password);
    if (reader.OpenArchive(name, nullptr) && reader.LocateArchive(true)) {
      uint64_t total = 0;
      while (reader.ReadBlockHeader() > 0) {
        if (reader.NextBlockOffset <= reader.BlockOffset) __builtin_trap();  // no progress
        if (reader.CurrentBlockType == kBlockFile) {
          reader.ApplyHostAttributes();
          total += reader.File.UnpackedSize + reader.File.PackedSize + reader.IsDirectoryEntry() +
                   reader.IsVolumeLabelEntry() + std::strlen(reader.File.Name);
        } else if (reader.CurrentBlockType == kBlockSub) {
          total += std::strlen(reader.Sub.Name);
        }
        reader.SkipBlock();
      }
      volatile uint64_t sink = total;  // the fields are read, not optimized away
      (void)sink;
    }
  }
  {
    ArchiveReader reader(password);
    // A wrong header check under encryption closes the archive even while locating it.
    if (reader.OpenArchive(name, nullptr) && reader.LocateArchive(false) && reader.IsOpen()) {
      int64_t start = reader.Tell();
      reader.FindSubBlockOfKind("CMT");
      reader.Seek(start, SeekOrigin::Begin);
      reader.FindBlockOfType(kBlockEnd);
    }
  }
  return 0;
}
