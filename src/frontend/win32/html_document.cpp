// Builds the document the browser pane loads from a description text (HTML or plain).
#include "frontend/win32/html_document.h"

#include "frontend/html_text.h"
// The system's headers name these as macros, which would rename the platform's functions.
#undef OemToAnsi
#undef AnsiToOem
#include "platform/charset.h"
#include "platform/memory.h"
#include "platform/strings.h"

namespace {

constexpr char kDocumentStart[] = "<html>";
constexpr char kHeadStart[] =
    "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=";
constexpr char kCharsetAndHeadEnd[] = "utf-8\"></head>";
constexpr char kDocumentEnd[] = "</html>";
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kByteOrderMarkLength = 3;

// The text after leading spaces when it begins with "<html>", else null.
const char* AfterHtmlTag(const char* text) {
  const char* p = text;
  while (*p == ' ') ++p;
  return CompareNoCaseN(p, kDocumentStart, 6) == 0 ? p + 6 : nullptr;
}

char* FindText(char* text, const char* part) {
  size_t length = StrLength(part);
  for (char* p = text; *p != 0; ++p)
    if (StrCompareN(p, part, length) == 0) return p;
  return nullptr;
}

// Rewrites the ANSI document at block as UTF-8 from the fourth byte on, behind a byte-order
// mark; false (block unchanged) when it cannot be converted or would not fit.
bool ConvertToUtf8(char* block, size_t blockSize) {
  int units = MultiByteToWideChar(CP_ACP, 0, block, -1, nullptr, 0);
  if (units <= 0) return false;
  auto* wide = static_cast<wchar_t*>(MemAlloc(static_cast<size_t>(units) * sizeof(wchar_t)));
  if (wide == nullptr) return false;
  bool converted = false;
  if (MultiByteToWideChar(CP_ACP, 0, block, -1, wide, units) == units) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (bytes > 0 && kByteOrderMarkLength + static_cast<size_t>(bytes) <= blockSize) {
      converted = WideCharToMultiByte(CP_UTF8, 0, wide, -1, block + kByteOrderMarkLength, bytes,
                                      nullptr, nullptr) == bytes;
      if (converted) MemCopy(block, kByteOrderMark, kByteOrderMarkLength);
    }
  }
  MemFree(wide);
  return converted;
}

}  // namespace

bool UseUtf8Documents() {
  OSVERSIONINFOA version;
  MemFill(&version, 0, sizeof(version));
  version.dwOSVersionInfoSize = sizeof(version);
  if (!GetVersionExA(&version)) return true;
  return !(version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS &&
           LOWORD(version.dwBuildNumber) < 1998);
}

HGLOBAL BuildHtmlDocument(const char* text, bool utf8) {
  if (text == nullptr) text = "";
  bool html = LooksLikeHtml(text);
  const char* rest = AfterHtmlTag(text);
  // The markup added around the text is converted together with it, so the block is sized
  // for the whole document: up to six bytes for each of its characters (a space turned into
  // "&nbsp;", at most three UTF-8 bytes for any other) plus the style rule and the mark.
  size_t documentLength = sizeof(kDocumentStart) + sizeof(kHeadStart) +
                          sizeof(kCharsetAndHeadEnd) + StrLength(text) + sizeof(kDocumentEnd);
  size_t blockSize = documentLength * 6 + 256;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, blockSize);
  if (block == nullptr) return nullptr;
  auto* document = static_cast<char*>(GlobalLock(block));
  if (document == nullptr) {
    GlobalFree(block);
    return nullptr;
  }

  StrCopy(document, kDocumentStart);
  if (utf8) {
    StrAppend(document, kHeadStart);
    StrAppend(document, kCharsetAndHeadEnd);
  }
  if (rest != nullptr) {
    StrAppend(document, rest);
  } else {
    StrAppend(document, text);
    StrAppend(document, kDocumentEnd);
  }
  if (!html) PlainTextToHtml(document);
  // Unconvertible text: the head then names no usable character set. The charset is looked
  // up again because the conversion of a plain text puts a style rule in front of it.
  if (utf8 && !ConvertToUtf8(document, blockSize)) {
    char* charset = FindText(document, kCharsetAndHeadEnd);
    if (charset != nullptr) charset[0] = '_';
  }
  GlobalUnlock(block);
  return block;
}
