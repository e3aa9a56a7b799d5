// The script's commands on a Unix-like system: references in values, the Windows folders'
// stand-ins, command words and menu entries.
#include "frontend/unix_script_rules.h"

#include "platform/paths.h"
#include "platform/strings.h"

namespace {

// ASCII only, so the comparisons below do not depend on the locale.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal only when both strings end together, so "TEMP" does not match "TEMPX".
bool EqualsNoCase(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (AsciiLower(*a) != AsciiLower(*b)) return false;
  return *a == *b;
}

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Appends text to out while it fits; ok turns false once something did not.
struct Writer {
  char* out;
  size_t size;
  size_t length = 0;
  bool ok = true;
  void Put(const char* text, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      if (length + 1 < size)
        out[length++] = text[i];
      else
        ok = false;
    }
    if (size > 0) out[length] = 0;
  }
  void Put(const char* text) { Put(text, StrLength(text)); }
  void Put(char c) { Put(&c, 1); }
};

// An unset variable and an empty one are both treated as missing.
bool Lookup(VariableLookup lookup, void* context, const char* name, const char** value) {
  *value = lookup(name, context);
  return *value != nullptr && **value != 0;
}

// $XDG_name when set, else $HOME followed by fallback.
bool XdgFolder(const char* name, const char* fallback, VariableLookup lookup, void* context,
               Writer& w) {
  const char* value;
  // The XDG value is used only when it is absolute. Example: XDG_CONFIG_HOME unset and
  // HOME=/home/u give /home/u/.config. Fails only when HOME is missing as well.
  if (Lookup(lookup, context, name, &value) && value[0] == '/') {
    w.Put(value);
    return true;
  }
  if (!Lookup(lookup, context, "HOME", &value)) return false;
  w.Put(value);
  w.Put(fallback);
  return true;
}

}  // namespace

bool WindowsFolderStandIn(const char* name, bool forRoot, VariableLookup lookup, void* context,
                          char* out, size_t size) {
  if (size == 0) return false;
  out[0] = 0;
  Writer w{out, size};
  const char* value;
  bool known = true;
  if (EqualsNoCase(name, "ProgramFiles") || EqualsNoCase(name, "ProgramFiles(x86)") ||
      EqualsNoCase(name, "ProgramW6432") || EqualsNoCase(name, "CommonProgramFiles")) {
    // For a run as root, the program folders map to /opt; for any other user they map to the
    // user's data folder.
    if (forRoot)
      w.Put("/opt");
    else
      known = XdgFolder("XDG_DATA_HOME", "/.local/share", lookup, context, w);
  } else if (EqualsNoCase(name, "APPDATA")) {
    known = XdgFolder("XDG_CONFIG_HOME", "/.config", lookup, context, w);
  } else if (EqualsNoCase(name, "LOCALAPPDATA")) {
    known = XdgFolder("XDG_DATA_HOME", "/.local/share", lookup, context, w);
  } else if (EqualsNoCase(name, "USERPROFILE") || EqualsNoCase(name, "HOMEPATH")) {
    known = Lookup(lookup, context, "HOME", &value);
    if (known) w.Put(value);
  } else if (EqualsNoCase(name, "TEMP") || EqualsNoCase(name, "TMP")) {
    w.Put(Lookup(lookup, context, "TMPDIR", &value) ? value : "/tmp");
  } else {
    known = false;
  }
  // An unknown name, or a result cut short, leaves out empty.
  if (!known || !w.ok) {
    out[0] = 0;
    return false;
  }
  return true;
}

