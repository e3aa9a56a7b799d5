// The Windows front end without its resources: the message log in a rich edit control, the
// standing answers of the replace and password questions, number formatting, and the
// translation and scaling of a dialog's texts and layout.
#include <windows.h>
#include <richedit.h>

#include <gtest/gtest.h>

#include <string>

#include "core/front_end.h"
#include "frontend/message_table.h"
#include "frontend/win32/dialog_services.h"
#include "frontend/win32/sfx_front_end.h"
#include "platform/file_system.h"
#include "support/scratch_folder.h"
#include "support/translation_key.h"

namespace {


// A top-level window standing in for the start dialog, with the log control (id 103) the
// stub creates over it.
class StartDialogStandIn : public testing::Test {
 protected:
  // Each test gets the shared front end reset, a new top-level window, and a rich edit log under
  // that window. Where no window can be made, the test is skipped.
  void SetUp() override {
    LoadControlLibraries();
    // TheSfxFrontEnd hands back one shared object, so whatever an earlier test left in state,
    // cancelState or errorCount is cleared here before anything is logged or asked.
    frontEnd.state = SfxState();
    frontEnd.instance = GetModuleHandleA(nullptr);
    frontEnd.cancelState = Running;
    frontEnd.errorCount = 0;
    window = CreateWindowExA(0, "STATIC", "stand-in", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                             nullptr, nullptr, nullptr, nullptr);
    // A skip in SetUp still runs TearDown, which is why TearDown checks window for null before
    // destroying it.
    if (window == nullptr) GTEST_SKIP() << "no screen to make windows on";
    // The control is read-only, so everything in its text comes from the front end's appends
    // rather than from typing.
    log = CreateWindowExA(0, "RichEdit", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY,
                          0, 0, 380, 200, window, reinterpret_cast<HMENU>(103), nullptr,
                          nullptr);
    // The RichEdit class exists only once a rich edit library is loaded, so this assert also
    // catches LoadControlLibraries failing.
    ASSERT_NE(log, nullptr) << "no rich edit control";
    // The dialog's font, as the stub gives it (the control's own default is bold).
    SendMessageA(log, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                 FALSE);
    // The dialog handle is set before installing, so the front end already has its window when the
    // first line is logged.
    frontEnd.dialog = window;
    // Installing makes this object the one the free logging functions act on, as the checks on
    // frontEnd.state after LogLine show.
    InstallFrontEnd(&frontEnd);
  }
  void TearDown() override {
    // Uninstalled first, so nothing reaches the front end while its window is being destroyed;
    // destroying the parent also destroys the log child.
    InstallFrontEnd(nullptr);
    frontEnd.dialog = nullptr;
    if (window != nullptr) DestroyWindow(window);
    ReleaseControlLibraries();
  }

