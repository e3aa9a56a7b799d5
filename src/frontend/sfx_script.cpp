// The self-extractor script: reading the comment line by line and acting on the commands that
// belong to the pass being run.
#include "frontend/sfx_script.h"

#include "core/front_end.h"
#include "core/text_format.h"
#include "frontend/sfx_actions.h"
#include "platform/charset.h"
#include "platform/memory.h"
#include "platform/strings.h"

namespace {

// Characters a line, keyword or value may hold before its terminator (4095).
constexpr int kLineLimit = kScriptLineSize - 1;
// Six fields, matching the six PlanShortcut and the host's shortcut call expect.
constexpr int kFieldCount = 6;
constexpr size_t kTextBlockSize = 0x10000;
// The largest text length at which another line is still copied. At most 65531 characters plus
// "\r\n" plus the terminator is 65534 bytes, within kTextBlockSize.
constexpr size_t kTextBlockLimit = 65531;
// Longer Presetup and Setup commands are not run.
constexpr size_t kCommandLimit = 1014;
constexpr int kQuestionLimit = 2048;
// A command, the space before the tail and the tail itself.
constexpr size_t kCommandBufferSize = kCommandLimit + 1 + kNameBufferSize;
// Temporary folder names tried before TempMode gives up choosing one.
constexpr int kTempNameTries = 100000;

// ExtSign is recognised but acts in no pass. Lines whose keyword is unknown come back as None and
// are ignored as well.
enum class Keyword {
  None,
  Delete,
  Text,
  Title,
  Path,
  Silent,
  Overwrite,
  Setup,
  TempMode,
  License,
  Presetup,
  ExtSign,
  Shortcut,
  SavePath
};

struct KeywordName {
  const char* name;
  Keyword keyword;
};

// In lookup order; the first match wins.
const KeywordName kKeywords[] = {
    {"Delete", Keyword::Delete},     {"Text", Keyword::Text},
    {"Title", Keyword::Title},       {"Path", Keyword::Path},
    {"Silent", Keyword::Silent},     {"Overwrite", Keyword::Overwrite},
    {"Setup", Keyword::Setup},       {"TempMode", Keyword::TempMode},
    {"License", Keyword::License},   {"Presetup", Keyword::Presetup},
    {"ExtSign", Keyword::ExtSign},   {"Shortcut", Keyword::Shortcut},
    {"SavePath", Keyword::SavePath},
};

// Compares the whole keyword without regard to case, so "path" matches Path but "Paths" matches
// nothing.
Keyword LookUp(const char* keyword) {
  for (const KeywordName& entry : kKeywords)
    if (CompareNoCase(keyword, entry.name) == 0) return entry.keyword;
  return Keyword::None;
}

// The buffers of one pass, on the heap: eight 4096-byte buffers are too much for the stack of
// a dialog procedure that may run nested.
struct PassBuffers {
  char keyword[kScriptLineSize];
  char value[kScriptLineSize];
  char fields[kFieldCount][kScriptLineSize];
  char command[kCommandBufferSize];
  char path[kNameBufferSize];
};

// Cuts source to limit characters, so destination must hold limit + 1 bytes.
void CopyLimited(char* destination, const char* source, size_t limit) {
  size_t length = StrLength(source);
  if (length > limit) length = limit;
  MemMove(destination, source, length);
  destination[length] = 0;
}

// Searches the whole rest of the value, past later commas too. A quote opens a quoted stretch only
// when some other quote follows it.
bool AnotherQuoteFollows(const char* p) { return StrFindChar(p, '"') != nullptr; }

// A level of 1, set by the command line or an earlier Silent=1, can no longer be changed. A
// leading digit gives its value, so Silent=3 gives 3. An empty or other value gives 2.
void SetSilent(SfxState& state, const char* value) {
  if (state.silentLevel == 1) return;
  state.silentLevel = IsDecimalDigit(value[0]) ? value[0] - '0' : 2;
}

// An empty value means overwrite all. Any character other than 0, 1 or 2 leaves both flags as they
// were.
void SetOverwrite(SfxState& state, const char* value) {
  switch (value[0]) {
    case 0:
    case '1':
      state.overwriteAll = true;
      state.skipAll = false;
      break;
    case '0':
      state.overwriteAll = false;
      state.skipAll = false;
      break;
    case '2':
      state.overwriteAll = false;
      state.skipAll = true;
      break;
    default:
      break;
  }
}

// Appends addition (owned by the caller) to the collected description text.
void AppendText(SfxState& state, const char* addition) {
  // The separator of 4 is the length of "<br>". Example: after Text=a and then Text=b the text is
  // a<br>b. If the allocation fails, the old text stays unchanged and the addition is lost.
  size_t oldLength = state.text != nullptr ? StrLength(state.text) : 0;
  size_t separator = state.text != nullptr ? 4 : 0;
  size_t total = oldLength + separator + StrLength(addition);
  char* joined = static_cast<char*>(MemAlloc(total + 5));
  if (joined == nullptr) return;
  joined[0] = 0;
  if (state.text != nullptr) {
    StrCopy(joined, state.text);
    StrAppend(joined, "<br>");
    MemFree(state.text);
  }
  StrAppend(joined, addition);
  state.text = joined;
}

// Example: a temporary folder C:\Temp gives C:\Temp\KubSFX0, then KubSFX1 and so on until a name
// that does not exist. Only then is the destination set. After all tries, or when the folder is
// too long, the destination stays as it was.
void ChooseTempFolder(ScriptHost& host, char* path) {
  char folder[kNameBufferSize];
  folder[0] = 0;
  host.TempFolder(folder, sizeof(folder));
  folder[kNameBufferSize - 1] = 0;
  size_t length = StrLength(folder);
  if (length > 0 && folder[length - 1] != '\\' && folder[length - 1] != '/') {
    if (length + 1 >= sizeof(folder)) return;
    StrAppend(folder, "\\");
  }
  // The 20 characters leave room for "KubSFX", the largest try number and the terminator.
  if (StrLength(folder) + 20 >= sizeof(folder)) return;
  for (int number = 0; number < kTempNameTries; number++) {
    FormatTextN(path, kNameBufferSize, "%sKubSFX%d", folder, number);
    if (!host.PathExists(path)) {
      host.SetDestination(path);
      return;
    }
  }
}

// The TempMode question; false when it was declined.
bool AskTempQuestion(const char* value, char (*fields)[kScriptLineSize], ScriptHost& host) {
  char question[kScriptLineSize];
  const char* title = "";
  // Two forms are accepted. Without a comma, question@title splits at the first '@'. With a comma,
  // or when no title follows an '@', fields 0 and 1 are used. Example: Extract?@Setup asks
  // "Extract?" under the title Setup.
  bool hasComma = StrFindChar(value, ',') != nullptr;
  if (!hasComma) {
    StrCopy(question, value);
    char* at = StrFindChar(question, '@');
    if (at != nullptr) {
      *at = 0;
      title = at + 1;
    }
  }
  if (hasComma || *title == 0) {
    StrCopy(question, fields[0]);
    title = fields[1];
  }
  // Unescaped after the choice, so "\n" in either form becomes a line break.
  UnescapeText(question);
  if (StrLength(question) > static_cast<size_t>(kQuestionLimit)) question[kQuestionLimit] = 0;
  return host.AskYesNo(question, title);
}

void RunPath(const char* value, SfxState& state, ScriptHost& host, char* path) {
  // A leading quote is skipped here and a trailing one is dropped further down, so "C:\x" and C:\x
  // give the same path.
  const char* written = value[0] == '"' ? value + 1 : value;
  if (StrLength(written) >= static_cast<size_t>(kNameBufferSize)) return;
  char v[kNameBufferSize];
  if (!host.ExpandDestination(written, v, sizeof(v))) return;
  size_t length = StrLength(v);
  if (v[0] == '.' && v[1] == '\\') {
    StrCopy(path, v + 2);
  } else if (v[0] == '\\' || (v[0] != 0 && v[1] == ':')) {
    StrCopy(path, v);
  } else {
    path[0] = 0;
    host.ProgramFilesFolder(path, kNameBufferSize);
    path[kNameBufferSize - 1] = 0;
    size_t base = StrLength(path);
    if (base > 0 && path[base - 1] != '\\') {
      // Every early return leaves the destination unset, rather than setting a path that was cut
      // short.
      if (base + 1 >= static_cast<size_t>(kNameBufferSize - 1)) return;
      StrAppend(path, "\\");
      base++;
    }
    // A folder that does not fit would leave the bare program folder as the destination.
    if (base + length >= static_cast<size_t>(kNameBufferSize - 1)) return;
    StrAppend(path, v);
  }
  size_t pathLength = StrLength(path);
  if (pathLength > 0 && path[pathLength - 1] == '"') path[pathLength - 1] = 0;

  // scriptPath keeps the script's own choice. A saved path, looked up under that name, may replace
  // only the destination. Both are offered as choices, the second only when it differs.
  StrCopy(state.scriptPath, path);
  if (state.savePath) {
    char valueName[kNameBufferSize];
    char saved[kNameBufferSize];
    RegistryValueName(state.scriptPath, valueName);
    saved[0] = 0;
    if (host.LoadSavedPath(valueName, saved, sizeof(saved))) {
      saved[kNameBufferSize - 1] = 0;
      StrCopy(path, saved);
    }
  }
  host.SetDestination(path);
  host.AddDestinationChoice(state.scriptPath);
  if (StrCompare(path, state.scriptPath) != 0) host.AddDestinationChoice(path);
}

void RunCommand(const char* value, bool presetup, const SfxState& state, ScriptHost& host,
                char* command) {
  // A command of kCommandLimit characters or more is dropped, which keeps the value plus the space
  // plus the tail within kCommandBufferSize.
  if (StrLength(value) >= kCommandLimit) return;
  StrCopy(command, value);
  if (state.commandTail[0] != 0) {
    // The parsed tail starts at the space of its first " /", so normally no extra space is added.
    // Example: setup.exe with tail " /s" becomes setup.exe /s.
    if (state.commandTail[0] != ' ') StrAppend(command, " ");
    CopyLimited(command + StrLength(command), state.commandTail, kNameBufferSize - 1);
  }
  host.RunProgram(command, presetup);
}

}  // namespace