// Returns the bytes written including the terminator, or 0 when the output was cut. standInUsed is
// only ever set to true, so the caller must clear it beforehand. Example: with APPDATA unset and
// HOME=/home/u, %APPDATA%\x gives /home/u/.config\x.
uint32_t ExpandPercentReferences(const char* text, char* out, uint32_t size, bool forRoot,
                                 VariableLookup lookup, void* context, bool* standInUsed) {
  if (size == 0) return 0;
  Writer w{out, size};
  out[0] = 0;
  for (const char* p = text; *p != 0;) {
    const char* end = *p == '%' ? StrFindChar(p + 1, '%') : nullptr;
    if (end == nullptr || end == p + 1) {
      // Not a reference: up to the next '%' ("%%" stays as it is).
      const char* next = StrFindChar(p + 1, '%');
      size_t count = next == nullptr ? StrLength(p) : static_cast<size_t>(next - p);
      // "%%" is copied as both characters, and scanning goes on after them.
      if (end == p + 1) count = 2;
      w.Put(p, count);
      p += count;
      continue;
    }
    char name[kNameBufferSize];
    size_t nameLength = static_cast<size_t>(end - p - 1);
    const char* value = nullptr;
    char standIn[kNameBufferSize];
    // A name that does not fit the buffer is never looked up, so it is kept as written like an
    // unknown one.
    if (nameLength < sizeof(name)) {
      StrCopyN(name, p + 1, nameLength);
      name[nameLength] = 0;
      value = lookup(name, context);
      if (value == nullptr &&
          WindowsFolderStandIn(name, forRoot, lookup, context, standIn, sizeof(standIn))) {
        value = standIn;
        if (standInUsed != nullptr) *standInUsed = true;
      }
    }
    if (value != nullptr) {
      w.Put(value);
      p = end + 1;
    } else {
      // Unknown: the '%' and the name stay; the closing '%' may open the next reference.
      w.Put(p, static_cast<size_t>(end - p));
      // Example: in %FOO%bar% with FOO unknown, "%FOO" is copied and %bar% is tried next as a
      // reference.
      p = end;
    }
  }
  return w.ok ? static_cast<uint32_t>(w.length + 1) : 0;
}

bool ExpandHomeAndVariables(const char* text, char* out, size_t size, VariableLookup lookup,
                            void* context) {
  if (size == 0) return false;
  Writer w{out, size};
  out[0] = 0;
  const char* p = text;
  const char* value;
  // Only "~" on its own or "~/..." is replaced by HOME. "~user" stays as written.
  if (p[0] == '~' && (p[1] == 0 || IsSeparator(p[1])) && Lookup(lookup, context, "HOME", &value)) {
    w.Put(value);
    ++p;
  }
  while (*p != 0) {
    if (*p != '$') {
      w.Put(*p++);
      continue;
    }
    bool braced = p[1] == '{';
    const char* start = p + (braced ? 2 : 1);
    const char* end = start;
    while (IsNameChar(*end)) ++end;
    // A name needs at least one name character, and the braced form needs its closing brace. "${A"
    // and a lone "$" are copied as written.
    bool wellFormed = end > start && (!braced || *end == '}');
    char name[256];
    size_t length = static_cast<size_t>(end - start);
    if (wellFormed && length < sizeof(name)) {
      StrCopyN(name, start, length);
      name[length] = 0;
      // Unlike Lookup, an empty value counts as set here, so the reference is replaced by nothing.
      value = lookup(name, context);
      if (value != nullptr) {
        w.Put(value);
        p = end + (braced ? 1 : 0);
        continue;
      }
    }
    w.Put(*p++);  // not a reference, or unset: as written
  }
  return w.ok;
}

bool IsWindowsOnlyProgram(const char* file) {
  static const char* const kExtensions[] = {"exe", "com", "bat", "cmd", "inf", "msi",
                                            "lnk", "reg", "vbs", "ps1", "scr", "pif"};
  for (const char* extension : kExtensions)
    if (ExtensionEquals(file, extension)) return true;
  return false;
}

