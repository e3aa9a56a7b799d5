// The actions around the extraction that need the Windows shell and registry: starting the
// Presetup and Setup programs, Delete, shortcuts, the saved destination, the temporary folder.
#include "frontend/win32/sfx_actions_win32.h"

#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include "core/text_format.h"
#include "frontend/sfx_actions.h"
// The system's headers name these as macros, which would rename the platform's functions.
#undef OemToAnsi
#undef AnsiToOem
#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

constexpr char kSavedPathKey[] = "Software\\Zorvex SFX";
constexpr char kWindowsVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
constexpr char kTempFolderPrefix[] = "KubSFX";

// Waits after starting a document or other non-program, so it can open its file before
// anything is removed.
constexpr DWORD kPresetupDocumentWait = 200;
constexpr DWORD kSetupDocumentWait = 1000;
constexpr DWORD kTempModeDocumentWait = 7000;

// Joins parts into out (kNameBufferSize bytes); false when the result would not fit.
bool Join(char* out, const char* first, const char* second, const char* third = "") {
  size_t a = StrLength(first), b = StrLength(second), c = StrLength(third);
  if (a + b + c >= static_cast<size_t>(kNameBufferSize)) return false;
  MemMove(out, first, a);
  MemCopy(out + a, second, b);
  MemCopy(out + a + b, third, c);
  out[a + b + c] = 0;
  return true;
}

// Deletes a folder with everything in it through the shell, without questions.
void RemoveFolderTree(const char* folder) {
  char from[kNameBufferSize + 2];
  size_t length = StrLength(folder);
  if (length >= static_cast<size_t>(kNameBufferSize)) return;
  MemCopy(from, folder, length);
  from[length] = 0;
  from[length + 1] = 0;  // the list of names ends with an empty one
  SHFILEOPSTRUCTA operation;
  MemFill(&operation, 0, sizeof(operation));
  operation.wFunc = FO_DELETE;
  operation.pFrom = from;
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  SHFileOperationA(&operation);
}

// True when a folder of pattern between the destination (its first folderLength characters)
// and the last component is a link, which could lead out of the destination.
bool PassesThroughLink(const char* pattern, size_t folderLength) {
  char prefix[kNameBufferSize];
  const char* mask = pattern + folderLength;
  if (IsSeparator(*mask)) ++mask;
  for (const char* p = mask; *p != 0; p = NextChar(leadByteTable, p)) {
    if (!IsSeparator(*p)) continue;
    size_t length = static_cast<size_t>(p - pattern);
    MemCopy(prefix, pattern, length);
    prefix[length] = 0;
    uint32_t attributes = ReadAttributes(prefix, nullptr);
    if (attributes != kInvalidAttributes && (attributes & kAttrReparsePoint) != 0) return true;
  }
  return false;
}

// A file that cannot be deleted (in use) gets a free "name.n.tmp" name and goes at the next
// restart.
void RemoveAtRestart(const char* name) {
  char temporary[kNameBufferSize];
  for (int n = 0;; ++n) {
    if (FormatTextN(temporary, sizeof(temporary), "%s.%d.tmp", name, n) >=
        kNameBufferSize - 1)
      return;  // no room for the longer name
    if (!PathExists(temporary, nullptr)) break;
  }
  if (!MoveFileA(name, temporary)) return;
  if (NtMajorVersion() != 0) MoveFileExA(temporary, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

bool PathExistsOnDisk(const char* path, void*) { return PathExists(path, nullptr); }

}  // namespace

void RunProgram(char* command, bool presetup, const SfxState& state, HWND dialog) {
  ProgramCommand program;
  if (!SplitProgramCommand(command, &program)) return;

  char file[kNameBufferSize];
  if (PathExists(program.file, nullptr)) {
    FullPathOf(program.file, file);
  } else if (presetup) {
    // "name" stands for "name.exe": run exactly that file of the destination, not whatever
    // the system's search for "name" would find first.
    char programExe[kNameBufferSize];
    if (!Join(programExe, program.file, ".exe") || !PathExists(programExe, nullptr)) return;
    FullPathOf(programExe, file);
  } else {
    StrCopy(file, program.file);
  }

  SHELLEXECUTEINFOA info;
  MemFill(&info, 0, sizeof(info));
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT |
               SEE_MASK_FLAG_NO_UI;
  info.nShow = SW_SHOWNORMAL;
  info.lpVerb = program.installVerb ? "Install" : nullptr;
  info.lpFile = file;
  info.lpParameters = program.parameters[0] != 0 ? program.parameters : nullptr;
  if (!ShellExecuteExA(&info)) {
    // Once more as written, this time letting the system report why it cannot start it.
    info.fMask &= ~static_cast<ULONG>(SEE_MASK_FLAG_NO_UI);
    info.lpFile = program.file;
    if (!ShellExecuteExA(&info)) return;
  }

  if (info.hProcess != nullptr && (presetup || state.tempMode)) {
    bool hidden = false;
    if (dialog != nullptr && IsWindowVisible(dialog)) {
      ShowWindow(dialog, SW_HIDE);
      hidden = true;
    }
    WaitForInputIdle(info.hProcess, 2000);
    // Messages are taken off the queue, not dispatched: the dialog must not act meanwhile.
    while (WaitForSingleObject(info.hProcess, 100) == WAIT_TIMEOUT) {
      MSG message;
      PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
    }
    if (hidden) ShowWindow(dialog, SW_SHOW);
  }
  if (info.hProcess != nullptr) CloseHandle(info.hProcess);

  if (program.isExe) return;
  Sleep(presetup ? kPresetupDocumentWait
                 : state.tempMode ? kTempModeDocumentWait : kSetupDocumentWait);
}

void DeleteMatching(const char* mask) {
  if (mask == nullptr || !IsSafeDeleteMask(mask)) return;
  char folder[kNameBufferSize];
  if (!SysGetCurrentFolder(folder, sizeof(folder)) || folder[0] == 0) return;
  // A drive or share root is nobody's installation folder: nothing there is deleted.
  if (IsRootDestination(folder)) return;
  char pattern[kNameBufferSize];
  const char* separator = IsSeparator(*FindLastCharacter(folder)) ? "" : "\\";
  if (!Join(pattern, folder, separator, mask)) return;
  if (PassesThroughLink(pattern, StrLength(folder))) return;

  FileSearch search;
  search.SetPattern(pattern);
  FoundFile found;
  while (search.NextEntry(found)) {
    WriteAttributes(found.name, found.wideName, 0);
    if (found.isFolder && NtMajorVersion() != 4) {
      if ((found.attributes & kAttrReparsePoint) != 0)
        SysRemoveFolder(found.name);  // the link itself, never what it leads to
      else
        RemoveFolderTree(found.name);
    }
    if (!PathExists(found.name, found.wideName)) continue;
    if (RemoveFile(found.name, found.wideName)) continue;
    RemoveAtRestart(found.name);
  }
}

void CreateShortcutFromFields(char* const fields[6]) {
  char specialFolder[kNameBufferSize];
  if (!GetSpecialFolderPath(ShortcutFolderId(fields[0]), specialFolder)) return;
  ShortcutPlan plan;
  if (!PlanShortcut(fields, specialFolder, &plan, PathExistsOnDisk, nullptr)) return;
  char target[kNameBufferSize];
  FullPathOf(plan.target.target, target);
  CreateFolderChain(plan.linkFile, nullptr, true);
  const char* arguments = plan.target.arguments[0] != 0 ? plan.target.arguments : nullptr;
  CreateShortcut(target, plan.linkFile, plan.description, arguments, plan.iconFile);
  SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, plan.linkFolder, nullptr);
}