bool ReadScriptLine(const char* position, char* keyword, char* value, ScriptHost* host,
                    ScriptLine* line) {
  ScriptLine ignored;
  if (line == nullptr) line = &ignored;
  *line = ScriptLine();
  if (position == nullptr || *position == 0) return false;

  const char* p = position;
  int stored = 0;
  int equals = -1;
  while (*p != 0 && *p != '\r' && *p != '\n') {
    if (stored == kLineLimit) {
      line->overflow = true;
      break;
    }
    // The first '=' is left out of keyword and its offset is recorded. The text after it is later
    // read back from keyword + equals. Example: Path=C:\x is stored as PathC:\x with equals 4, so
    // value gets C:\x and keyword is cut back to Path. Without a value buffer the '=' stays in the
    // line, which is how ReadTextBlock reads whole lines.
    if (value != nullptr && equals < 0 && *p == '=') {
      equals = stored;
      p++;
      continue;
    }
    keyword[stored++] = *p++;
  }
  keyword[stored] = 0;
  // On overflow, next points at the first character that was not stored, so the rest of the line
  // is read as the following line.
  if (!line->overflow) {
    // A carriage return takes the line feed of its pair with it; a lone one ends the line by
    // itself so that the next line keeps its first character.
    if (*p == '\r') {
      p++;
      if (*p == '\n') p++;
    } else if (*p == '\n') {
      p++;
    }
  }
  line->next = *p != 0 ? p : nullptr;

  if (value != nullptr) {
    value[0] = 0;
    if (equals >= 0) {
      line->hadEquals = true;
      const char* raw = keyword + equals;
      // A result of 0, or one larger than the buffer, counts as failure.
      uint32_t done = host != nullptr ? host->ExpandEnvironment(raw, value, kScriptLineSize) : 0;
      // Without an expansion that fits, the value stays as written.
      if (done == 0 || done > static_cast<uint32_t>(kScriptLineSize)) StrCopy(value, raw);
      value[kLineLimit] = 0;
      keyword[equals] = 0;
    }
  }
  return true;
}

