// The start dialog: its life cycle from the script's first passes through Install to the
// report of the run.
#include "frontend/win32/start_dialog.h"

#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include "archive/archive_comment.h"
#include "core/error_state.h"
#include "core/string_table.h"
#include "core/text_format.h"
#include "crypt/crc32.h"
#include "extract/extract_session.h"
#include "frontend/sfx_script.h"
#include "frontend/win32/dialog_services.h"
#include "frontend/win32/html_pane.h"
#include "frontend/win32/prompts.h"
#include "frontend/win32/sfx_actions_win32.h"
#include "frontend/win32/sfx_front_end.h"
#include "frontend/win32/win32_script_host.h"
#include "platform/file_system.h"
#include "platform/memory.h"
#include "platform/strings.h"

namespace {

// Control IDs in the STARTDLG template. kText must stay 103 and kDestination 101, because
// LogControl and Win32ScriptHost use those numbers directly.
const int kDestination = 101;
const int kBrowse = 102;
const int kText = 103;
const int kPicture = 105;

// The bitmap that FitBitmap returned for kPicture. ShowStartDialog deletes it after the dialog
// closes, unless it is frontEnd.bitmap itself.
HBITMAP startPicture = nullptr;

// Puts a "RichEdit" control over the template's edit control, so the log can show styles.
void ReplaceTextControl(HWND dialog) {
  HWND old = GetDlgItem(dialog, kText);
  RECT r;
  GetWindowRect(old, &r);
  // Passing two points converts both corners of the screen rectangle into dialog client
  // coordinates, where the new control is placed.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  // The new control takes the same ID as the one it replaces, so GetDlgItem(kText) and LogControl
  // find it afterwards.
  HWND rich = CreateWindowExA(
      0, "RichEdit", "",
      WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | WS_TABSTOP | ES_READONLY | ES_MULTILINE |
          ES_AUTOVSCROLL,
      r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1, dialog,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kText)), TheSfxFrontEnd().instance, nullptr);
  // If the class cannot be created, the template's edit control stays in use.
  if (rich == nullptr) return;
  // Inserted directly after the old control in z-order, so once the old one is destroyed the new
  // control takes its place in the tab order.
  SetWindowPos(rich, old, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  DestroyWindow(old);
  // The rich edit control takes the dialog's font.
  SendMessageA(rich, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
  SendMessageA(rich, EM_EXLIMITTEXT, 0, 0x400000);
}

void ShowDefaultText(HWND dialog) {
  SfxFrontEnd& frontEnd = TheSfxFrontEnd();
  // Sized for six pieces, each a space plus up to 255 characters from LoadText's 256-byte buffers,
  // plus the terminator. The loop assumes the six IDs are consecutive.
  static char text[6 * 257 + 1];
  text[0] = 0;
  for (int id = kTextDefaultHtml0; id <= kTextDefaultHtml5; ++id) {
    StrAppend(text, " ");
    StrAppend(text, frontEnd.LoadText(id));
  }
  // The text is always built, but at a nonzero silent level it is never shown.
  if (frontEnd.state.silentLevel == 0)
    ShowHtmlText(StartDialogPane(), frontEnd.instance, GetDlgItem(dialog, kText), text);
}

// The result of WM_INITDIALOG: FALSE when the focus was already placed (a hidden run that
// ended with errors leaves it on Close).
BOOL InitStartDialog(HWND dialog) {
  SfxFrontEnd& frontEnd = TheSfxFrontEnd();
  SfxState& state = frontEnd.state;
  Win32ScriptHost& host = TheScriptHost();
  // This is set first, because LogControl, AppendLog and the script host's StartDialog read it
  // during the passes below.
  frontEnd.dialog = dialog;
  if (frontEnd.icon != nullptr)
    SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(frontEnd.icon));
  if (frontEnd.bitmap != nullptr) {
    startPicture = FitBitmap(dialog, frontEnd.bitmap, 61, 186);
    SendDlgItemMessageA(dialog, kPicture, STM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(startPicture));
  }
  // The swap happens before anything writes to the text control, so the default text and any log
  // go into the rich edit.
  ReplaceTextControl(dialog);

  char folder[kNameBufferSize];
  // The destination starts as the current folder, or empty if that cannot be read.
  if (GetCurrentDirectoryA(sizeof(folder), folder) == 0) folder[0] = 0;
  SetDlgItemTextA(dialog, kDestination, folder);
  EnablePathAutoComplete(GetDlgItem(dialog, kDestination));

  // This is reset so that the check below can see whether reading the comment or the Early pass
  // logged anything.
  state.logStarted = false;
  ReadArchiveComment(state.modulePath, &state.comment, &state.commentLength);
  bool haveComment = state.comment != nullptr && state.commentLength > 0;
  // Without a comment, no script pass runs, and no license is shown.
  if (haveComment) RunScriptPass(ScriptPass::Early, state, host);
  // An error logged while the archive was read stays on screen instead of the text.
  if (!state.logStarted) ShowDefaultText(dialog);

  if (haveComment) {
    // The Display pass may leave HTML in state.text. That text replaces the default text and is
    // freed here, whether it was shown or not.
    RunScriptPass(ScriptPass::Display, state, host);
    if (state.text != nullptr) {
      if (state.silentLevel == 0)
        ShowHtmlText(StartDialogPane(), frontEnd.instance, GetDlgItem(dialog, kText), state.text);
      MemFree(state.text);
      state.text = nullptr;
    }
    // Silent level 1 skips the license. A result of 0 ends the dialog at once with
    // CancelRequested, before the AfterLicense pass.
    if (state.silentLevel != 1 && ShowLicenseDialog() == 0) {
      frontEnd.cancelState = CancelRequested;
      EndDialog(dialog, 1);
      return TRUE;
    }
    RunScriptPass(ScriptPass::AfterLicense, state, host);
  }

  // Level 2 locks the destination. Temp mode locks both the field and Browse, since the
  // destination is not the user's choice.
  if (state.silentLevel == 2) EnableWindow(GetDlgItem(dialog, kDestination), FALSE);
  if (state.tempMode) {
    EnableWindow(GetDlgItem(dialog, kBrowse), FALSE);
    EnableWindow(GetDlgItem(dialog, kDestination), FALSE);
  }
  // Level 1 sends IDOK, so Install runs inside this WM_INITDIALOG handler. Level 2 posts it, so
  // Install runs once the dialog's message loop starts. Nothing is sent if a pass already changed
  // cancelState.
  if (state.silentLevel != 0 && frontEnd.cancelState == Running) {
    // Hidden: the whole run happens before the dialog would be shown.
    if (state.silentLevel == 1)
      SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    else
      PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  }
  // A fatal end during a level-1 run has already happened by now, so the button is relabelled
  // Close.
  if (state.fatalEnded) SetDlgItemTextA(dialog, IDOK, frontEnd.LoadText(kTextClose));
  // A finished run has already moved the focus to IDOK through WM_NEXTDLGCTL. FALSE keeps it
  // there.
  return state.finished ? FALSE : TRUE;
}

