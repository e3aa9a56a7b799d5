// Operations on Windows path names in caller-owned buffers, above all turning a name stored
// in an archive into a safe name below the destination folder.
#include "platform/paths.h"

#include "platform/charset.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "core/text_format.h"

bool IsSeparator(int c) { return c == '\\' || c == '/'; }

char* FindNamePart(const char* name) {
  const char* afterSeparator = nullptr;
  for (const char* p = name; *p != 0; p = NextChar(leadByteTable, p))
    if (IsSeparator(*p)) afterSeparator = p + 1;
  if (afterSeparator != nullptr) return const_cast<char*>(afterSeparator);
  if (*name != 0 && name[1] == ':' && !leadByteTable.isLead[static_cast<unsigned char>(*name)])
    return const_cast<char*>(name + 2);
  return const_cast<char*>(name);
}

WideChar* FindNamePart(const WideChar* name) {
  size_t length = WideLength(name);
  for (size_t i = length; i > 0; i--)
    if (IsSeparator(name[i - 1])) return const_cast<WideChar*>(name + i);
  if (length > 0 && name[1] == u':') return const_cast<WideChar*>(name + 2);
  return const_cast<WideChar*>(name);
}

char* FindLastCharacter(const char* name) {
  const char* last = name;
  for (const char* p = name; *p != 0; p = NextChar(leadByteTable, p)) last = p;
  return const_cast<char*>(last);
}

char* FindExtension(const char* name) {
  return const_cast<char*>(FindLastCharMb(leadByteTable, FindNamePart(name), '.'));
}

bool ExtensionEquals(const char* name, const char* extension) {
  const char* dot = FindExtension(name);
  return dot != nullptr && CompareNoCase(dot + 1, extension) == 0;
}

bool ContainsWildcards(const char* name, const WideChar* wideName) {
  if (wideName != nullptr && *wideName != 0) return WideFindAny(wideName, u"*?") != nullptr;
  return name != nullptr && StrFindAny(name, "*?") != nullptr;
}

void CopyFolderPart(const char* name, char* output) {
  size_t length = static_cast<size_t>(FindNamePart(name) - name);
  MemMove(output, name, length);
  output[length] = 0;
}

void TruncateToFolder(char* name) {
  char* namePart = FindNamePart(name);
  ptrdiff_t offset = namePart - name;
  if (offset < 2 || (name[1] == ':' && offset < 4))
    *namePart = 0;  // keep a root separator or a drive's "C:" / "C:\"
  else
    namePart[-1] = 0;
}

char* FindVolumeNumber(char* name) {
  // Digits and '.' are never trail bytes of a double-byte character, so walking back
  // byte-wise finds them correctly.
  char* p = FindLastCharacter(name);
  while (p > name && !IsDecimalDigit(static_cast<unsigned char>(*p))) p--;
  char* lastDigit = p;
  while (p > name && IsDecimalDigit(static_cast<unsigned char>(*p))) p--;
  for (; p > name; p--) {
    if (*p == '.') break;
    if (IsDecimalDigit(static_cast<unsigned char>(*p))) {
      // A number between the first dot and the last number ("vol.1x2.kub") is the one that
      // counts the volumes.
      const char* firstDot = FindCharMb(leadByteTable, FindNamePart(name), '.');
      if (firstDot != nullptr && firstDot < p) return p;
      break;
    }
  }
  return lastDigit;
}

bool IsSafeFileName(const char* name) {
  if (*name == 0) return false;
  if (name[1] != 0 && StrFindChar(name + 2, ':') != nullptr) return false;
  for (const char* p = name; *p != 0; p = NextChar(leadByteTable, p))
    if (static_cast<unsigned char>(*p) < 0x20) return false;
  return StrFindAny(name, "?*<>|\"") == nullptr;
}

void SanitizeFileName(char* name, bool strict) {
  for (char* p = name; *p != 0; p = NextChar(leadByteTable, p)) {
    unsigned char c = static_cast<unsigned char>(*p);
    bool replace;
    if (c == ':')
      replace = p - name >= 2;
    else if (strict)
      replace = c < 0x20 || StrFindChar("?*<>|\"", c) != nullptr;
    else
      replace = c == '?' || c == '*';
    if (replace) *p = '_';
  }
}