// A comma outside quotes ends the field, and the spaces and tabs after it are skipped. Example:
// a,"b,c",d gives a, b,c and d. At the end of the value every further call returns an empty field
// at the same position. That is how RunScriptPass always fills all six fields. Characters past
// kLineLimit are dropped silently.
const char* SplitField(const char* position, char* field) {
  const char* p = position;
  const char* start = position;
  bool quoted = false;
  int stored = 0;
  auto put = [&](char c) {
    if (stored < kLineLimit) field[stored++] = c;
  };
  while (*p != 0) {
    if (*p == '"') {
      bool pair = p[1] == '"';
      // A doubled quote stands for one literal quote. The exception is "" at the start of a field
      // that ends right after it, which is an empty quoted field: "",x gives an empty field and
      // then x.
      if (pair && (quoted || p != start || (p[2] != ',' && p[2] != 0))) {
        put('"');
        p += 2;
        continue;
      }
      if (quoted) {
        quoted = false;
      } else if (AnotherQuoteFollows(p + 1)) {
        quoted = true;
      } else {
        put('"');
      }
      p++;
      continue;
    }
    if (*p == ',' && !quoted) {
      p++;
      while (*p == ' ' || *p == '\t') p++;
      field[stored] = 0;
      return p;
    }
    put(*p++);
  }
  field[stored] = 0;
  return p;
}

