// Shared helpers for the archive tests: temporary archive files built with the writer, a
// front end that records log lines, and a fresh exit code per test.
#pragma once

#include "support/local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "core/error_state.h"
#include "core/front_end.h"
#include "pack/archive_writer.h"

class RecordingFrontEnd : public FrontEnd {
 public:
  void AppendLog(bool errorStyle, const char* text) override {
    lines.push_back(std::string(errorStyle ? "E:" : "I:") + text);
  }
  bool AskPassword(PasswordKind kind, const char*, char* buffer) override {
    ++passwordRequests;
    lastPasswordKind = kind;
    if (answer.empty()) return false;
    std::snprintf(buffer, kPasswordBufferSize, "%s", answer.c_str());
    return true;
  }
  std::vector<std::string> lines;
  std::string answer;
  int passwordRequests = 0;
  PasswordKind lastPasswordKind = PasswordKind::File;
};

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallFrontEnd(&frontEnd);
    TheErrorState().Reset();
  }
  void TearDown() override { InstallFrontEnd(nullptr); }

  static std::string TempFolder() {
    static const std::string folder = [] {
      const char* env = std::getenv("KUB_TEST_TMP");
      std::string name = std::string(env != nullptr ? env : "/tmp") + "/archive";
      std::error_code ignored;
      std::filesystem::create_directories(name, ignored);
      return name;
    }();
    return folder;
  }
  // Writes bytes to a file of the test's own and returns its name.
  std::string WriteFile(const ByteVector& bytes, const std::string& suffix = "") {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string base = std::string(info->test_suite_name()) + "_" + info->name() + suffix;
    for (char& c : base)
      if (c == '/') c = '_';
    std::string name = TempFolder() + "/" + base + ".kub";
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return name;
  }
  // Opens bytes as an archive in reader, which the caller owns.
  bool Open(ArchiveReader& reader, const ByteVector& bytes, const std::string& suffix = "") {
    std::string name = WriteFile(bytes, suffix);
    return reader.OpenArchive(name.c_str(), nullptr);
  }
  bool Logged(const std::string& line) const {
    for (const std::string& l : frontEnd.lines)
      if (l == line) return true;
    return false;
  }

  RecordingFrontEnd frontEnd;
};

// A small archive: marker, main header, then whatever add() writes, then an end block.
template <typename Add>
ByteVector MakeArchive(Add add, const MainSpec& main = MainSpec()) {
  ArchiveWriter writer;
  writer.WriteMarker();
  writer.WriteMainHeader(main);
  add(writer);
  writer.WriteEndBlock();
  return writer.Bytes();
}

inline EntrySpec FileEntry(const std::string& name) {
  EntrySpec spec;
  spec.name = name;
  return spec;
}

