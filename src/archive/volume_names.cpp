// Next-volume names in both naming schemes.
#include "archive/volume_names.h"

#include "core/types.h"
#include "platform/charset.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

constexpr char kDefaultExtension[] = "kub";

// ext points at the '.'; the extension becomes "kub" when there is room.
void ReplaceExtension(char* name, char* ext) {
  size_t keep = static_cast<size_t>(ext - name) + 1;
  if (keep + sizeof kDefaultExtension > kNameBufferSize) return;
  StrCopy(ext + 1, kDefaultExtension);
}

// "k09" -> "k10", "k99" -> "l00", "999" -> "A00"; anything else -> first character + "00".
void NextOldExtension(char* ext) {
  char* first = ext + 1;
  if (first[0] == 0 || !IsDecimalDigit(static_cast<unsigned char>(first[1])) ||
      !IsDecimalDigit(static_cast<unsigned char>(first[2]))) {
    if (first[0] == 0) return;  // not reached: an empty extension became "kub"
    if (static_cast<size_t>(first - ext) + 3 < kNameBufferSize) StrCopy(first + 1, "00");
    return;
  }
  for (char* p = first + 2;; --p) {
    if (p == first) {
      *p = *p == '9' ? 'A' : static_cast<char>(*p + 1);
      return;
    }
    if (*p != '9') {
      ++*p;
      return;
    }
    *p = '0';
  }
}

// "part1" -> "part2", "part09" -> "part10", "part99" -> "part100".
void IncrementVolumeNumber(char* name) {
  char* p = FindVolumeNumber(name);
  if (!IsDecimalDigit(static_cast<unsigned char>(*p))) {
    ++*p;  // a name without digits: its first character counts
    return;
  }
  for (;;) {
    if (*p != '9') {
      ++*p;
      return;
    }
    *p = '0';
    if (p == name || !IsDecimalDigit(static_cast<unsigned char>(p[-1]))) {
      size_t length = StrLength(name);
      if (length + 1 >= kNameBufferSize) {
        // No room for one more digit: the number stays as it was.
        for (char* q = p; IsDecimalDigit(static_cast<unsigned char>(*q)); ++q) *q = '9';
        return;
      }
      MemMove(p + 1, p, length - static_cast<size_t>(p - name) + 1);
      *p = '1';
      return;
    }
    --p;
  }
}

}  // namespace

void DeriveNextVolumeName(char* name, bool oldScheme) {
  char* ext = FindExtension(name);
  if (ext == nullptr) {
    size_t length = StrLength(name);
    if (length + 1 + sizeof kDefaultExtension > kNameBufferSize) return;
    ext = name + length;
    ext[0] = '.';
    StrCopy(ext + 1, kDefaultExtension);
  } else if (ext[1] == 0 || CompareNoCase(ext + 1, "exe") == 0 ||
             CompareNoCase(ext + 1, "sfx") == 0) {
    ReplaceExtension(name, ext);
  }
  if (oldScheme)
    NextOldExtension(ext);
  else
    IncrementVolumeNumber(name);
}