bool CreateShortcut(const char* target, const char* linkFile, const char* description,
                    const char* arguments, const char* iconFile) {
  HRESULT started = OleInitialize(nullptr);
  IShellLinkA* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link))) ||
      link == nullptr) {
    if (SUCCEEDED(started)) OleUninitialize();
    return false;
  }
  link->SetPath(target);
  link->SetDescription(description != nullptr ? description : "");
  if (iconFile != nullptr) link->SetIconLocation(iconFile, 0);
  if (arguments != nullptr) link->SetArguments(arguments);
  char workingFolder[kNameBufferSize];
  StrCopyN(workingFolder, target, kNameBufferSize - 1);
  workingFolder[kNameBufferSize - 1] = 0;
  TruncateToFolder(workingFolder);
  if (workingFolder[0] != 0) link->SetWorkingDirectory(workingFolder);

  bool saved = false;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      file != nullptr) {
    wchar_t wideName[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, linkFile, -1, wideName, MAX_PATH) > 0)
      saved = SUCCEEDED(file->Save(wideName, TRUE));
    file->Release();
  }
  link->Release();
  if (SUCCEEDED(started)) OleUninitialize();
  return saved;
}

bool GetSpecialFolderPath(int csidl, char* path) {
  path[0] = 0;
  LPITEMIDLIST list = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &list)) || list == nullptr) return false;
  bool found = SHGetPathFromIDListA(list, path) != FALSE;
  IMalloc* allocator = nullptr;
  if (SUCCEEDED(SHGetMalloc(&allocator)) && allocator != nullptr) {
    allocator->Free(list);
    allocator->Release();
  }
  if (!found) path[0] = 0;
  return path[0] != 0;
}

void DeleteTempFolder(const SfxState& state) {
  char current[kNameBufferSize];
  if (!SysGetCurrentFolder(current, sizeof(current))) return;
  if (state.tempQuestionDeclined) return;
  if (CompareNoCaseN(FindNamePart(current), kTempFolderPrefix, 6) != 0) return;
  SysSetCurrentFolder("..");
  RemoveFolderTree(current);
  // A program that has just ended may still hold the folder for a moment (the system lets
  // its handles go after the process is signalled as ended): try again for a few seconds.
  for (int attempt = 0; attempt < 30 && PathExists(current, nullptr); ++attempt) {
    Sleep(100);
    RemoveFolderTree(current);
  }
}

void SaveDestinationPath(const SfxState& state, const char* destination) {
  if (!state.savePath || state.scriptPath[0] == 0) return;
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSavedPathKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  char valueName[kNameBufferSize];
  RegistryValueName(state.scriptPath, valueName);
  RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(destination),
                 static_cast<DWORD>(StrLength(destination) + 1));
  RegCloseKey(key);
}

bool LoadSavedPath(const char* valueName, char* path, uint32_t size) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSavedPathKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  char value[kNameBufferSize + 1];
  DWORD length = kNameBufferSize;
  bool found = RegQueryValueExA(key, valueName, nullptr, nullptr,
                                reinterpret_cast<BYTE*>(value), &length) == ERROR_SUCCESS;
  RegCloseKey(key);
  if (!found) return false;
  value[length < kNameBufferSize ? length : kNameBufferSize] = 0;  // stored without one
  if (StrLength(value) >= size) return false;
  StrCopy(path, value);
  return true;
}

void ProgramFilesFolder(char* out, uint32_t size) {
  if (size == 0) return;
  out[0] = 0;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kWindowsVersionKey, 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return;
  DWORD length = size - 1;
  if (RegQueryValueExA(key, "ProgramFilesDir", nullptr, nullptr, reinterpret_cast<BYTE*>(out),
                       &length) == ERROR_SUCCESS)
    out[length < size ? length : size - 1] = 0;
  else
    out[0] = 0;
  RegCloseKey(key);
}
