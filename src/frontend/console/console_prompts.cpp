// Console prompts for the command-line tools.
#include "frontend/console/console_prompts.h"

#include "crypt/password_key.h"
#include "core/string_table.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "core/text_format.h"

namespace {

// The new name typed for a rename keeps at most this many characters.
constexpr uint32_t kRenameLimit = 80;
// A progress line appears only for runs longer than this, and changes at most this often.
constexpr uint32_t kProgressDelay = 1000;
constexpr uint32_t kProgressInterval = 200;

// 3000000 -> "3,000,000".
void FormatSize(char* out, uint64_t size) {
  char digits[32];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + size % 10);
    size /= 10;
  } while (size != 0);
  int length = 0;
  for (int i = count - 1; i >= 0; --i) {
    out[length++] = digits[i];
    if (i > 0 && i % 3 == 0) out[length++] = ',';
  }
  out[length] = 0;
}

void FormatTime(char* out, size_t size, const BrokenDownTime& time) {
  FormatTextN(out, size, "%04d-%02d-%02d %02d:%02d", time.year, time.month, time.day, time.hour,
              time.minute);
}

}  // namespace

ConsolePrompts::ConsolePrompts() {
  SysConsoleCatchInterrupts();
  interruptsSeen_ = SysConsoleInterruptCount();
}

ConsolePrompts::~ConsolePrompts() {
  EndProgress();
  WipeSecret(password_, sizeof(password_));
}

void ConsolePrompts::SetReplacePolicy(ReplacePolicy policy) {
  overwriteAll_ = policy == ReplacePolicy::YesToAll;
  skipAll_ = policy == ReplacePolicy::NoToAll;
}

void ConsolePrompts::SetPassword(const char* password) {
  StrCopyN(password_, password, sizeof(password_) - 1);
  password_[sizeof(password_) - 1] = 0;
}

bool ConsolePrompts::CanAsk() { return SysConsoleIsTerminal(ConsoleStream::Input); }

// Reads one line into buffer with or without echo. The prompts go through this rather than the
// console directly, so every answer arrives one way.
bool ConsolePrompts::ReadAnswer(char* buffer, uint32_t size, bool echo) {
  return SysConsoleReadLine(buffer, size, echo);
}

uint32_t ConsolePrompts::Now() { return SysTickCount(); }

bool ConsolePrompts::ProgressWanted() { return SysConsoleIsTerminal(ConsoleStream::Error); }

// Overwrites the progress line with spaces and returns to column 0, so the next text starts on a
// clean line. The blank is a '\r' plus at least 13 spaces, widened to the last progress text's
// length (at most 78 units), then a closing '\r'. For example, "\r 42%" (length 5) gets the
// 13-space minimum.
void ConsolePrompts::EndProgress() {
  if (!progressShown_) return;
  progressShown_ = false;
  char blank[80] = "\r             ";
  size_t length = 14;
  while (length < progressLength_ && length < sizeof(blank) - 2) blank[length++] = ' ';
  blank[length++] = '\r';
  blank[length] = 0;
  Show(blank);
}

// The first call only starts the clock and decides once whether the error stream is a terminal; it
// never draws. Later calls draw only after 1000 ticks since the start and 200 since the last draw.
// Unsigned subtraction keeps these tests right across a tick-counter wrap. Example: total 400,
// done 100 gives "\r 25%"; total 0 gives 0%, and done past total is held at 100%.
void ConsolePrompts::ShowProgress(uint64_t total, uint64_t done) {
  if (!progressStarted_) {
    progressStarted_ = true;
    progressOnTerminal_ = ProgressWanted();
    progressStart_ = progressLast_ = Now();
    return;
  }
  if (!progressOnTerminal_) return;
  uint32_t now = Now();
  if (now - progressStart_ < kProgressDelay || now - progressLast_ < kProgressInterval) return;
  progressLast_ = now;
  uint64_t percent = total == 0 ? 0 : (done >= total ? 100 : done * 100 / total);
  char line[64];
  ProgressText(line, sizeof(line), static_cast<int>(percent));
  progressLength_ = StrLength(line);
  Show(line);
  progressShown_ = true;
}

void ConsolePrompts::ProgressText(char* line, size_t size, int percent) {
  FormatTextN(line, size, "\r%3d%%", percent);
}

// Clears any progress line first, so a log line is never written into the middle of one.
void ConsolePrompts::AppendLog(bool errorStyle, const char* text) {
  if (text == nullptr || *text == 0) return;
  EndProgress();
  ConsoleFrontEnd::AppendLog(errorStyle, text);
}

// Any change in the interrupt count since the last look requests cancelling. It only moves Running
// to CancelRequested and never overwrites a later state.
void ConsolePrompts::PumpOneMessage() {
  uint32_t interrupts = SysConsoleInterruptCount();
  if (interrupts != interruptsSeen_) {
    interruptsSeen_ = interrupts;
    if (cancelState == Running) cancelState = CancelRequested;
  }
}

void ConsolePrompts::FinishAfterFatalError() {
  EndProgress();
  ConsoleFrontEnd::FinishAfterFatalError();
}

