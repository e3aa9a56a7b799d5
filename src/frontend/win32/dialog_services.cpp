// Services every dialog of the stub uses: translation and right-to-left layout, pickers,
// number formatting, control libraries loaded only from the system folder.
#include "frontend/win32/dialog_services.h"

#include <commctrl.h>
#include <cderr.h>
#include <commdlg.h>
#include <shlobj.h>

#include "core/front_end.h"
#include "core/string_table.h"
#include "core/text_format.h"
#include "frontend/message_table.h"
#include "platform/platform.h"
#include "platform/strings.h"

namespace {

// Held from LoadControlLibraries until ReleaseControlLibraries, which frees the libraries and
// releases the allocator reference.
HMODULE richEdit1 = nullptr;
HMODULE richEdit2 = nullptr;
IMalloc* shellAllocator = nullptr;

bool CanSearchSystemFolderOnly() {
  // Present on Windows 8 and later, and on Vista and 7 with the loader update.
  static int known = -1;
  // Cached across calls: -1 means not yet looked up, then 0 or 1 once kernel32 has been checked
  // for AddDllDirectory.
  if (known < 0) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    known = kernel != nullptr && GetProcAddress(kernel, "AddDllDirectory") != nullptr;
  }
  return known != 0;
}

}  // namespace

HMODULE LoadSystemLibrary(const char* name) {
  if (CanSearchSystemFolderOnly())
    return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // The fallback builds the path by hand. The directory may use up to MAX_PATH, and 2 bytes go to
  // a separator and the terminator: "C:\Windows\system32" (19) plus "riched20.dll" (12) plus 2 is
  // 33, far below 292. A zero or too-long result means the query failed or was cut, and nothing is
  // loaded.
  char path[MAX_PATH + 32];
  UINT length = GetSystemDirectoryA(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH || length + 2 + StrLength(name) >= sizeof(path))
    return nullptr;
  // A separator is added only when missing, as for a root folder such as "C:\".
  if (path[length - 1] != '\\') path[length++] = '\\';
  StrCopy(path + length, name);
  return LoadLibraryA(path);
}

void DialogHook(HWND dialog, UINT message, const char* dialogName) {
  // WM_SETFONT reaches the dialog during creation, before WM_INITDIALOG, so the mirrored layout is
  // in place before translation and scaling run.
  if (message == WM_SETFONT && TheMessageTable().rightToLeft) {
    LONG_PTR style = GetWindowLongPtrA(dialog, GWL_EXSTYLE);
    SetWindowLongPtrA(dialog, GWL_EXSTYLE, style | WS_EX_LAYOUTRTL);
  } else if (message == WM_INITDIALOG) {
    LocalizeDialog(dialog, dialogName);
  }
}

void LocalizeDialog(HWND dialog, const char* dialogName) {
  const MessageTable& table = TheMessageTable();
  int widthPercent = 100;
  int heightPercent = 100;
  GetDialogScale(table, dialogName, &widthPercent, &heightPercent);
  // 100 percent in both directions means no resizing or moving at all.
  bool scaling = widthPercent != 100 || heightPercent != 100;

  RECT window;
  RECT client;
  GetWindowRect(dialog, &window);
  GetClientRect(dialog, &client);
  // The non-client sizes come from window minus client; e.g. a window spanning 0..300 with a
  // 294-wide client gives a border width of 7.
  int borderWidth = (window.right - window.left + 1) - client.right;
  int borderHeight = (window.bottom - window.top + 1) - client.bottom;
  if (scaling) {
    // The client area is scaled and the frame is kept unchanged; a 294-wide client at 120 percent
    // becomes 352 plus the border.
    SetWindowPos(dialog, nullptr, 0, 0, client.right * widthPercent / 100 + borderWidth,
                 client.bottom * heightPercent / 100 + borderHeight,
                 SWP_NOMOVE | SWP_NOZORDER);
  }

  char text[kNameBufferSize];
  char translated[kNameBufferSize];
  GetWindowTextA(dialog, text, sizeof(text));
  TranslateText(table, text, translated, sizeof(translated), dialogName, '$');
  SetWindowTextA(dialog, translated);

  // Subtracting one frame leaves roughly the caption plus the top frame, which is the offset from
  // the window's top to its client area, used below to turn child screen positions into client
  // coordinates.
  borderHeight -= GetSystemMetrics(SM_CYDLGFRAME);
  HWND first = GetWindow(dialog, GW_CHILD);
  HWND child = first;
  // Children are walked in z-order, stopping after 512 or when the walk wraps back to the first
  // child.
  for (int count = 0; child != nullptr && count < 512; ++count) {
    if (GetWindowTextA(child, text, sizeof(text)) > 0) {
      TranslateText(table, text, translated, sizeof(translated), dialogName, '$');
      SetWindowTextA(child, translated);
    }
    if (scaling) {
      RECT r;
      GetWindowRect(child, &r);
      // Screen position to client position, then scaled; with window.left 100, borderWidth 6 and a
      // child left of 107, x is 4, becoming 6 at 150 percent.
      int x = (r.left - window.left - borderWidth / 2) * widthPercent / 100;
      int y = (r.top - window.top - borderHeight) * heightPercent / 100;
      int width = (r.right - r.left + 1) * widthPercent / 100;
      int height = (r.bottom - r.top + 1) * heightPercent / 100;
      SetWindowPos(child, nullptr, x, y, width, height, SWP_NOZORDER);
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}

void DecideTextDirection(HINSTANCE instance) {
  MessageTable& table = TheMessageTable();
  // An "RTL" dialog resource forces right to left whatever the translation says.
  if (FindResourceA(instance, "RTL", MAKEINTRESOURCEA(5) /* RT_DIALOG */) != nullptr) {
    table.rightToLeft = true;
    return;
  }
  table.rightToLeft = TranslationIsRightToLeft(table);
}

void FormatNumber(uint32_t value, char* out) {
  static char thousands[2] = {0, 0};
  static bool looked = false;
  // The separator is read once and cached; only its first character is used, and a failed query
  // leaves it empty, so digits come out ungrouped.
  if (!looked) {
    char separator[16];
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, sizeof(separator)) > 0)
      thousands[0] = separator[0];
    looked = true;
  }
  // Unsigned: sizes of 2 GB and more stay positive.
  char digits[20];
  FormatTextN(digits, sizeof(digits), "%u", value);
  // No decimals and groups of three with the locale's separator: 1234567 becomes "1,234,567" where
  // the separator is ','. Ten digits plus three separators fit the 20 bytes.
  NUMBERFMTA format = {};
  format.NumDigits = 0;
  format.LeadingZero = 0;
  format.Grouping = 3;
  format.lpDecimalSep = const_cast<char*>(".");
  format.lpThousandSep = thousands;
  format.NegativeOrder = 1;
  // Some systems drop a lone 0 as a leading zero.
  if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits, &format, out, 20) == 0 || out[0] == 0)
    StrCopy(out, digits);
}

