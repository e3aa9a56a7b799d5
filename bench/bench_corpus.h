// Reading the benchmark corpus (or any file) into memory, shared by the benchmark programs.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct CorpusFile {
  std::string name;
  Bytes data;
};

// Appends the bytes of path to out; false when it cannot be opened.
inline bool ReadFile(const std::string& path, Bytes* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    out->insert(out->end(), buffer, buffer + n);
  std::fclose(f);
  return true;
}

// Every file of folder (none of its hidden ones), sorted by name; empty when there are none.
inline std::vector<CorpusFile> ReadCorpus(const std::string& folder) {
  std::vector<CorpusFile> files;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      CorpusFile f{e->d_name, {}};
      if (ReadFile(folder + "/" + f.name, &f.data)) files.push_back(std::move(f));
    }
    closedir(dir);
  }
  std::sort(files.begin(), files.end(),
            [](const CorpusFile& a, const CorpusFile& b) { return a.name < b.name; });
  return files;
}
