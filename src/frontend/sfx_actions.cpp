// The portable parts of the actions around the extraction: splitting a program command,
// the saved-destination value name, the Delete safety checks and the shortcut's names.
#include "frontend/sfx_actions.h"

#include "platform/charset.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

constexpr size_t kNameLimit = kNameBufferSize - 1;

// Copies at most limit characters of source; false when source was longer.
bool CopyFitting(char* destination, const char* source, size_t length, size_t limit) {
  // The length check runs before any byte is written, so on false the destination is left
  // unchanged; on true it holds length characters plus a terminator, which needs limit + 1 bytes.
  if (length > limit) return false;
  MemMove(destination, source, length);
  destination[length] = 0;
  return true;
}

bool EndsWithSeparator(const char* text) {
  size_t length = StrLength(text);
  return length > 0 && IsSeparator(text[length - 1]);
}

}  // namespace

// Works on a heap copy because a quoted name has its closing quote overwritten in place. Example:
// "C:\My App\setup.exe" /q gives file C:\My App\setup.exe and parameters " /q" (the original space
// is kept, since the quote became the separator). setup.exe/q splits before the slash: file
// setup.exe, parameters /q. A command with no space or slash is all file, and parameters points at
// the copy's terminator, so it comes out empty.
bool SplitProgramCommand(const char* command, ProgramCommand* out) {
  out->file[0] = 0;
  out->parameters[0] = 0;
  out->installVerb = false;
  out->isExe = false;

  size_t length = StrLength(command);
  char* copy = static_cast<char*>(MemAlloc(length + 1));
  if (copy == nullptr) return false;
  MemCopy(copy, command, length + 1);

  char* file = copy[0] == '"' ? copy + 1 : copy;
  char* fileEnd = copy + length;
  const char* parameters = copy + length;
  for (char* p = copy; *p != 0; p++) {
    if (*p == '"') {
      char* close = StrFindChar(p + 1, '"');
      if (close == nullptr) break;  // the walk reaches the end: no parameters
      *close = ' ';
      p = close;
    }
    if (*p == ' ') {
      fileEnd = p;
      parameters = p + 1;
      break;
    }
    // Checked on the character before a '/', so the slash itself starts the parameters and is kept
    // in them.
    if (p[1] == '/') {
      // The character before the '/' still belongs to the name.
      fileEnd = p + 1;
      parameters = p + 1;
      break;
    }
  }
  // Keeps the length handed to CopyFitting from going negative.
  if (fileEnd < file) fileEnd = file;
  // Both parts must fit. If either is too long, both are cleared below, so a caller never sees
  // half a split.
  bool fits = CopyFitting(out->file, file, static_cast<size_t>(fileEnd - file), kNameLimit) &&
              CopyFitting(out->parameters, parameters, StrLength(parameters), kNameLimit);
  MemFree(copy);
  if (!fits) {
    out->file[0] = 0;
    out->parameters[0] = 0;
    return false;
  }
  // The flags look only at the file part's extension, never at the parameters.
  out->installVerb = ExtensionEquals(out->file, "inf");
  out->isExe = ExtensionEquals(out->file, "exe");
  return true;
}

// Copies at most kNameLimit characters and always terminates, so out needs kNameBufferSize bytes.
// Example: C:\Apps\x becomes C%%Apps%x, which keeps path separators out of the value name.
void RegistryValueName(const char* scriptPath, char* out) {
  size_t i = 0;
  for (; scriptPath[i] != 0 && i < kNameLimit; i++) {
    char c = scriptPath[i];
    out[i] = c == ':' || c == '\\' || c == '/' ? '%' : c;
  }
  out[i] = 0;
}

// Anything shorter than four characters counts as a root outright. Otherwise the destination may
// exceed the prefix GetRootPrefix gives by at most one character, which leaves room for a trailing
// separator.
bool IsRootDestination(const char* destination) {
  size_t length = StrLength(destination);
  if (length < 4) return true;
  char root[kNameBufferSize];
  GetRootPrefix(destination, root);
  return StrLength(root) + 1 >= length;
}

bool StaysInsideFolder(const char* name) {
  // Rejects a null or empty name and one that starts at a separator, which would be absolute.
  if (name == nullptr || name[0] == 0 || IsSeparator(name[0])) return false;
  // Any ':' at all is refused, not only a drive letter at the start.
  if (StrFindChar(name, ':') != nullptr) return false;
  const char* p = name;
  while (*p != 0) {
    bool onlyDotsAndSpaces = true;
    bool hasDot = false;
    // Scans one component up to the next separator. Example: a/../b fails at "..", while a. b
    // passes because it holds a letter. A component of spaces only has no dot and is allowed.
    for (; *p != 0 && !IsSeparator(*p); p++) {
      if (*p == '.')
        hasDot = true;
      else if (*p != ' ')
        onlyDotsAndSpaces = false;
    }
    if (hasDot && onlyDotsAndSpaces) return false;
    while (IsSeparator(*p)) p++;
  }
  return true;
}

bool IsSafeDeleteMask(const char* mask) { return StaysInsideFolder(mask); }