// Lines are read without splitting at '=' and start at position, the line after the command. Only
// the very first line is skipped when it starts with '{', and the block ends at a line starting
// with '}', at the end of the comment, or before the size limit would be passed. With no lines the
// result is an empty string, not null.
char* ReadTextBlock(const char* position) {
  char* text = static_cast<char*>(MemAlloc(kTextBlockSize));
  if (text == nullptr) return nullptr;
  char* line = static_cast<char*>(MemAlloc(kScriptLineSize));
  if (line == nullptr) {
    MemFree(text);
    return nullptr;
  }
  text[0] = 0;
  size_t length = 0;
  ScriptLine read;
  const char* p = position;
  while (ReadScriptLine(p, line, nullptr, nullptr, &read)) {
    p = read.next;
    if (length == 0 && line[0] == '{') continue;
    if (line[0] == '}') break;
    size_t lineLength = StrLength(line);
    if (length + lineLength > kTextBlockLimit) break;
    MemCopy(text + length, line, lineLength + 1);
    length += lineLength;
    while (length > 0 && text[length - 1] == ' ') text[--length] = 0;
    // A line cut by overflow gets no line break, so its continuation joins it as one line.
    if (!read.overflow) {
      MemCopy(text + length, "\r\n", 3);
      length += 2;
    }
  }
  MemFree(line);
  return text;
}

// Writing in place works because out never gets ahead of p. Example: the characters a\nb become a,
// a line feed and b. Any other backslash is kept as written.
void UnescapeText(char* text) {
  char* out = text;
  for (const char* p = text; *p != 0; p++) {
    if (*p == '\\' && p[1] == 'n') {
      *out++ = '\n';
      p++;
    } else if (*p == '\\' && p[1] == '\\') {
      *out++ = '\\';
      p++;
    } else {
      *out++ = *p;
    }
  }
  *out = 0;
}

