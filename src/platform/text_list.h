// A list of 8-bit strings, each with an optional UTF-16 twin, kept one after another in
// growable arrays; used for file masks and similar lists.
#pragma once

#include "platform/dyn_array.h"
#include "core/types.h"

class TextList {
 public:
  TextList() = default;
  TextList(const TextList&) = delete;
  TextList& operator=(const TextList&) = delete;

  // Appends text (null counts as empty) and, when wideText is non-empty, its twin. Returns
  // the offset of the 8-bit string in the list's characters.
  int Append(const char* text, const WideChar* wideText = nullptr);
  // The next entry in place (pointers stay valid until the next Append or Clear); *wideText,
  // when asked for, is its twin or null. False at the end.
  bool Next(const char** text, const WideChar** wideText = nullptr);
  // Next, copied into buffer and (when given) wideBuffer, at most n - 1 characters each and
  // always terminated; an entry without a twin gives an empty wide string.
  bool NextCopy(char* buffer, WideChar* wideBuffer, int n);
  void Restart();
  void Clear();
  int Count() const { return count_; }

 private:
  DynArray<char> characters_;
  int readOffset_ = 0;
  DynArray<WideChar> wideCharacters_;
  int wideReadOffset_ = 0;
  DynArray<int32_t> twinIndex_;
  int twinPosition_ = 0;
  int count_ = 0;
};
