// A whole test run over any bytes, as "kubx t" does it: every file is decoded and its CRC
// checked, nothing is written. The password is set beforehand; every question is declined.
// One session serves every run: building one clears a 4 MiB window, which would cost more
// than most runs. What carries over is the decoder's solid state, which only an archive whose
// first file claims to continue a previous one reads.
#include <cstring>

#include "extract/extract_session.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartRun();
  const char* name = WriteInputFile(data, size);
  ExtractOptions options;
  options.command = RunCommand::Test;
  std::memcpy(options.password, kFuzzPassword, sizeof(kFuzzPassword));
  std::strncpy(options.archiveName, name, sizeof(options.archiveName) - 1);
  static ExtractSession session;
  session.ExtractAll(options);
  return 0;
}