void EnableInputs(HWND dialog, bool enable) {
  EnableWindow(GetDlgItem(dialog, kBrowse), enable);
  EnableWindow(GetDlgItem(dialog, kDestination), enable);
}

void ReportOutcome(HWND dialog) {
  SfxFrontEnd& frontEnd = TheSfxFrontEnd();
  // Without errors, the dialog simply closes. With errors, it stays open for the log, and finished
  // makes the next IDOK press close it (Install's first branch).
  if (frontEnd.errorCount == 0) {
    EndDialog(dialog, 1);
    return;
  }
  frontEnd.state.finished = true;
  SetDlgItemTextA(dialog, IDOK, frontEnd.LoadText(kTextClose));
  // Enter closes; the log, unfocused, shows no selection. Through the dialog manager, which
  // keeps the focus there when the dialog is activated again.
  SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDOK)),
               TRUE);
  int text = kTextErrorsEncountered;
  // The exit code picks the message. Codes other than these two get the general one.
  if (CurrentExitCode() == kExitCreate) text = kTextFilesNotCreated;
  if (CurrentExitCode() == kExitCrc) text = kTextFilesCorrupt;
  MessageBoxA(dialog, frontEnd.LoadText(text), frontEnd.LoadText(kTextError),
              MB_OK | MB_ICONEXCLAMATION);
}

