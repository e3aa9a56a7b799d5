// The replace decision before an output is created, and the short-name clash procedure.
#include "extract/replace_decision.h"

#include "core/error_state.h"
#include "platform/output_file.h"
#include "core/front_end.h"
#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/strings.h"
#include "core/text_format.h"

namespace {

// Temporary names are tried in steps of this size below this limit.
constexpr int kTempNameStep = 123;
constexpr int kTempNameLimit = 10000;

}  // namespace

bool ResolveShortNameClash(const char* name, const WideChar* wideName) {
  FoundFile found;
  if (!FindSingle(name, wideName, found)) return false;
  const char* longName = FindNamePart(found.name);
  if (*longName == 0 || found.shortName[0] == 0) return false;
  if (CompareNoCase(longName, found.shortName) == 0 ||
      CompareNoCase(FindNamePart(name), found.shortName) != 0)
    return false;

  // name only reaches the file through its short name: move the file away, hold the short
  // name with a placeholder while the file comes back (it then gets another short name).
  char existing[kNameBufferSize];
  CopyName(existing, name);
  *FindNamePart(existing) = 0;
  size_t folderLength = StrLength(existing);
  if (folderLength + StrLength(longName) >= kNameBufferSize) return false;
  StrAppend(existing, longName);

  char temporary[kNameBufferSize];
  bool haveTemporary = false;
  for (int number = 0; number < kTempNameLimit; number += kTempNameStep) {
    if (folderLength + 16 >= kNameBufferSize) break;
    StrCopyN(temporary, name, folderLength);
    FormatText(temporary + folderLength, "rtmp%d", number);
    if (!PathExists(temporary, nullptr)) {
      haveTemporary = true;
      break;
    }
  }
  if (!haveTemporary) return false;
  if (!SysMoveFile(existing, temporary)) return false;

  OutputFile placeholder;
  placeholder.SetFailuresEndProgram(false);
  bool placed = !PathExists(name, nullptr) && placeholder.CreateOutput(name, nullptr);
  SysMoveFile(temporary, existing);
  if (placed) placeholder.Delete();
  return true;
}

bool CreateWithReplaceDecision(OutputFile* output, char* name, WideChar* wideName,
                               bool& declined, int64_t unpackedSize, uint32_t dosTime) {
  declined = false;
  // Most outputs are new: creating one outright also answers whether the name exists.
  if (output != nullptr && output->CreateNewOutput(name, wideName)) return true;
  // The name may belong to an output still being written behind.
  OutputFile::FinishWritingBehind();
  bool shortNameChecked = false;
  while (PathExists(name, wideName)) {
    if (!shortNameChecked) {
      shortNameChecked = true;
      if (ResolveShortNameClash(name, wideName)) continue;
    }
    char answerName[kNameBufferSize];
    CopyName(answerName, name);
    ReplaceAnswer answer = CurrentFrontEnd().AskReplace(
        answerName, static_cast<uint32_t>(unpackedSize), dosTime);
    if (answer == ReplaceAnswer::Replace) break;
    if (answer == ReplaceAnswer::Skip) {
      declined = true;
      return false;
    }
    if (answer == ReplaceAnswer::Rename) {
      CopyName(name, answerName);
      if (wideName != nullptr) wideName[0] = 0;
      continue;
    }
    if (answer == ReplaceAnswer::Cancel) EndProgram(kExitUserBreak);
    // Anything else: ask again.
  }

  if (output != nullptr && output->CreateOutput(name, wideName)) return true;
  // A read-only file refuses to be replaced, and a renamed target may need new folders.
  WriteAttributes(name, wideName, 0);
  CreateFolderChain(name, wideName, true);
  if (output != nullptr) return output->CreateOutput(name, wideName);
  return RemoveFile(name, wideName);
}