int SplitCommandWords(const char* command, char* buffer, size_t size, const char** words,
                      int maxWords) {
  size_t used = 0;
  int count = 0;
  const char* p = command;
  auto put = [&](char c) {
    if (used + 1 >= size) return false;
    buffer[used++] = c;
    return true;
  };
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    if (*p == 0) break;
    if (count == maxWords) return -1;
    words[count++] = buffer + used;
    while (*p != 0 && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
      char c = *p++;
      if (c == '\'') {
        while (*p != 0 && *p != '\'')
          if (!put(*p++)) return -1;
        if (*p++ != '\'') return -1;
      } else if (c == '"') {
        while (*p != 0 && *p != '"') {
          if (*p == '\\' && (p[1] == '"' || p[1] == '\\')) ++p;
          if (!put(*p++)) return -1;
        }
        if (*p++ != '"') return -1;
      } else if (c == '\\' && *p != 0) {
        if (!put(*p++)) return -1;
      } else if (!put(c)) {
        return -1;
      }
    }
    // Makes sure the word's terminator still fits.
    if (used >= size) return -1;
    buffer[used++] = 0;
  }
  return count;
}

namespace {

// A line feed or any other control byte would break the key=value lines of the entry, so such text
// rejects the whole entry.
bool HasControlCharacter(const char* text) {
  if (text == nullptr) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
    if (*p < 0x20 || *p == 0x7F) return true;
  return false;
}

// A string value of a desktop entry: backslashes doubled.
void PutEscaped(Writer& w, const char* text) {
  for (const char* p = text; *p != 0; ++p) {
    if (*p == '\\') w.Put('\\');
    w.Put(*p);
  }
}

// One argument of the Exec key: quoted when it holds a reserved character, '%' doubled, then
// escaped as any string value.
void PutExecArgument(Writer& w, const char* argument) {
  bool quote = argument[0] == 0 || StrFindAny(argument, " \t\"'\\><~|&;$*?#()`") != nullptr;
  char piece[2 * kNameBufferSize];
  Writer arg{piece, sizeof(piece)};
  if (quote) arg.Put('"');
  for (const char* p = argument; *p != 0; ++p) {
    if (quote && (*p == '"' || *p == '`' || *p == '$' || *p == '\\')) arg.Put('\\');
    if (*p == '%') arg.Put('%');
    arg.Put(*p);
  }
  if (quote) arg.Put('"');
  // An argument cut short in piece marks the whole entry as failed, even though what fitted is
  // still written.
  if (!arg.ok) w.ok = false;
  PutEscaped(w, piece);
}

}  // namespace

bool FormatDesktopEntry(const DesktopEntry& entry, char* out, size_t size) {
  if (size == 0) return false;
  out[0] = 0;
  // A name and at least one Exec word are required. The optional keys below are written only when
  // they are non-empty.
  if (entry.execCount < 1 || entry.name == nullptr || entry.name[0] == 0) return false;
  if (HasControlCharacter(entry.name) || HasControlCharacter(entry.comment) ||
      HasControlCharacter(entry.icon) || HasControlCharacter(entry.workFolder))
    return false;
  for (int i = 0; i < entry.execCount; ++i)
    if (HasControlCharacter(entry.exec[i])) return false;

  Writer w{out, size};
  w.Put("[Desktop Entry]\nType=Application\nName=");
  PutEscaped(w, entry.name);
  w.Put("\n");
  if (entry.comment != nullptr && entry.comment[0] != 0) {
    w.Put("Comment=");
    PutEscaped(w, entry.comment);
    w.Put("\n");
  }
  w.Put("Exec=");
  for (int i = 0; i < entry.execCount; ++i) {
    if (i > 0) w.Put(' ');
    PutExecArgument(w, entry.exec[i]);
  }
  w.Put("\n");
  if (entry.workFolder != nullptr && entry.workFolder[0] != 0) {
    w.Put("Path=");
    PutEscaped(w, entry.workFolder);
    w.Put("\n");
  }
  if (entry.icon != nullptr && entry.icon[0] != 0) {
    w.Put("Icon=");
    PutEscaped(w, entry.icon);
    w.Put("\n");
  }
  w.Put("Terminal=false\n");
  // A truncated entry is never handed back half written.
  if (!w.ok) out[0] = 0;
  return w.ok;
}
