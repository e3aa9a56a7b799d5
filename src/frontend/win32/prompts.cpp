// The prompts: the agreement, replacing an existing file, a new name for it, the password of
// encrypted data and the next volume of a split archive.
#include "frontend/win32/prompts.h"

#include <richedit.h>
#include <shellapi.h>

#include "core/string_table.h"
#include "core/text_format.h"
#include "crypt/password_key.h"
#include "frontend/sfx_script.h"
#include "frontend/win32/dialog_services.h"
#include "frontend/win32/html_pane.h"
#include "frontend/win32/sfx_front_end.h"
#include "frontend/win32/win32_script_host.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

// REPLACEFILEDLG's end codes.
enum ReplaceResult { kYes = 1, kNo = 2, kYesToAll = 3, kRename = 4, kCancel = 5, kNoToAll = 6 };

// "modified on <date> <time>" for a local time.
void ShowModified(HWND dialog, int id, const SYSTEMTIME& time) {
  // Takes the front end for its label text; a date or time the system cannot format stays empty,
  // so the line still shows the label with blanks.
  SfxFrontEnd& frontEnd = TheSfxFrontEnd();
  char date[64];
  char clock[64];
  if (GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, date, sizeof(date)) == 0)
    date[0] = 0;
  if (GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock,
                     sizeof(clock)) == 0)
    clock[0] = 0;
  char line[256];
  FormatTextN(line, sizeof(line), "%s %s %s", frontEnd.LoadText(kTextModifiedOn), date, clock);
  SetDlgItemTextA(dialog, id, line);
}

// Writes the grouped number followed by the "bytes" label; only 32 bits of size can be shown.
void ShowSize(HWND dialog, int id, uint32_t size) {
  char number[20];
  FormatNumber(size, number);
  char line[64];
  FormatTextN(line, sizeof(line), "%s %s", number, TheSfxFrontEnd().LoadText(kTextBytes));
  SetDlgItemTextA(dialog, id, line);
}

// Fills the replace prompt for the existing file and, from values stored by AskReplace, for the
// new one.
void InitReplaceDialog(HWND dialog, const char* existing) {
  SfxFrontEnd& frontEnd = TheSfxFrontEnd();
  char name[kNameBufferSize];
  // The copy is capped at kNameBufferSize - 1 characters and always terminated, and backslash
  // separators are what the shell calls below are given.
  StrCopyN(name, existing, kNameBufferSize - 1);
  name[kNameBufferSize - 1] = 0;
  BackslashSeparators(name);
  SetDlgItemTextA(dialog, 101, name);

  SHFILEINFOA info = {};
  if (SHGetFileInfoA(name, 0, &info, sizeof(info), SHGFI_ICON) != 0 && info.hIcon != nullptr) {
    // The new file shows the existing file's icon.
    SendDlgItemMessageA(dialog, 102, STM_SETICON, reinterpret_cast<WPARAM>(info.hIcon), 0);
    SendDlgItemMessageA(dialog, 103, STM_SETICON, reinterpret_cast<WPARAM>(info.hIcon), 0);
  }

  WIN32_FIND_DATAA found;
  // A name that cannot be found leaves the existing file's time and size lines as the dialog
  // template has them.
  HANDLE search = FindFirstFileA(name, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  FindClose(search);
  bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  FILETIME local;
  SYSTEMTIME time;
  if (FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) &&
      FileTimeToSystemTime(&local, &time))
    ShowModified(dialog, 106, time);
  // Only the low 32 bits of the existing file's size are shown.
  if (!folder) ShowSize(dialog, 104, found.nFileSizeLow);

  // The archive's time is local already.
  uint32_t dos = frontEnd.replaceTime;
  SYSTEMTIME newTime = {};
  // Unpacks a DOS date and time: the year is the top seven bits plus 1980, and seconds are stored
  // halved, so a top field of 20 gives year 2000 and low bits of 21 give second 42.
  newTime.wYear = static_cast<WORD>((dos >> 25) + 1980);
  newTime.wMonth = static_cast<WORD>((dos >> 21) & 15);
  newTime.wDay = static_cast<WORD>((dos >> 16) & 31);
  newTime.wHour = static_cast<WORD>((dos >> 11) & 31);
  newTime.wMinute = static_cast<WORD>((dos >> 5) & 63);
  newTime.wSecond = static_cast<WORD>((dos & 31) * 2);
  ShowModified(dialog, 107, newTime);
  // The new entry's size is left out only for a folder whose stored size is zero.
  if (!folder || frontEnd.replaceSize != 0) ShowSize(dialog, 105, frontEnd.replaceSize);
}