void EnablePathAutoComplete(HWND control) {
  if (SysNtMajorVersion() < 5) return;
  using AutoComplete = HRESULT(WINAPI*)(HWND, DWORD);
  // The function is looked up once; a missing library or export leaves auto-completion off for
  // every later call.
  static AutoComplete autoComplete = nullptr;
  static bool looked = false;
  if (!looked) {
    looked = true;
    // Only when already loaded: the stub does not load the library for this.
    HMODULE shlwapi = GetModuleHandleA("shlwapi.dll");
    if (shlwapi != nullptr)
      autoComplete = reinterpret_cast<AutoComplete>(
          reinterpret_cast<void*>(GetProcAddress(shlwapi, "SHAutoComplete")));
  }
  if (autoComplete == nullptr) return;
  char className[32];
  // For a control that is not an edit, such as a combo box, its first child edit box is used; with
  // none, nothing is done.
  if (GetClassNameA(control, className, sizeof(className)) == 0 ||
      lstrcmpiA(className, "EDIT") != 0) {
    control = FindWindowExA(control, nullptr, "EDIT", nullptr);
    if (control == nullptr) return;
  }
  autoComplete(control, 0x10 /* SHACF_FILESYS_DIRS */);
}

bool BrowseForFolder(HWND owner, const char* title, char* path) {
  IMalloc* allocator = nullptr;
  // The shell allocator is needed to free the item list SHBrowseForFolderA returns. The result is
  // false on cancel, and also when the chosen item has no file-system path.
  if (SHGetMalloc(&allocator) != S_OK || allocator == nullptr) return false;
  char displayName[MAX_PATH];
  BROWSEINFOA info = {};
  info.hwndOwner = owner;
  info.pszDisplayName = displayName;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS | 0x40 /* BIF_NEWDIALOGSTYLE */;
  LPITEMIDLIST list = SHBrowseForFolderA(&info);
  bool chosen = false;
  if (list != nullptr) {
    chosen = SHGetPathFromIDListA(list, path) != FALSE;
    allocator->Free(list);
  }
  allocator->Release();
  return chosen;
}