// Every pass reads the whole comment again from its start and splits each line into six fields
// whatever its keyword. Silent and Overwrite carry no pass check, so they are applied again in
// every pass with the same values.
void RunScriptPass(ScriptPass pass, SfxState& state, ScriptHost& host) {
  if (state.comment == nullptr) return;
  PassBuffers* b = static_cast<PassBuffers*>(MemAlloc(sizeof(PassBuffers)));
  if (b == nullptr) return;

  ScriptLine line;
  const char* position = state.comment;
  while (ReadScriptLine(position, b->keyword, b->value, &host, &line)) {
    position = line.next;
    const char* value = b->value;
    const char* rest = value;
    for (auto& field : b->fields) rest = SplitField(rest, field);

    switch (LookUp(b->keyword)) {
      case Keyword::Silent:
        SetSilent(state, value);
        break;
      case Keyword::Overwrite:
        SetOverwrite(state, value);
        break;
      case Keyword::SavePath:
        if (pass == ScriptPass::Early) state.savePath = true;
        break;
      case Keyword::TempMode:
        if (pass == ScriptPass::Early) {
          state.tempMode = true;
          // TempMode implies progress-only unless a level was already set.
          if (state.silentLevel == 0) state.silentLevel = 2;
        } else if (pass == ScriptPass::AfterLicense) {
          ChooseTempFolder(host, b->path);
          // The question is skipped when the command line asked for a silent run. Declining
          // cancels the run through the front end and closes the start dialog with 1.
          if (value[0] != 0 && !state.silentFromCommandLine &&
              !AskTempQuestion(value, b->fields, host)) {
            state.tempQuestionDeclined = true;
            CurrentFrontEnd().cancelState = CancelRequested;
            host.EndStartDialog(1);
            // The run is over: a further TempMode line must not ask again.
            MemFree(b);
            return;
          }
        }
        break;
      case Keyword::Path:
        if (pass == ScriptPass::Display) RunPath(value, state, host, b->path);
        break;
      case Keyword::Title:
        if (pass == ScriptPass::Display) host.SetTitle(value);
        break;
      case Keyword::Text:
        if (pass == ScriptPass::Display) {
          // Text=value appends the value. A bare Text line appends the block of lines that follows
          // it.
          if (line.hadEquals) {
            AppendText(state, value);
          } else {
            char* block = ReadTextBlock(line.next);
            if (block != nullptr) {
              AppendText(state, block);
              MemFree(block);
            }
          }
        }
        break;
      case Keyword::License:
        if (pass == ScriptPass::License) {
          if (value[0] != 0) host.SetLicenseTitle(value);
          // A later License line frees and replaces the earlier text, so the last one wins.
          MemFree(state.licenseText);
          state.licenseText = ReadTextBlock(line.next);
        }
        break;
      case Keyword::Presetup:
        if (pass == ScriptPass::BeforeExtraction) RunCommand(value, true, state, host, b->command);
        break;
      case Keyword::Setup:
        if (pass == ScriptPass::AfterDialog) RunCommand(value, false, state, host, b->command);
        break;
      case Keyword::Delete:
        // A mask that could reach outside the destination is never handed on.
        if (pass == ScriptPass::CleanDestination && IsSafeDeleteMask(value))
          host.DeleteMatching(value);
        break;
      case Keyword::Shortcut:
        if (pass == ScriptPass::AfterExtraction) {
          char* fields[kFieldCount];
          // The host takes an array of pointers, so one pointer is built for each of the pass
          // buffer's field rows.
          for (int i = 0; i < kFieldCount; i++) fields[i] = b->fields[i];
          host.CreateShortcutFromFields(fields);
        }
        break;
      case Keyword::ExtSign:
      case Keyword::None:
        break;
    }
  }
  MemFree(b);
}
