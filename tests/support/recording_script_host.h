// A script host for tests and the fuzzer: it records every call the script passes make as one
// line of text and answers the system questions from tables the test fills in.
#pragma once

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frontend/script_host.h"

// Calls that only act become "Kind:argument" lines in calls, in order; calls that ask are answered
// from the public tables, which a test fills before running a script. SetDestination does both, so
// GetDestination returns the last path set.
class RecordingScriptHost : public ScriptHost {
 public:
  void SetTitle(const char* title) override { Record("Title", title); }
  void SetDestination(const char* path) override {
    destination = path;
    Record("Destination", path);
  }
  void GetDestination(char* out, uint32_t size) override { Copy(destination, out, size); }
  void AddDestinationChoice(const char* path) override { Record("Choice", path); }
  void SetLicenseTitle(const char* title) override { Record("LicenseTitle", title); }
  void EndStartDialog(int result) override { Record("EndDialog", std::to_string(result)); }
  // Question and title are recorded joined by '|'; every question gets the same answer, answerYes.
  bool AskYesNo(const char* question, const char* title) override {
    Record("Ask", std::string(question) + "|" + title);
    return answerYes;
  }

  // %NAME% of a known variable is replaced; unknown ones stay as written, as on Windows.
  uint32_t ExpandEnvironment(const char* text, char* out, uint32_t size) override {
    std::string result;
    for (const char* p = text; *p != 0;) {
      // A name is looked up only when a closing '%' follows. On a miss just the '%' is copied and
      // scanning resumes at the next character, so that closing '%' can open a new name: with A
      // set to "x", "%B%A%" gives "%Bx".
      const char* close = *p == '%' ? std::strchr(p + 1, '%') : nullptr;
      auto found = close != nullptr ? environment.find(std::string(p + 1, close)) : environment.end();
      if (found != environment.end()) {
        result += found->second;
        p = close + 1;
      } else {
        result += *p++;
      }
    }
    // When the result and its terminator do not fit, 0 is returned and out is left untouched;
    // otherwise the count includes the terminator.
    if (result.size() + 1 > size) return 0;
    std::memcpy(out, result.c_str(), result.size() + 1);
    return static_cast<uint32_t>(result.size() + 1);
  }
  void ProgramFilesFolder(char* out, uint32_t size) override { Copy(programFiles, out, size); }
  void TempFolder(char* out, uint32_t size) override { Copy(tempFolder, out, size); }
  // An exact string match against existing, with no case folding or separator handling.
  bool PathExists(const char* path) override { return existing.count(path) != 0; }
  bool LoadSavedPath(const char* valueName, char* out, uint32_t size) override {
    auto found = savedPaths.find(valueName);
    if (found == savedPaths.end()) return false;
    Copy(found->second, out, size);
    return true;
  }
  // A later save under the same value name replaces the earlier path.
  void SaveSavedPath(const char* valueName, const char* path) override {
    savedPaths[valueName] = path;
  }

  void RunProgram(char* command, bool presetup) override {
    Record(presetup ? "Presetup" : "Setup", command);
  }
  void DeleteMatching(const char* mask) override { Record("Delete", mask); }
  void CreateShortcutFromFields(char* const fields[6]) override {
    std::string joined;
    // The six fields are joined in order with '|' into one argument.
    for (int i = 0; i < 6; i++) joined += (i > 0 ? "|" : "") + std::string(fields[i]);
    Record("Shortcut", joined);
  }

  // Calls of one kind, in order, without the kind.
  std::vector<std::string> Calls(const std::string& kind) const {
    std::vector<std::string> found;
    for (const std::string& call : calls)
      if (call.compare(0, kind.size() + 1, kind + ":") == 0) found.push_back(call.substr(kind.size() + 1));
    return found;
  }

  std::vector<std::string> calls;  // "Kind:argument"
  std::map<std::string, std::string> environment;
  std::string programFiles;
  // Has a trailing backslash; TempFolder hands it out unless a test sets another.
  std::string tempFolder = "C:\\Temp\\";
  std::set<std::string> existing;
  std::map<std::string, std::string> savedPaths;
  std::string destination;
  bool answerYes = true;

 private:
  void Record(const char* kind, const std::string& argument) {
    calls.push_back(std::string(kind) + ":" + argument);
  }
  // Copies at most size - 1 bytes and terminates; with size 0 nothing is written, not even the
  // terminator.
  static void Copy(const std::string& text, char* out, uint32_t size) {
    if (size == 0) return;
    size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), length);
    out[length] = 0;
  }
};