// A password typed once is kept and handed out for every later request, so only the first
// encrypted item prompts. When reading fails (end of input), the kept copy is wiped and cancelling
// is requested. An empty password returns false.
bool ConsolePrompts::AskPassword(PasswordKind kind, const char* name, char* buffer) {
  MemFill(buffer, 0, kPasswordBufferSize);
  if (password_[0] == 0) {
    EndProgress();
    char prompt[kNameBufferSize + 64];
    FormatTextN(prompt, sizeof(prompt),
                kind == PasswordKind::Headers ? "Enter password for the archive %s: "
                                            : "Enter password for the encrypted file %s: ",
                name);
    ShowNames(prompt);
    if (!ReadAnswer(password_, sizeof(password_), false)) {
      WipeSecret(password_, sizeof(password_));
      Show("\n");
      cancelState = CancelRequested;
      return false;
    }
  }
  StrCopyN(buffer, password_, kPasswordBufferSize - 1);
  return buffer[0] != 0;
}

// Loops until an answer is settled. The all-answers set earlier decide without asking. Without a
// terminal, the existing file is kept. Any unknown answer shows the question again.
ReplaceAnswer ConsolePrompts::AskReplace(char* name, uint32_t size, uint32_t dosTime) {
  for (;;) {
    char answer = 0;
    if (overwriteAll_) {
      answer = 'y';
    } else if (skipAll_) {
      answer = 'n';
    } else if (!CanAsk()) {
      LogLine("Keeping the existing file %s (no terminal to ask; -y replaces, -n keeps)", name);
      return ReplaceAnswer::Skip;
    } else {
      EndProgress();
      char text[3 * kNameBufferSize];
      char when[64];
      char bytes[32];
      int length = FormatTextN(text, sizeof(text), "The following file already exists\n  %s\n",
                               name);
      FoundFile found;
      bool exists = FindSingle(name, nullptr, found);
      length += FormatTextN(text + length, sizeof(text) - length,
                            "Would you like to replace the existing file\n");
      if (exists) {
        FormatTime(when, sizeof(when), found.modificationTime);
        // The size is built from its two 32-bit halves.
        FormatSize(bytes, (static_cast<uint64_t>(found.sizeHigh) << 32) | found.sizeLow);
        if (found.isFolder)
          length += FormatTextN(text + length, sizeof(text) - length, "  %s %s\n",
                                LoadText(kTextModifiedOn), when);
        else
          length += FormatTextN(text + length, sizeof(text) - length, "  %s %s, %s %s\n", bytes,
                                LoadText(kTextBytes), LoadText(kTextModifiedOn), when);
      }
      // The second block describes the entry from the archive, using its packed DOS time and the
      // size the caller passed.
      FormatTime(when, sizeof(when), DecodeDosTime(dosTime));
      FormatSize(bytes, size);
      length += FormatTextN(text + length, sizeof(text) - length,
                            "with this one ?\n  %s %s, %s %s\n", bytes, LoadText(kTextBytes),
                            LoadText(kTextModifiedOn), when);
      FormatTextN(text + length, sizeof(text) - length,
                  "[y] Yes, [n] No, [a] Yes to All, [l] No to All, [r] Rename, [c] Cancel: ");
      ShowNames(text);
      char line[16];
      if (!ReadAnswer(line, sizeof(line), true)) {
        Show("\n");
        answer = 'c';
      } else {
        // Letters are folded to lower case, and only a one-letter line counts. Example: "Y"
        // becomes 'y', while "yes" becomes 0 and the question is asked again.
        answer = line[0] >= 'A' && line[0] <= 'Z' ? static_cast<char>(line[0] - 'A' + 'a')
                                                  : line[0];
        if (line[0] != 0 && line[1] != 0) answer = 0;  // one letter only
      }
    }
    switch (answer) {
      case 'a':
        // 'a' also sets overwriteAll_, so later clashes in this run are replaced without asking;
        // 'l' does the same for keeping files.
        overwriteAll_ = true;
        [[fallthrough]];
      case 'y':
        WriteAttributes(name, nullptr, 0);  // so that a read-only file can be replaced
        return ReplaceAnswer::Replace;
      case 'l':
        skipAll_ = true;
        [[fallthrough]];
      case 'n':
        return ReplaceAnswer::Skip;
      case 'c':
        cancelState = CancelRequested;
        return ReplaceAnswer::Cancel;
      // The new name keeps at most 79 characters and is stored with '\' separators for the core.
      // An empty or failed read falls back to the replace question.
      case 'r': {
        char prompt[kNameBufferSize + 32];
        FormatTextN(prompt, sizeof(prompt), "Rename file %s to: ", name);
        ShowNames(prompt);
        char newName[kRenameLimit];
        if (ReadAnswer(newName, sizeof(newName), true) && newName[0] != 0) {
          BackslashSeparators(newName);
          StrCopy(name, newName);
          return ReplaceAnswer::Rename;
        }
        break;  // no new name: the replace question again
      }
      default:
        break;
    }
  }
}

// Without a terminal, nothing is retried. End of input counts as cancel, and any answer other than
// a single r or c asks again.
bool ConsolePrompts::AskRetryWrite(const char* message) {
  if (!CanAsk()) return false;
  EndProgress();
  for (;;) {
    char text[kNameBufferSize + 64];
    FormatTextN(text, sizeof(text), "%s\n[r] Retry, [c] Cancel: ", message);
    ShowNames(text);
    char line[16];
    if (!ReadAnswer(line, sizeof(line), true)) {
      Show("\n");
      return false;
    }
    if ((line[0] == 'r' || line[0] == 'R') && line[1] == 0) return true;
    if ((line[0] == 'c' || line[0] == 'C') && line[1] == 0) return false;
  }
}
