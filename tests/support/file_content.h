// Whole files for the extraction tests, written and read back through the file object.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/output_file.h"

// Creates (or replaces) name with content.
inline void MakeFile(const std::string& name, const std::string& content) {
  OutputFile file;
  ASSERT_TRUE(file.CreateOutput(name.c_str(), nullptr));
  file.Write(content.data(), static_cast<uint32_t>(content.size()));
  ASSERT_TRUE(file.Close());
}

// The content of name, or "<absent>" when it cannot be opened.
inline std::string FileContent(const std::string& name) {
  OutputFile file;
  file.SetFailuresEndProgram(false);
  if (!file.OpenExisting(name.c_str(), nullptr)) return "<absent>";
  std::string content(static_cast<size_t>(file.Length()), '\0');
  if (!content.empty()) {
    int64_t done = file.Read(&content[0], static_cast<uint32_t>(content.size()));
    content.resize(done > 0 ? static_cast<size_t>(done) : 0);
  }
  return content;
}
