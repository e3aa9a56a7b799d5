// A list of 8-bit strings with optional UTF-16 twins.
#include "platform/text_list.h"

#include "platform/memory.h"
#include "platform/strings.h"

int TextList::Append(const char* text, const WideChar* wideText) {
  if (text == nullptr) text = "";
  int offset = characters_.Size();
  int length = static_cast<int>(StrLength(text)) + 1;
  characters_.Grow(length);
  MemCopy(characters_.Data() + offset, text, static_cast<size_t>(length));
  if (wideText != nullptr && *wideText != 0) {
    int wideOffset = wideCharacters_.Size();
    int wideLength = static_cast<int>(WideLength(wideText)) + 1;
    wideCharacters_.Grow(wideLength);
    MemCopy(wideCharacters_.Data() + wideOffset, wideText,
            static_cast<size_t>(wideLength) * sizeof(WideChar));
    twinIndex_.Append(offset);
  }
  count_++;
  return offset;
}

bool TextList::Next(const char** text, const WideChar** wideText) {
  if (readOffset_ >= characters_.Size()) return false;
  const char* entry = characters_.Data() + readOffset_;
  const WideChar* twin = nullptr;
  // The twin is consumed whether or not the caller wants it, to stay in step.
  if (twinPosition_ < twinIndex_.Size() && twinIndex_[twinPosition_] == readOffset_) {
    twin = wideCharacters_.Data() + wideReadOffset_;
    twinPosition_++;
    wideReadOffset_ += static_cast<int>(WideLength(twin)) + 1;
  }
  readOffset_ += static_cast<int>(StrLength(entry)) + 1;
  *text = entry;
  if (wideText != nullptr) *wideText = twin;
  return true;
}

bool TextList::NextCopy(char* buffer, WideChar* wideBuffer, int n) {
  const char* text;
  const WideChar* twin;
  if (!Next(&text, &twin)) return false;
  if (n <= 0) return true;
  // An entry of n or more characters is cut, but the copy is always terminated.
  StrCopyN(buffer, text, static_cast<size_t>(n));
  buffer[n - 1] = 0;
  if (wideBuffer != nullptr) {
    WideCopyN(wideBuffer, twin != nullptr ? twin : u"", static_cast<size_t>(n));
    wideBuffer[n - 1] = 0;
  }
  return true;
}

void TextList::Restart() {
  readOffset_ = 0;
  wideReadOffset_ = 0;
  twinPosition_ = 0;
}

void TextList::Clear() {
  Restart();
  characters_.Clear();
  wideCharacters_.Clear();
  twinIndex_.Clear();
  count_ = 0;
}
