// The Windows self-extractor's front end: progress, the message log, texts and the fatal end.
#include "frontend/win32/sfx_front_end.h"

#include <commctrl.h>
#include <richedit.h>

#include <new>

#include "core/string_table.h"
#include "crypt/password_key.h"
#include "frontend/message_table.h"
#include "frontend/percent_done.h"
#include "frontend/win32/html_pane.h"
#include "frontend/win32/sfx_actions_win32.h"

SfxFrontEnd& TheSfxFrontEnd() {
  // Built on first use in zeroed storage: a constant record (its table pointer and defaults)
  // would be stored whole in the executable.
  alignas(SfxFrontEnd) static unsigned char storage[sizeof(SfxFrontEnd)];
  static SfxFrontEnd* frontEnd = nullptr;
  if (frontEnd == nullptr) frontEnd = new (storage) SfxFrontEnd;
  return *frontEnd;
}

HWND LogControl() {
  HWND dialog = TheSfxFrontEnd().dialog;
  return dialog != nullptr ? GetDlgItem(dialog, 103) : nullptr;
}

void SfxFrontEnd::ShowProgress(uint64_t total, uint64_t done) {
  if (dialog != nullptr)
    SendDlgItemMessageA(dialog, 104, PBM_SETPOS,
                        PercentDone(static_cast<uint32_t>(done), static_cast<uint32_t>(total)), 0);
  PumpOneMessage();
}

void SfxFrontEnd::AppendLog(bool errorStyle, const char* text) {
  // Callers report a failure and then still read its cause.
  DWORD lastError = GetLastError();
  HWND log = LogControl();
  if (log != nullptr) {
    if (!state.logStarted) {
      DestroyHtmlPaneWindow(StartDialogPane());
      ShowWindow(log, SW_SHOW);
      SetWindowTextA(log, "");
      state.logStarted = true;
    }
    const LPARAM end = 100000000;
    SendMessageA(log, EM_SETSEL, end, end);
    CHARFORMATA format = {};
    format.cbSize = sizeof(format);
    SendMessageA(log, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
    format.bPitchAndFamily = 0;
    format.dwMask = CFM_BOLD;
    if (errorStyle) {
      format.dwEffects = CFE_BOLD;
      format.crTextColor = RGB(160, 0, 0);
      format.dwMask = CFM_BOLD | CFM_COLOR;
    }
    SendMessageA(log, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    SendMessageA(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
    SendMessageA(log, EM_SETSEL, end, end);
    if (errorStyle) {
      format.dwEffects = CFE_AUTOCOLOR;
      SendMessageA(log, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    }
    SendMessageA(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
  }
  SetLastError(lastError);
}

bool SfxFrontEnd::AskRetryWrite(const char* message) {
  DWORD lastError = GetLastError();
  bool retry = MessageBoxA(dialog, message, LoadText(kTextError),
                           MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
  SetLastError(lastError);
  return retry;
}

void SfxFrontEnd::FinishAfterFatalError() {
  state.finished = true;
  state.extracting = false;
  state.fatalEnded = true;
  if (dialog != nullptr) {
    SetDlgItemTextA(dialog, IDOK, LoadText(kTextClose));
    // The run ended inside Install, which had disabled its button; it now closes the dialog.
    EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
    ShowWindow(dialog, SW_SHOWNORMAL);
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDOK)),
                 TRUE);
    if (state.commentLength == 0 && !state.logStarted)
      SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    while (cancelState != Closing) {
      MSG message;
      // Sleeps until there is something to do instead of spinning.
      if (!PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) WaitMessage();
      PumpOneMessage();
    }
  }
  if (state.tempMode) DeleteTempFolder(state);
  WipeSecret(state.password, sizeof(state.password));
}

void SfxFrontEnd::PumpOneMessage() {
  MSG message;
  if (!PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) return;
  if (GetMessageA(&message, nullptr, 0, 0) <= 0) return;
  TranslateMessage(&message);
  DispatchMessageA(&message);
}

const char* SfxFrontEnd::LoadText(int id) {
  // Eight rotating buffers, so that up to eight texts can be used together.
  static char buffers[8][256];
  static int next = 0;
  next = (next + 1) & 7;
  char* text = buffers[next];
  text[0] = 0;
  if (LoadStringA(instance, id, text, sizeof(buffers[next])) <= 0) text[0] = 0;
  TranslateText(TheMessageTable(), text, text, sizeof(buffers[next]), nullptr, 's');
  return text;
}