char* BackslashSeparators(char* source, char* output, int outputSize) {
  char* target = source;
  if (output != nullptr && output != source) {
    if (outputSize <= 0 || StrLength(source) >= static_cast<size_t>(outputSize)) {
      if (outputSize > 0) *output = 0;
      return output;
    }
    StrCopy(output, source);
    target = output;
  } else if (output != nullptr) {
    target = output;
  }
  for (char* p = source; *p != 0; p = NextChar(leadByteTable, p))
    if (*p == '/') target[p - source] = '\\';
  return target;
}

bool StartsWithDriveLetter(const char* name) {
  char upper = UpperOemChar(name[0]);
  return upper >= 'A' && upper <= 'Z' && name[1] == ':';
}

void GetRootPrefix(const char* name, char* output) {
  *output = 0;
  if (StartsWithDriveLetter(name)) {
    FormatText(output, "%c:\\", name[0]);
    return;
  }
  if (name[0] != '\\' || name[1] != '\\') return;
  const char* server = StrFindChar(name + 2, '\\');
  if (server == nullptr) return;
  const char* share = StrFindChar(server + 1, '\\');
  size_t length = share != nullptr ? static_cast<size_t>(share + 1 - name) : StrLength(name);
  if (length > static_cast<size_t>(kNameBufferSize - 1)) length = kNameBufferSize - 1;
  MemMove(output, name, length);
  output[length] = 0;
}

uint32_t SplitVersionSuffix(char* name, WideChar* wideName, bool cut) {
  uint32_t version = 0;
  char* semicolon = const_cast<char*>(FindLastCharMb(leadByteTable, name, ';'));
  if (semicolon != nullptr) {
    version = ParseDecimal(semicolon + 1);
    if (cut) *semicolon = 0;
  }
  if (wideName != nullptr) {
    WideChar* wideSemicolon = WideFindLastChar(wideName, u';');
    if (wideSemicolon != nullptr) {
      if (version == 0) version = ParseDecimal(wideSemicolon + 1);
      if (cut) *wideSemicolon = 0;
    }
  }
  return version;
}

namespace {

// The shared steps of both forms, byte- or unit-wise; returns the new start.
template <typename Char>
Char* SkipUnsafePrefix(Char* name) {
  Char* start = name;
  // Everything up to the last "\..\" (either separator at either end) goes.
  for (Char* p = name; p[0] != 0; p++) {
    if (IsSeparator(p[0]) && p[1] == '.' && p[2] == '.' && IsSeparator(p[3])) start = p + 4;
  }
  for (;;) {
    Char* passStart = start;
    if (start[0] != 0 && start[1] == ':') start += 2;  // a drive letter
    if (start[0] == '\\' && start[1] == '\\') {     // \\server\share\ of a UNC name
      Char* server = start + 2;
      while (*server != 0 && *server != '\\') server++;
      if (*server != 0) {
        Char* share = server + 1;
        while (*share != 0 && *share != '\\') share++;
        if (*share != 0) start = share + 1;
      }
    }
    // Leading separators and dots, up to the last separator among them: a name that
    // merely begins with a dot stays whole.
    Char* afterSeparator = nullptr;
    for (Char* p = start; IsSeparator(*p) || *p == '.'; p++)
      if (IsSeparator(*p)) afterSeparator = p + 1;
    if (afterSeparator != nullptr) start = afterSeparator;
    if (start == passStart) break;
  }
  // A bare ".." would name the destination's parent.
  if (start[0] == '.' && start[1] == '.' && start[2] == 0) start += 2;
  return start;
}

}  // namespace

char* StripUnsafePrefix(char* name, char* output) {
  char* start = SkipUnsafePrefix(name);
  if (output == nullptr) return start;
  CopyName(output, start);  // output may be name itself
  return output;
}

WideChar* StripUnsafePrefix(WideChar* name, WideChar* output) {
  WideChar* start = SkipUnsafePrefix(name);
  if (output == nullptr) return start;
  CopyName(output, start);  // output may be name itself
  return output;
}
