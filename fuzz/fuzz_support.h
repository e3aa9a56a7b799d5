// Shared pieces of the fuzz targets: a front end that declines every question and turns the
// fatal exit path into a crash libFuzzer records, and the input written to a file of its own
// (the reader works on files).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "crypt/crc32.h"
#include "core/error_state.h"
#include "core/front_end.h"

// The password every encrypted seed is made with.
constexpr char kFuzzPassword[] = "fuzz";

class DecliningFrontEnd : public FrontEnd {
 public:
  void ShowProgress(uint64_t, uint64_t) override {}
  void AppendLog(bool, const char* text) override { lastLine_ = text; }
  bool AskPassword(PasswordKind, const char*, char*) override { return false; }
  ReplaceAnswer AskReplace(char*, uint32_t, uint32_t) override { return ReplaceAnswer::Skip; }
  bool AskNextVolume(char*) override { return false; }
  bool AskRetryWrite(const char*) override { return false; }
  void PumpOneMessage() override {}
  // No input may end the program: nothing here fails to read, allocate or write.
  void FinishAfterFatalError() override {
    std::fprintf(stderr, "fatal exit %d; last message: %s\n", CurrentExitCode(),
                 lastLine_.c_str());
    std::abort();
  }

 private:
  std::string lastLine_;
};

// Installs the front end once per process and starts each run afresh.
inline DecliningFrontEnd& FuzzFrontEnd() {
  static DecliningFrontEnd* frontEnd = [] {
    BuildCrc32Table();
    auto* created = new DecliningFrontEnd;
    InstallFrontEnd(created);
    return created;
  }();
  return *frontEnd;
}

inline void StartRun() {
  FuzzFrontEnd().cancelState = Running;
  FuzzFrontEnd().errorCount = 0;
  TheErrorState().Reset();
}

// A file of this process holding the input; the name ends in .kub like a real archive's.
inline const char* WriteInputFile(const uint8_t* data, size_t size) {
  static const std::string name = [] {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder != nullptr && *folder != 0 ? folder : "/tmp") + "/kub-fuzz-" +
           std::to_string(getpid()) + ".kub";
  }();
  FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size)) {
    std::perror(name.c_str());
    std::abort();
  }
  std::fclose(file);
  return name.c_str();
}
