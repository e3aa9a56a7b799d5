// The description-text conversions over any text: plain to HTML in a buffer of exactly the
// promised size, HTML to plain text, and the whole fallback a plain text view shows.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/html_text.h"
#include "platform/memory.h"

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

void CheckPlain(const char* html) {
  char* plain = HtmlToPlainText(html);
  Require(plain != nullptr, "out of memory");
  Require(std::strlen(plain) <= std::strlen(html), "plain text longer than its source");
  MemFree(plain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  LooksLikeHtml(text.c_str());
  CheckPlain(text.c_str());

  size_t capacity = 6 * text.size() + 256;
  char* buffer = static_cast<char*>(MemAlloc(capacity));
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  PlainTextToHtml(buffer);
  Require(std::strlen(buffer) < capacity, "HTML past its buffer");
  Require(LooksLikeHtml(buffer), "converted text not taken as HTML");
  CheckPlain(buffer);
  MemFree(buffer);

  char* shown = HtmlFallbackText(text.c_str());
  Require(shown != nullptr, "out of memory");
  MemFree(shown);
  return 0;
}
