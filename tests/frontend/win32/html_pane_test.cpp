// The HTML text pane: the document it builds for the browser, and the plain text that ends up
// in the dialog's own control when no browser can show the text (as under Wine, which has no
// HTML engine here: the browser control exists but never gets a document).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/front_end.h"
#include "frontend/win32/html_document.h"
#include "frontend/win32/html_pane.h"
#include "support/host.h"

namespace {

const std::string kStyle = "<style>body{font-family:\"Arial\";font-size:12;}</style>";
const std::string kUtf8Head =
    "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";
const std::string kMark = "\xEF\xBB\xBF";

// The document in the block, and whether its terminator lies inside the block.
struct Document {
  std::string text;
  bool fits = false;
};

Document Build(const char* text, bool utf8) {
  Document result;
  HGLOBAL block = BuildHtmlDocument(text, utf8);
  if (block == nullptr) return result;
  size_t size = GlobalSize(block);
  const char* bytes = static_cast<const char*>(GlobalLock(block));
  size_t length = 0;
  while (length < size && bytes[length] != 0) ++length;
  result.text.assign(bytes, length);
  result.fits = length < size;
  GlobalUnlock(block);
  GlobalFree(block);
  return result;
}

TEST(HtmlDocument, WrapsTextInADocumentWithTheUtf8Head) {
  struct {
    const char* name;
    const char* text;
    std::string expected;
  } cases[] = {
      {"html", "<b>Hi</b>", kMark + "<html>" + kUtf8Head + "<b>Hi</b></html>"},
      {"plain text gets line breaks and spaces kept", "a  b\r\n\r\nc",
       kMark + kStyle + "<html>" + kUtf8Head + "a &nbsp;b<br>c</html>"},
      {"a text that starts the document is not wrapped again", "  <HTML><p>x</p></html>",
       kMark + "<html>" + kUtf8Head + "<p>x</p></html>"},
  };
  for (const auto& c : cases) {
    Document document = Build(c.text, true);
    EXPECT_TRUE(document.fits) << c.name;
    EXPECT_EQ(document.text, c.expected) << c.name;
  }
}

TEST(HtmlDocument, WithoutUtf8ThereIsNoHeadAndNoMark) {
  Document document = Build("<i>x</i>", false);
  EXPECT_EQ(document.text, "<html><i>x</i></html>");
}

TEST(HtmlDocument, AnsiTextBecomesUtf8) {
  if (GetACP() != 1252) GTEST_SKIP() << "needs the Western ANSI code page";
  Document document = Build("caf\xE9 <b>\x80</b>", true);
  EXPECT_EQ(document.text,
            kMark + "<html>" + kUtf8Head + "caf\xC3\xA9 <b>\xE2\x82\xAC</b></html>");
}

TEST(HtmlDocument, TheLongestConversionsStillFitTheBlock) {
  // Runs of spaces grow sixfold, every other character to at most three UTF-8 bytes.
  const std::string texts[] = {std::string(5000, ' '), "x" + std::string(3000, ' '),
                               std::string(2000, '\xE9'), std::string(1, ' ')};
  for (const std::string& text : texts) {
    Document document = Build(text.c_str(), true);
    EXPECT_TRUE(document.fits) << text.size();
    EXPECT_GE(document.text.size(), text.size());
  }
  EXPECT_EQ(Build(std::string(100, ' ').c_str(), true).text.substr(0, 3 + kStyle.size()),
            kMark + kStyle);
}

// The start dialog's message loop: the pane dispatches messages while it waits for the
// browser.
class DispatchingFrontEnd : public FrontEnd {
 public:
  DispatchingFrontEnd() { InstallFrontEnd(this); }
  ~DispatchingFrontEnd() override { InstallFrontEnd(nullptr); }
  void PumpOneMessage() override {
    MSG message;
    if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE) &&
        GetMessageA(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
};

// A hidden stand-in for the start dialog with its text control.
class DialogWithText {
 public:
  DialogWithText() {
    dialog = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    if (dialog != nullptr)
      text = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 10, 20, 300,
                             200, dialog, nullptr, GetModuleHandleA(nullptr), nullptr);
  }
  ~DialogWithText() {
    if (dialog != nullptr) DestroyWindow(dialog);
  }
  std::string Text() const {
    char buffer[1024] = {};
    GetWindowTextA(text, buffer, sizeof(buffer));
    return buffer;
  }
  // Every window below the dialog, at any depth.
  std::vector<HWND> Descendants() const {
    std::vector<HWND> found;
    EnumChildWindows(
        dialog,
        [](HWND window, LPARAM list) {
          reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
  }
  HWND dialog = nullptr;
  HWND text = nullptr;
};

TEST(HtmlPane, WithoutABrowserThePlainTextGoesIntoTheTextControl) {
  DialogWithText dialog;
  if (dialog.text == nullptr) GTEST_SKIP() << "no screen to make windows on";
  DispatchingFrontEnd frontEnd;
  if (!HostIsWine()) GTEST_SKIP() << "a system with an HTML engine shows the text in the browser";
  struct {
    const char* name;
    const char* text;
    const char* expected;
  } cases[] = {
      {"html", "<b>Hi</b><br>there &amp; <i>more</i>", "Hi\r\nthere more"},
      {"plain text", "Line one\r\n\r\nLine two\r\nand three", "Line one\r\nLine two and three"},
  };
  // The same pane twice: the second text replaces the first.
  for (const auto& c : cases) {
    ShowHtmlText(StartDialogPane(), GetModuleHandleA(nullptr), dialog.text, c.text);
    EXPECT_EQ(dialog.Text(), c.expected) << c.name;
    EXPECT_TRUE(GetWindowLongA(dialog.text, GWL_STYLE) & WS_VISIBLE) << c.name;
    // The failed pane window went with everything the browser had made inside it.
    std::vector<HWND> left = dialog.Descendants();
    ASSERT_EQ(left.size(), 1u) << c.name;
    EXPECT_EQ(left[0], dialog.text) << c.name;
  }
  DestroyHtmlPane(StartDialogPane());
}

}  // namespace
