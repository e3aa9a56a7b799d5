// A fresh folder for the files of one test, in the '\'-separated full-path form the core uses.
// It is named after the running test, so a death test's child process (which may run the test
// again from the start) finds the same folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/file_system.h"
#include "platform/platform.h"

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string root;
    const char* configured = std::getenv("KUB_TEST_TMP");
    if (configured != nullptr && configured[0] != 0) {
      root = configured;
    } else {
      char temp[kNameBufferSize];
      root = SysGetTempFolder(temp, sizeof(temp)) ? temp : ".";
      root += "kub-tests";
    }
    char full[kNameBufferSize];
    FullPathOf(root.c_str(), full);
    path_ = Backslashed(full);
    if (path_.back() != '\\') path_ += '\\';
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ += test != nullptr ? std::string(test->test_suite_name()) + "." + test->name()
                             : std::string("outside-tests");
    for (char& c : path_)
      if (c == '/') c = '_';  // parameterised test names
    path_ += '\\';
    RemoveTree(path_);
    CreateFolderChain(path_.c_str(), nullptr, false);
  }
  ~ScratchFolder() { RemoveTree(path_); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The folder with a trailing '\'.
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + name; }
  // The folder as the standard library names it, for tests that make their files with it.
  std::filesystem::path Native() const {
    std::string native = path_;
#ifndef _WIN32
    for (char& c : native)
      if (c == '\\') c = '/';
#endif
    return std::filesystem::path(native);
  }

  // Deletes a folder with everything in it; read-only files too. Links are removed, never
  // followed.
  static void RemoveTree(std::string folder) {
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    FileSearch search;
    search.SetPattern((folder + "\\*").c_str());
    FoundFile found;
    while (search.NextEntry(found)) {
      if (found.isFolder && (found.attributes & kAttrReparsePoint) == 0) {
        RemoveTree(found.name);
      } else {
        WriteAttributes(found.name, found.wideName, 0);
        RemoveFile(found.name, found.wideName);
      }
    }
    SysRemoveFolder(folder.c_str());
  }

 private:
  static std::string Backslashed(std::string name) {
    for (char& c : name)
      if (c == '/') c = '\\';
    return name;
  }

  std::string path_;
};