// Only the first character decides, upper-cased as an OEM character. An empty field reads its
// terminator and falls to the desktop.
int ShortcutFolderId(const char* kindField) {
  switch (UpperOemChar(kindField[0])) {
    case 'P':
      return 2;
    case 'S':
      return 11;
    case 'T':
      return 7;
    default:
      return 16;
  }
}

// The field is cut to kNameLimit before splitting.
void ResolveShortcutTarget(const char* targetField, ShortcutTarget* out,
                           PathExistsCallback pathExists, void* context) {
  char* target = out->target;
  char* arguments = out->arguments;
  size_t length = StrLength(targetField);
  if (length > kNameLimit) length = kNameLimit;
  CopyFitting(target, targetField, length, kNameLimit);
  arguments[0] = 0;

  if (target[0] == '"') {
    // Shifts the string one place left over the opening quote. The count StrLength(target) covers
    // the remaining characters plus the terminator.
    MemMove(target, target + 1, StrLength(target));
    if (target[0] == 0) return;
    // The search for the closing quote starts one character later. Example: "C:\a b\x.exe" -y
    // gives target C:\a b\x.exe and arguments " -y" with its leading space. With no closing quote
    // the whole rest is the target.
    char* close =
        const_cast<char*>(FindCharMb(leadByteTable, NextChar(leadByteTable, target), '"'));
    if (close != nullptr) {
      *close = 0;
      StrCopy(arguments, close + 1);
    }
    return;
  }
  if (target[0] == 0 || pathExists(target, context)) return;

  char* cut = nullptr;
  // NextChar steps whole multibyte characters, so a trail byte is never tested as a space or '/'.
  // Each space or slash briefly ends the string to test that prefix. Every hit overwrites cut and
  // arguments, so the longest existing prefix wins. Example: C:\Program Files\app.exe -q gives
  // target ...\app.exe and arguments -q once that prefix exists.
  for (char* p = target; *p != 0; p = NextChar(leadByteTable, p)) {
    if (*p != ' ' && *p != '/') continue;
    char saved = *p;
    *p = 0;
    if (pathExists(target, context)) {
      cut = p;
      // After a slash split the slash stays as the first argument character (tool.exe/x gives /x).
      // After a space split, the spaces that follow are dropped.
      if (saved == '/') {
        arguments[0] = '/';
        StrCopy(arguments + 1, p + 1);
      } else {
        const char* after = p + 1;
        while (*after == ' ') after++;
        StrCopy(arguments, after);
      }
    }
    *p = saved;
  }
  if (cut != nullptr) *cut = 0;
}

bool ShortcutLinkName(const char* nameField, const char* targetField, char* out) {
  // Quotes are skipped before counting, so "My App" becomes My App.lnk.
  const char* name = FindNamePart(nameField[0] != 0 ? nameField : targetField);
  size_t length = 0;
  for (const char* p = name; *p != 0; p++) {
    if (*p == '"') continue;
    // Checked before storing, which keeps room for the terminator.
    if (length == kNameLimit) return false;
    out[length++] = *p;
  }
  out[length] = 0;
  // A name that was nothing but quotes ends up empty here and fails.
  if (length == 0) return false;
  if (!ExtensionEquals(out, "lnk")) {
    // The 4 is the length of ".lnk".
    if (length + 4 > kNameLimit) return false;
    StrAppend(out, ".lnk");
  }
  return true;
}

// Field indexes used: 1 target, 2 sub-folder, 3 description, 4 name, 5 icon. description and
// iconFile point into fields, so fields must outlive the plan.
bool PlanShortcut(char* const fields[6], const char* specialFolder, ShortcutPlan* plan,
                  PathExistsCallback pathExists, void* context) {
  plan->linkFolder[0] = 0;
  plan->linkFile[0] = 0;
  plan->description = fields[3][0] != 0 ? fields[3] : nullptr;
  plan->iconFile = fields[5][0] != 0 ? fields[5] : nullptr;
  ResolveShortcutTarget(fields[1], &plan->target, pathExists, context);
  if (plan->target.target[0] == 0) return false;

  // Without the special folder the link would land in the current drive's root.
  if (specialFolder[0] == 0) return false;
  // The folder field comes from the archive: it may only name folders below the special one.
  const char* subFolder = fields[2];
  if (subFolder[0] != 0 && !StaysInsideFolder(subFolder)) return false;

  char name[kNameBufferSize];
  if (!ShortcutLinkName(fields[4], fields[1], name)) return false;
  // Counts a separator after each folder even when none is appended, so this is an upper bound. It
  // keeps every later StrAppend within the buffers.
  size_t needed = StrLength(specialFolder) + 1 + StrLength(subFolder) + 1 + StrLength(name);
  if (needed > kNameLimit) return false;

  StrCopy(plan->linkFolder, specialFolder);
  if (!EndsWithSeparator(plan->linkFolder)) StrAppend(plan->linkFolder, "\\");
  if (subFolder[0] != 0) {
    StrAppend(plan->linkFolder, subFolder);
    if (!EndsWithSeparator(plan->linkFolder)) StrAppend(plan->linkFolder, "\\");
  }
  StrCopy(plan->linkFile, plan->linkFolder);
  StrAppend(plan->linkFile, name);
  return true;
}
