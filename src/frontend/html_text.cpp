// Plain text to HTML (line breaks and runs of spaces survive) and HTML to the plain text a
// text control shows when no browser is at hand.
#include "frontend/html_text.h"

#include "platform/charset.h"
#include "platform/memory.h"
#include "platform/strings.h"

namespace {

const char kStyle[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";
constexpr size_t kStyleLength = sizeof(kStyle) - 1;
// Farthest a closing '>' or an entity's ';' may stand from where the tag or entity starts.
constexpr int kTagReach = 19;

bool StartsWithNoCase(const char* text, const char* prefix) {
  size_t length = StrLength(prefix);
  return CompareNoCaseN(text, prefix, static_cast<int>(length)) == 0 &&
         StrLength(text) >= length;
}

// The ';' ending an entity that starts at '&', or null.
const char* EntityEnd(const char* ampersand) {
  for (int i = 1; i <= kTagReach && ampersand[i] != 0; i++)
    if (ampersand[i] == ';') return ampersand + i;
  return nullptr;
}

// As in HTML, a '<' starts a tag only before a letter, '/', '!' or '?'; otherwise it is text
// ("a < b"), and skipping to the next '>' would hide what the author wrote.
bool StartsTag(const char* p) {
  char c = p[1];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '/' || c == '!' || c == '?';
}

const char* FindNoCase(const char* text, const char* what) {
  for (const char* p = text; *p != 0; p++)
    if (StartsWithNoCase(p, what)) return p;
  return nullptr;
}

}  // namespace

bool LooksLikeHtml(const char* text) {
  for (const char* p = text; *p != 0; p++) {
    if (p[0] != '<' || p[1] != '/') continue;
    for (int i = 2; i <= kTagReach && p[i] != 0; i++)
      if (p[i] == '>') return true;
  }
  return false;
}

void PlainTextToHtml(char* buffer) {
  // The input moves to the far end of the buffer first, so the output (at most six bytes per
  // input byte after the style) never overtakes what is still to be read.
  size_t length = StrLength(buffer);
  char* input = buffer + kStyleLength + 5 * length + 1;
  MemMove(input, buffer, length + 1);
  char* out = buffer;
  MemCopy(out, kStyle, kStyleLength);
  out += kStyleLength;
  const char* p = input;
  while (*p != 0) {
    if (p[0] == '\r' && p[1] == '\n' && p[2] == '\r' && p[3] == '\n') {
      p += 2;
      while (p[0] == '\r' && p[1] == '\n') {
        MemCopy(out, "<br>", 4);
        out += 4;
        p += 2;
      }
      continue;
    }
    if (*p == ' ' && p > input && p[-1] == ' ') {
      MemCopy(out, "&nbsp;", 6);
      out += 6;
      p++;
      continue;
    }
    *out++ = *p++;
  }
  *out = 0;
}

char* HtmlToPlainText(const char* text) {
  size_t length = StrLength(text);
  char* output = static_cast<char*>(MemAlloc(length + 1));
  if (output == nullptr) return nullptr;
  bool html = LooksLikeHtml(text);
  char* out = output;
  auto endsWithSpace = [&] { return out > output && out[-1] == ' '; };
  const char* p = text;
  while (*p != 0) {
    if (*p == '<' && StartsTag(p)) {
      if (StartsWithNoCase(p, "</p>")) {
        MemCopy(out, "\r\n\r\n", 4);
        out += 4;
        p += 4;
      } else if (StartsWithNoCase(p, "<br>")) {
        MemCopy(out, "\r\n", 2);
        out += 2;
        p += 4;
      } else if (StartsWithNoCase(p, "<style>")) {
        const char* end = FindNoCase(p + 7, "</style>");
        p = end != nullptr ? end + 8 : p + StrLength(p);
      } else {
        const char* end = StrFindChar(p, '>');
        p = end != nullptr ? end + 1 : p + StrLength(p);
      }
      continue;
    }
    if (html && (*p == '\r' || *p == '\n')) {
      if (out == output || !endsWithSpace()) *out++ = ' ';
      p++;
      continue;
    }
    if (html && *p == '&') {
      const char* end = EntityEnd(p);
      if (end != nullptr) {
        p = end + 1;
        continue;
      }
    }
    if (*p == ' ' && endsWithSpace()) {
      p++;
      continue;
    }
    *out++ = *p++;
  }
  *out = 0;
  return output;
}

char* HtmlFallbackText(const char* text) {
  size_t length = StrLength(text);
  char* buffer = static_cast<char*>(MemAlloc(6 * length + 256));
  if (buffer == nullptr) return nullptr;
  MemCopy(buffer, text, length + 1);
  if (!LooksLikeHtml(buffer)) PlainTextToHtml(buffer);
  char* plain = HtmlToPlainText(buffer);
  MemFree(buffer);
  return plain;
}