bool BrowseForFile(HWND owner, const char* title, char* file, const char* pattern) {
  // Description and pattern pairs, each part ending with a zero, the list with a second one.
  char filter[512];
  char* end = filter;
  const char* allFiles = CurrentFrontEnd().LoadText(kTextAllFiles);
  // Room for the all-files text, its terminator, "*" with its terminator and the closing zero,
  // plus the pattern twice with terminators. "*.txt" and "All files" give "*.txt\0*.txt\0All
  // files\0*\0\0", with the pattern serving as its own description.
  size_t needed = StrLength(allFiles) + 4;
  if (pattern != nullptr && *pattern != 0) needed += 2 * StrLength(pattern) + 2;
  if (needed < sizeof(filter)) {
    if (pattern != nullptr && *pattern != 0) {
      for (int copy = 0; copy < 2; ++copy) {
        StrCopy(end, pattern);
        end += StrLength(pattern) + 1;
      }
    }
    StrCopy(end, allFiles);
    end += StrLength(allFiles) + 1;
  }
  StrCopy(end, "*");
  // Writes the list's closing zero just after "*" and its terminator.
  end[2] = 0;

  char folder[MAX_PATH];
  folder[0] = 0;
  OPENFILENAMEA dialog = {};
  // The layout without the later extension fields, which every system accepts.
  dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
  dialog.hwndOwner = owner;
  dialog.hInstance = GetModuleHandleA(nullptr);
  dialog.lpstrFilter = filter;
  dialog.lpstrFile = file;
  dialog.nMaxFile = kNameBufferSize;
  dialog.lpstrTitle = title;
  // The current folder is offered only for a bare name, one with no backslash or drive colon.
  if (StrFindChar(file, '\\') == nullptr && StrFindChar(file, ':') == nullptr &&
      GetCurrentDirectoryA(sizeof(folder), folder) > 0)
    dialog.lpstrInitialDir = folder;
  dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;
  if (GetOpenFileNameA(&dialog)) return true;
  // Only an invalid initial name leads to a second try with an empty name; a cancel or any other
  // error returns false.
  if (CommDlgExtendedError() != FNERR_INVALIDFILENAME) return false;
  file[0] = 0;
  return GetOpenFileNameA(&dialog) != FALSE;
}

void LoadControlLibraries() {
  richEdit1 = LoadSystemLibrary("riched32.dll");
  richEdit2 = LoadSystemLibrary("riched20.dll");
  // InitCommonControls is linked directly, so comctl32 stays loaded after the FreeLibrary below,
  // which only drops the extra reference taken to look up InitCommonControlsEx.
  InitCommonControls();
  HMODULE controls = LoadSystemLibrary("COMCTL32.DLL");
  if (controls != nullptr) {
    using InitEx = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    auto initEx = reinterpret_cast<InitEx>(
        reinterpret_cast<void*>(GetProcAddress(controls, "InitCommonControlsEx")));
    if (initEx != nullptr) {
      INITCOMMONCONTROLSEX classes = {sizeof(classes), 0x7FF};
      initEx(&classes);
    }
    FreeLibrary(controls);
  }
  SHGetMalloc(&shellAllocator);
}

void ReleaseControlLibraries() {
  if (richEdit1 != nullptr) FreeLibrary(richEdit1);
  if (richEdit2 != nullptr) FreeLibrary(richEdit2);
  richEdit1 = richEdit2 = nullptr;
  if (shellAllocator != nullptr) shellAllocator->Release();
  shellAllocator = nullptr;
}

HBITMAP FitBitmap(HWND dialog, HBITMAP bitmap, int width, int height) {
  BITMAP size;
  if (bitmap == nullptr || GetObjectA(bitmap, sizeof(size), &size) == 0) return bitmap;
  RECT area = {0, 0, width, height};
  MapDialogRect(dialog, &area);
  // The area is converted from dialog units to pixels on this screen; a bitmap that already fits
  // is returned unchanged.
  if (size.bmWidth <= area.right && size.bmHeight <= area.bottom) return bitmap;
  // Shrunk by one factor for both sides, so the picture keeps its proportions.
  int targetWidth = area.right;
  // Fit the width first, then the height if needed. A 400x300 bitmap in a 200x200 area becomes
  // 200x150; a 300x600 bitmap gives 400 for the height, too tall, so it becomes 100x200.
  int targetHeight = MulDiv(size.bmHeight, area.right, size.bmWidth);
  if (targetHeight > area.bottom) {
    targetHeight = area.bottom;
    targetWidth = MulDiv(size.bmWidth, area.bottom, size.bmHeight);
  }
  if (targetWidth <= 0 || targetHeight <= 0) return bitmap;
  HDC screen = GetDC(nullptr);
  HDC source = CreateCompatibleDC(screen);
  HDC target = CreateCompatibleDC(screen);
  HBITMAP fitted = CreateCompatibleBitmap(screen, targetWidth, targetHeight);
  if (source != nullptr && target != nullptr && fitted != nullptr) {
    HGDIOBJ oldSource = SelectObject(source, bitmap);
    HGDIOBJ oldTarget = SelectObject(target, fitted);
    // HALFTONE stretching needs the brush origin reset afterwards, which the next line does.
    SetStretchBltMode(target, HALFTONE);
    SetBrushOrgEx(target, 0, 0, nullptr);
    StretchBlt(target, 0, 0, targetWidth, targetHeight, source, 0, 0, size.bmWidth,
               size.bmHeight, SRCCOPY);
    // The original objects are selected back before the DCs are deleted, so neither bitmap is left
    // selected into a deleted DC.
    SelectObject(source, oldSource);
    SelectObject(target, oldTarget);
  } else if (fitted != nullptr) {
    DeleteObject(fitted);
    fitted = nullptr;
  }
  if (source != nullptr) DeleteDC(source);
  if (target != nullptr) DeleteDC(target);
  ReleaseDC(nullptr, screen);
  return fitted != nullptr ? fitted : bitmap;
}