  std::string LogText() {
    char text[4096];
    // Text longer than 4095 characters is cut off; the tests log only a few short lines.
    GetWindowTextA(log, text, sizeof(text));
    return text;
  }
  // The character format at the first character of the line that starts with prefix.
  CHARFORMATA FormatAt(const char* prefix) {
    FINDTEXTEXA find = {};
    find.chrg.cpMin = 0;
    // The range from 0 to -1 covers the whole text, and FR_DOWN searches forward, so the first
    // occurrence of prefix is found.
    find.chrg.cpMax = -1;
    find.lpstrText = prefix;
    // EM_FINDTEXTEX returns the character position of the match, or -1 when there is none. The
    // EXPECT below reports a miss without stopping the test.
    LRESULT at = SendMessageA(log, EM_FINDTEXTEX, FR_DOWN, reinterpret_cast<LPARAM>(&find));
    EXPECT_GE(at, 0) << prefix << " not in " << LogText();
    CHARFORMATA format = {};
    format.cbSize = sizeof(format);
    // Selects only the first character of the match, so SCF_SELECTION reports that one character's
    // effects and colour rather than a mix over a range.
    SendMessageA(log, EM_SETSEL, at, at + 1);
    SendMessageA(log, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    return format;
  }

  // A reference to the single shared front end, bound when the fixture is built. Its fields
  // outlive each test, so SetUp resets them.
  SfxFrontEnd& frontEnd = TheSfxFrontEnd();
  HWND window = nullptr;
  HWND log = nullptr;
};

// Two plain lines around one error line catch both an error style that is never applied and one
// that leaks onto the following plain line.
TEST_F(StartDialogStandIn, LogShowsErrorLinesBoldAndDarkRedAndPlainLinesInTheDefaultStyle) {
  // The argument holds "%d", and the log must show it literally, so the argument is substituted
  // once and the result is not formatted again.
  LogLine("Extracting %s", "a %d.txt");
  LogError("CRC failed in %s", "b.txt");
  LogLine("Extracting %s", "c.txt");
  EXPECT_TRUE(frontEnd.state.logStarted);
  // One LogError among three lines gives a count of exactly one; LogLine leaves the count alone.
  EXPECT_EQ(frontEnd.errorCount, 1);
  std::string text = LogText();
  EXPECT_NE(text.find("Extracting a %d.txt"), std::string::npos) << text;

  struct {
    const char* line;
    bool bold;
    bool darkRed;
  } cases[] = {
      {"Extracting a", false, false},
      {"CRC failed in b.txt", true, true},
      {"Extracting c.txt", false, false},
  };
  for (const auto& c : cases) {
    CHARFORMATA format = FormatAt(c.line);
    EXPECT_EQ((format.dwEffects & CFE_BOLD) != 0, c.bold) << c.line;
    // Dark red needs both conditions: automatic colour switched off and a text colour of exactly
    // RGB(160, 0, 0). A default-style line has CFE_AUTOCOLOR set, so it counts as not dark red
    // whatever crTextColor holds.
    bool darkRed = (format.dwEffects & CFE_AUTOCOLOR) == 0 && format.crTextColor == RGB(160, 0, 0);
    EXPECT_EQ(darkRed, c.darkRed) << c.line;
  }
}

// The log control with a window procedure that clears the last error, as any call may.
WNDPROC originalLogProc = nullptr;
// Subclass procedure that lets the control handle each message and then resets the thread's last
// error. Any message the front end sends while appending therefore wipes a code it has not saved.
LRESULT CALLBACK ClearingLogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = CallWindowProcA(originalLogProc, window, message, wParam, lParam);
  SetLastError(ERROR_SUCCESS);
  return result;
}

TEST_F(StartDialogStandIn, LogKeepsTheLastErrorOfTheFailureItReports) {
  // SetWindowLongPtrA returns the previous procedure, which is kept so ClearingLogProc can forward
  // to it and the test can put it back.
  originalLogProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
      log, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ClearingLogProc)));
  // Both the plain and the error style are checked, since each may send the control different
  // messages.
  for (bool errorStyle : {false, true}) {
    SetLastError(ERROR_DISK_FULL);
    // The last error is already set, as it would be for a caller reporting a failed write. After
    // the append it must still read ERROR_DISK_FULL.
    frontEnd.AppendLog(errorStyle, "Write error");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL)) << errorStyle;
  }
  // Puts the control's own procedure back before TearDown destroys the window.
  SetWindowLongPtrA(log, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(originalLogProc));
}