INT_PTR CALLBACK ReplaceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Called with the template name for every message before anything else is handled.
  DialogHook(dialog, message, "REPLACEFILEDLG");
  if (message == WM_INITDIALOG) {
    InitReplaceDialog(dialog, reinterpret_cast<const char*>(lParam));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  // Each button maps to a ReplaceResult; other commands return FALSE so the dialog manager handles
  // them.
  int result;
  switch (LOWORD(wParam)) {
    case 108: result = kYes; break;
    case 109: result = kNo; break;
    case 110: result = kRename; break;
    case 111: result = kYesToAll; break;
    case 112: result = kNoToAll; break;
    case 113:
    case IDCANCEL: result = kCancel; break;
    default: return FALSE;
  }
  // Controls 102 and 103 hold the same icon handle, so destroying the one read from 102 frees it
  // once before the dialog ends.
  HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageA(dialog, 102, STM_GETICON, 0, 0));
  if (icon != nullptr) DestroyIcon(icon);
  EndDialog(dialog, result);
  return TRUE;
}

INT_PTR CALLBACK RenameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(dialog, message, "RENAMEDLG");
  // Kept between messages: the caller's buffer from WM_INITDIALOG is written only when OK is
  // pressed.
  static char* name = nullptr;
  if (message == WM_INITDIALOG) {
    name = reinterpret_cast<char*>(lParam);
    SetDlgItemTextA(dialog, 101, name);
    SetDlgItemTextA(dialog, 102, name);
    // The user types into the new name, not into the read-only old one.
    HWND newName = GetDlgItem(dialog, 102);
    SetFocus(newName);
    SendMessageA(newName, EM_SETSEL, 0, -1);
    // FALSE keeps the focus set above; TRUE would let the system move it to the first control.
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  if (LOWORD(wParam) == IDOK) {
    // A new name of at most 79 characters.
    GetDlgItemTextA(dialog, 102, name, 80);
    EndDialog(dialog, 1);
    return TRUE;
  }
  if (LOWORD(wParam) == IDCANCEL) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK PasswordProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(dialog, message, "GETPASSWORD1");
  if (message == WM_INITDIALOG) {
    SetDlgItemTextA(dialog, 102, reinterpret_cast<const char*>(lParam));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  if (LOWORD(wParam) == IDOK) {
    // The entry goes into the run's state, at most kPasswordBufferSize bytes including the
    // terminator.
    char* password = TheSfxFrontEnd().state.password;
    GetDlgItemTextA(dialog, 101, password, kPasswordBufferSize);
    // The control's copy goes before the dialog does.
    SetDlgItemTextA(dialog, 101, "");
    EndDialog(dialog, 1);
    return TRUE;
  }
  if (LOWORD(wParam) == IDCANCEL) {
    // Cleared on cancel as well, so no typed text stays in the control.
    SetDlgItemTextA(dialog, 101, "");
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK NextVolumeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(dialog, message, "ASKNEXTVOL");
  // Holds the caller's buffer, which OK overwrites with up to kNameBufferSize bytes of the edited
  // name.
  static char* name = nullptr;
  if (message == WM_INITDIALOG) {
    name = reinterpret_cast<char*>(lParam);
    SetDlgItemTextA(dialog, 101, name);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      GetDlgItemTextA(dialog, 101, name, kNameBufferSize);
      EndDialog(dialog, 1);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, 0);
      return TRUE;
    // Browse starts from the typed name and its name part; the field changes only when a file is
    // chosen.
    case 102: {
      char file[kNameBufferSize];
      GetDlgItemTextA(dialog, 101, file, sizeof(file));
      if (BrowseForFile(dialog, TheSfxFrontEnd().LoadText(kTextNextVolume), file,
                        FindNamePart(file)))
        SetDlgItemTextA(dialog, 101, file);
      return TRUE;
    }
  }
  return FALSE;
}

// The fitted picture, shared with ShowLicenseDialog, which deletes it after the dialog ends.
HBITMAP licensePicture = nullptr;

INT_PTR CALLBACK LicenseProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  DialogHook(dialog, message, "LICENSEDLG");
  SfxFrontEnd& frontEnd = TheSfxFrontEnd();
  if (message == WM_INITDIALOG) {
    if (frontEnd.bitmap != nullptr) {
      // The result may be frontEnd.bitmap itself, which is why ShowLicenseDialog deletes it only
      // when it differs.
      licensePicture = FitBitmap(dialog, frontEnd.bitmap, 61, 186);
      SendDlgItemMessageA(dialog, 102, STM_SETIMAGE, IMAGE_BITMAP,
                          reinterpret_cast<LPARAM>(licensePicture));
    }
    // Raises the rich edit control's text limit to 65536 characters for long agreements.
    SendDlgItemMessageA(dialog, 101, EM_EXLIMITTEXT, 0, 65536);
    SendDlgItemMessageA(dialog, 101, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_BTNFACE));
    // The script host can reach this dialog while the License pass runs; ShowLicenseDialog clears
    // it afterwards.
    TheScriptHost().licenseDialog = dialog;
    RunScriptPass(ScriptPass::License, frontEnd.state, TheScriptHost());
    if (frontEnd.state.licenseText == nullptr) {
      // Without a License command nothing is shown.
      EndDialog(dialog, 1);
      return TRUE;
    }
    ShowHtmlText(LicenseDialogPane(), frontEnd.instance, GetDlgItem(dialog, 101),
                 frontEnd.state.licenseText);
    MemFree(frontEnd.state.licenseText);
    frontEnd.state.licenseText = nullptr;
    // Focus on Accept rather than on the text, which would show it all selected.
    SetFocus(GetDlgItem(dialog, IDOK));
    // FALSE keeps the focus set on Accept.
    return FALSE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int ShowLicenseDialog() {
  SfxFrontEnd& frontEnd = TheSfxFrontEnd();
  INT_PTR result =
      DialogBoxParamA(frontEnd.instance, "LICENSEDLG", frontEnd.dialog, LicenseProc, 0);
  TheScriptHost().licenseDialog = nullptr;
  if (licensePicture != nullptr && licensePicture != frontEnd.bitmap) DeleteObject(licensePicture);
  licensePicture = nullptr;
  // Any other result, including a failed dialog, counts as declined.
  return result == 1 ? 1 : 0;
}

ReplaceAnswer SfxFrontEnd::AskReplace(char* name, uint32_t size, uint32_t dosTime) {
  // Stored for InitReplaceDialog, which reads them back through TheSfxFrontEnd().
  replaceSize = size;
  replaceTime = dosTime;
  // Repeats only when the rename dialog is cancelled, going back to the replace question.
  for (;;) {
    INT_PTR result;
    // overwriteAll is checked before skipAll, so once both are set the file is replaced without a
    // prompt.
    if (state.overwriteAll) {
      result = kYes;
    } else if (state.skipAll) {
      result = kNo;
    } else {
      result = DialogBoxParamA(instance, "REPLACEFILEDLG", dialog, ReplaceProc,
                               reinterpret_cast<LPARAM>(name));
    }
    switch (result) {
      case kYesToAll:
        state.overwriteAll = true;
        // fall through
      case kYes:
        // The existing file's attributes are reset before the caller writes over it.
        SetFileAttributesA(name, 0);
        return ReplaceAnswer::Replace;
      case kNoToAll:
        state.skipAll = true;
        return ReplaceAnswer::Skip;
      case kNo:
        return ReplaceAnswer::Skip;
      case kCancel:
        // Only a running extraction is moved to CancelRequested; a state already past it is left
        // as it is.
        if (cancelState == Running) cancelState = CancelRequested;
        return ReplaceAnswer::Cancel;
      case kRename:
        if (DialogBoxParamA(instance, "RENAMEDLG", dialog, RenameProc,
                            reinterpret_cast<LPARAM>(name)) == 1)
          return ReplaceAnswer::Rename;
        break;  // asked again
      default:
        // No dialog could be shown: the existing file is kept rather than asked about forever.
        return ReplaceAnswer::Skip;
    }
  }
}

bool SfxFrontEnd::AskPassword(PasswordKind kind, const char* name, char* buffer) {
  // Asks only while no password is stored, so a later file reuses the first answer.
  if (state.password[0] == 0) {
    HWND owner = dialog;
    // A header password can be needed before the main dialog is visible; the prompt then has no
    // owner rather than a hidden one.
    if (kind == PasswordKind::Headers && (dialog == nullptr || !IsWindowVisible(dialog)))
      owner = nullptr;
    if (DialogBoxParamA(instance, "GETPASSWORD1", owner, PasswordProc,
                        reinterpret_cast<LPARAM>(name)) != 1) {
      // Any partial entry is wiped from the state, and the caller gets an empty buffer.
      WipeSecret(state.password, sizeof(state.password));
      buffer[0] = 0;
      if (cancelState == Running) cancelState = CancelRequested;
      return false;
    }
  }
  // One password serves the whole run.
  StrCopyN(buffer, state.password, kPasswordBufferSize - 1);
  buffer[kPasswordBufferSize - 1] = 0;
  // An empty password counts as not given, even after OK.
  return buffer[0] != 0;
}

bool SfxFrontEnd::AskNextVolume(char* name) {
  // NextVolumeProc edits name in place, so on 1 it holds the volume the user chose.
  return DialogBoxParamA(instance, "ASKNEXTVOL", dialog, NextVolumeProc,
                         reinterpret_cast<LPARAM>(name)) == 1;
}