void Install(HWND dialog) {
  SfxFrontEnd& frontEnd = TheSfxFrontEnd();
  SfxState& state = frontEnd.state;
  Win32ScriptHost& host = TheScriptHost();
  char destination[kNameBufferSize];
  // The field is read before the branches, though only the extraction path uses it.
  GetDlgItemTextA(dialog, kDestination, destination, sizeof(destination));
  // This is the second press after a report. If a fatal end is waiting in FinishAfterFatalError's
  // loop, Closing lets that loop return.
  if (state.finished) {
    if (state.fatalEnded) frontEnd.cancelState = Closing;
    EndDialog(dialog, 1);
    return;
  }
  // A fatal end not yet marked finished releases the wait loop and shows the report.
  if (state.fatalEnded) {
    frontEnd.cancelState = Closing;
    ReportOutcome(dialog);
    return;
  }
  // The default or HTML text is cleared before the log starts. Errors logged by earlier passes are
  // kept.
  if (frontEnd.errorCount == 0) {
    HWND text = GetDlgItem(dialog, kText);
    SendMessageA(text, EM_SETSEL, 0, -1);
    SendMessageA(text, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    SetFocus(text);
  }

  // Any failure here shows up in the SetCurrentDirectoryA check below, because RunExtraction
  // writes into the current folder.
  CreateFolderChain(destination, nullptr, false);
  if (!SetCurrentDirectoryA(destination)) {
    char message[kNameBufferSize + 300];
    FormatTextN(message, sizeof(message), "\"%s\"\n%s", destination,
                frontEnd.LoadText(kTextFolderNotAccessible));
    MessageBoxA(dialog, message, frontEnd.LoadText(kTextError), MB_OK | MB_ICONEXCLAMATION);
    SetExitCode(kExitWarning);
    ++frontEnd.errorCount;
    // The dialog ends with 0, and the error is counted.
    EndDialog(dialog, 0);
    return;
  }

  // The destination is saved before extracting, so it is stored even if the extraction then fails.
  SaveDestinationPath(state, destination);
  // While extracting is true, Cancel only requests a stop when errors are shown, instead of
  // closing the dialog under the running extraction.
  state.extracting = true;
  EnableInputs(dialog, false);
  // PumpOneMessage dispatches messages during the extraction, so the disabled button keeps Install
  // from being entered again.
  EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
  // The passes run in this order: setup before the extraction, then the destination cleanup, then
  // the extraction, then the steps after it.
  RunScriptPass(ScriptPass::BeforeExtraction, state, host);
  RunScriptPass(ScriptPass::CleanDestination, state, host);
  RunExtraction(state.modulePath);
  RunScriptPass(ScriptPass::AfterExtraction, state, host);
  EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
  state.extracting = false;
  ReportOutcome(dialog);
}

void Cancel(HWND dialog) {
  SfxFrontEnd& frontEnd = TheSfxFrontEnd();
  // The request is recorded for the running extraction. It never overrides Closing or a request
  // already made.
  if (frontEnd.state.extracting && frontEnd.cancelState == Running)
    frontEnd.cancelState = CancelRequested;
  // During a run that has logged errors the dialog stays for the log.
  if (!frontEnd.state.extracting || frontEnd.errorCount == 0) {
    frontEnd.cancelState = Closing;
    EndDialog(dialog, 0);
  }
}

void Browse(HWND dialog) {
  char path[kNameBufferSize];
  // The field's current text is the folder the browser starts in. The field changes only when
  // BrowseForFolder returns true.
  GetDlgItemTextA(dialog, kDestination, path, sizeof(path));
  if (BrowseForFolder(dialog, TheSfxFrontEnd().LoadText(kTextSelectDestination), path))
    SetDlgItemTextA(dialog, kDestination, path);
}

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  // The hook sees every message before it is handled here. Unhandled messages return FALSE for the
  // default dialog handling.
  DialogHook(dialog, message, "STARTDLG");
  if (message == WM_INITDIALOG) return InitStartDialog(dialog);
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK: Install(dialog); return TRUE;
    case IDCANCEL: Cancel(dialog); return TRUE;
    case kBrowse: Browse(dialog); return TRUE;
  }
  return FALSE;
}

}  // namespace

void RunExtraction(const char* modulePath) {
  // A code recorded while the comment was read does not survive.
  BuildCrc32Table();
  // The error state is cleared so that exit codes and counts reflect only this extraction.
  TheErrorState().Reset();
  ExtractOptions options;
  options.command = RunCommand::Extract;
  // At most kNameBufferSize - 1 characters are copied, and the string is then terminated
  // explicitly, so a longer module path is cut.
  StrCopyN(options.archiveName, modulePath, kNameBufferSize - 1);
  options.archiveName[kNameBufferSize - 1] = 0;
  options.processSecurityData = true;
  ExtractSession session;
  session.ExtractAll(options);
}

void ShowStartDialog() {
  SfxFrontEnd& frontEnd = TheSfxFrontEnd();
  // The dialog has no owner and runs modally. The call blocks until a handler calls EndDialog.
  DialogBoxParamA(frontEnd.instance, "STARTDLG", nullptr, StartDialogProc, 0);
  // Cleared so that LogControl and the script host's StartDialog return null once the window is
  // gone.
  frontEnd.dialog = nullptr;
  // FitBitmap may return the original bitmap itself. Only a separate copy is deleted here.
  if (startPicture != nullptr && startPicture != frontEnd.bitmap) DeleteObject(startPicture);
  startPicture = nullptr;
}
