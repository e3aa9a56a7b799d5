// A stand-in setup program for the self-extractor's GUI suite and demo: records how it was
// started (command line, arguments, "sfxname", current folder) and exits 0. With
// RECORD_SETUP_SHOW set it also shows the record in a message box.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  // The record goes where RECORD_SETUP_OUT says, else beside the program.
  char name[MAX_PATH * 2];
  const char* wanted = std::getenv("RECORD_SETUP_OUT");
  if (wanted != nullptr && wanted[0] != 0) {
    std::snprintf(name, sizeof name, "%s", wanted);
  } else {
    DWORD length = GetModuleFileNameA(nullptr, name, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 2;
    char* slash = std::strrchr(name, '\\');
    std::snprintf(slash != nullptr ? slash + 1 : name, MAX_PATH, "%s", "record_setup.txt");
  }
  char folder[MAX_PATH];
  if (GetCurrentDirectoryA(sizeof folder, folder) == 0) folder[0] = 0;
  char sfxname[MAX_PATH * 2];
  DWORD got = GetEnvironmentVariableA("sfxname", sfxname, sizeof sfxname);
  std::string record;
  record += std::string("program=") + argv[0] + "\n";
  record += std::string("commandline=") + GetCommandLineA() + "\n";
  record += "argc=" + std::to_string(argc - 1) + "\n";
  for (int i = 1; i < argc; ++i) record += "arg" + std::to_string(i) + "=" + argv[i] + "\n";
  record += std::string("sfxname=") +
            (got > 0 && got < sizeof sfxname ? sfxname : "<unset>") + "\n";
  record += std::string("folder=") + folder + "\n";
  record += "end\n";
  // Appended, so that a Presetup and a Setup run both show up, in their order.
  FILE* out = std::fopen(name, "ab");
  if (out == nullptr) return 2;
  std::fwrite(record.data(), 1, record.size(), out);
  std::fclose(out);
  const char* show = std::getenv("RECORD_SETUP_SHOW");
  if (show != nullptr && show[0] != 0)
    MessageBoxA(nullptr, record.c_str(), "Setup received", MB_OK | MB_ICONINFORMATION);
  return 0;
}