// With overwriteAll or skipAll set, AskReplace answers at once; cancelState staying Running shows
// that no question ended the run.
TEST_F(StartDialogStandIn, ReplaceFollowsTheStandingAnswerWithoutAsking) {
  ScratchFolder folder;
  std::string existing = folder.File("old.txt");
  struct {
    const char* name;
    bool overwriteAll;
    bool skipAll;
    ReplaceAnswer expected;
    bool writableAfter;
  } cases[] = {
      {"overwrite all replaces a read-only file", true, false, ReplaceAnswer::Replace, true},
      {"skip all keeps it as it is", false, true, ReplaceAnswer::Skip, false},
  };
  // Each case rewrites the file with "old" and makes it read-only, so every case starts from the
  // same file.
  for (const auto& c : cases) {
    FILE* file = fopen(existing.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fputs("old", file);
    fclose(file);
    SetFileAttributesA(existing.c_str(), FILE_ATTRIBUTE_READONLY);
    frontEnd.state.overwriteAll = c.overwriteAll;
    frontEnd.state.skipAll = c.skipAll;
    // A fresh copy is made for each case, so any change AskReplace makes to the name cannot carry
    // into the next case.
    char name[kNameBufferSize];
    snprintf(name, sizeof(name), "%s", existing.c_str());
    EXPECT_EQ(frontEnd.AskReplace(name, 3, 0), c.expected) << c.name;
    DWORD attributes = GetFileAttributesA(existing.c_str());
    // Replace must clear the read-only attribute so the file can be overwritten; Skip must leave
    // it set.
    EXPECT_EQ((attributes & FILE_ATTRIBUTE_READONLY) == 0, c.writableAfter) << c.name;
    EXPECT_EQ(frontEnd.cancelState, Running) << c.name;
    // Cleared so the next case's fopen with "wb" can open the file, which fails on a read-only
    // file.
    SetFileAttributesA(existing.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST_F(StartDialogStandIn, PasswordEnteredOnceServesEveryLaterFile) {
  // The password is stored in state as if entered earlier; both kinds must then get it back
  // without a question.
  snprintf(frontEnd.state.password, sizeof(frontEnd.state.password), "%s", "secret");
  for (PasswordKind kind : {PasswordKind::File, PasswordKind::Headers}) {
    // Prefilled with "leftover", so the check shows the buffer is overwritten and not merely left
    // as it was.
    char buffer[kPasswordBufferSize] = "leftover";
    EXPECT_TRUE(frontEnd.AskPassword(kind, "a.txt", buffer));
    EXPECT_STREQ(buffer, "secret");
  }
  // Neither call ended the run.
  EXPECT_EQ(frontEnd.cancelState, Running);
}

// The expected strings are built from the user's own thousands separator, so the test holds under
// any locale.
TEST(FormatNumber, GroupsDigitsWithTheUsersSeparator) {
  char separator[8] = {};
  ASSERT_GT(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, sizeof(separator)),
            0);
  // Expected strings use the separator's first character; where that is a comma, 1000 is expected
  // as 1,000.
  std::string s(1, separator[0]);
  // The cases run from no group at all, through one and two separators, up to the largest
  // uint32_t, which needs three.
  struct {
    uint32_t value;
    std::string expected;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1" + s + "000"},
      {3000000, "3" + s + "000" + s + "000"},
      {3000000000u, "3" + s + "000" + s + "000" + s + "000"},  // beyond 2 GB stays positive
      {4294967295u, "4" + s + "294" + s + "967" + s + "295"},
  };
  for (const auto& c : cases) {
    // Twenty characters hold the longest result with a one-character separator: ten digits, three
    // separators and the terminator, 14 in all.
    char out[20];
    FormatNumber(c.value, out);
    EXPECT_EQ(out, c.expected) << c.value;
  }
}

// A dialog of its own making, named like the start dialog for the table.
class TranslatedDialog : public testing::Test {
 protected:
  // Fills the global message table with three lines for the STARTDLG context. Then it builds a
  // captioned popup with two buttons, one whose text has a line in the table and one whose text
  // has none.
  void SetUp() override {
    // The $STARTDLG value is the scale the tests expect: width to 120 percent, height kept at 100.
    // The other keys are the context followed by a window's current text, as "Install" and "Title"
    // show.
    std::string block = "***messages***\r\n" + TranslationKey("$STARTDLG") + "=\"120*100\"\r\n" +
                        TranslationKey("$STARTDLGInstall") + "=\"Installieren\"\r\n" +
                        TranslationKey("$STARTDLGTitle") + "=\"Titel\"\r\n";
    // TheMessageTable is global, so TearDown frees it; otherwise these lines would reach later
    // tests.
    ParseMessageTable(block.data(), static_cast<int>(block.size()), TheMessageTable());
    dialog = CreateWindowExA(WS_EX_DLGMODALFRAME, "STATIC", "Title", WS_POPUP | WS_CAPTION, 50,
                             50, 300, 200, nullptr, nullptr, nullptr, nullptr);
    if (dialog == nullptr) GTEST_SKIP() << "no screen to make windows on";
    // The button starts at x 100 with width 60, so after scaling the test expects x 120 and width
    // 72.
    button = CreateWindowExA(0, "BUTTON", "Install", WS_CHILD, 100, 40, 60, 20, dialog,
                             nullptr, nullptr, nullptr);
    // No line names "Cancel", so this button must keep its text.
    other = CreateWindowExA(0, "BUTTON", "Cancel", WS_CHILD, 10, 10, 50, 20, dialog, nullptr,
                            nullptr, nullptr);
  }
  void TearDown() override {
    if (dialog != nullptr) DestroyWindow(dialog);
    FreeMessageTable(TheMessageTable());
  }
  static std::string Text(HWND window) {
    char text[256];
    GetWindowTextA(window, text, sizeof(text));
    return text;
  }
  // GetWindowRect gives screen coordinates. MapWindowPoints converts both corners, passed as two
  // POINTs, into the parent's client coordinates, where the layout is compared.
  static RECT ClientPlace(HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  HWND dialog = nullptr;
  HWND button = nullptr;
  HWND other = nullptr;
};

TEST_F(TranslatedDialog, TextsOfItsContextAreTranslatedAndTheLayoutScaled) {
  RECT clientBefore;
  GetClientRect(dialog, &clientBefore);
  RECT buttonBefore = ClientPlace(button);
  // The context "STARTDLG" selects the lines whose keys begin with $STARTDLG.
  LocalizeDialog(dialog, "STARTDLG");

  // The caption is translated too, because the dialog's own text "Title" has a line.
  EXPECT_EQ(Text(dialog), "Titel");
  EXPECT_EQ(Text(button), "Installieren");
  EXPECT_EQ(Text(other), "Cancel");  // no line for it
  RECT clientAfter;
  GetClientRect(dialog, &clientAfter);
  // 20 percent wider, as high as before; the frame is measured with inclusive rectangles,
  // which may leave one pixel more.
  EXPECT_NEAR(clientAfter.right, clientBefore.right * 120 / 100, 1);
  // Height stays the same because the second number of the scale is 100.
  EXPECT_NEAR(clientAfter.bottom, clientBefore.bottom, 1);
  RECT buttonAfter = ClientPlace(button);
  // The controls 20 percent wider and further right; height and vertical place kept.
  EXPECT_NEAR(buttonAfter.left, buttonBefore.left * 120 / 100, 1);
  // 60 * 120 / 100 = 72, with two pixels of slack since each edge may round by one.
  EXPECT_NEAR(buttonAfter.right - buttonAfter.left, 60 * 120 / 100, 2);
  EXPECT_NEAR(buttonAfter.top, buttonBefore.top, 1);
  EXPECT_NEAR(buttonAfter.bottom - buttonAfter.top, 20, 1);
}

TEST_F(TranslatedDialog, OtherDialogsKeepTheirTextsAndSize) {
  RECT before;
  GetClientRect(dialog, &before);
  // No line in the table has the LICENSEDLG context, so neither the texts nor the size may change.
  LocalizeDialog(dialog, "LICENSEDLG");
  EXPECT_EQ(Text(button), "Install");
  RECT after;
  GetClientRect(dialog, &after);
  // An exact compare: without a scale line, the width must not move even by the rounding pixel
  // allowed above.
  EXPECT_EQ(after.right, before.right);
}

}  // namespace
