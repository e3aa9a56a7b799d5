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
#include "support/recording_front_end.h"
#include "support/scratch_folder.h"

class ReaderTest : public ::testing::Test {
 protected:

  // A name in the test's own folder.
  std::string TempFile(const std::string& name) const { return (scratch_.Native() / name).string(); }
  // Writes bytes to a file of the test's own and returns its name.
  std::string WriteFile(const ByteVector& bytes, const std::string& suffix = "") {
    std::string name = TempFile("archive" + suffix + ".kub");
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return name;
  }
  // Opens bytes as an archive in reader, which the caller owns.
  bool Open(ArchiveReader& reader, const ByteVector& bytes, const std::string& suffix = "") {
    std::string name = WriteFile(bytes, suffix);
    return reader.OpenArchive(name.c_str(), nullptr);
  }
  // Whether an error line with this text was logged.
  bool LoggedError(const std::string& text) const { return frontEnd.Logged(text, true); }

  ScratchFolder scratch_;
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

