// The console's question for a missing volume of a split archive.
#include "frontend/console/console_prompts.h"

#include "platform/paths.h"
#include "platform/strings.h"
#include "core/text_format.h"

bool ConsolePrompts::AskNextVolume(char* name) {
  // Without a terminal the missing volume is only logged, and false ends the wait for it.
  if (!CanAsk()) {
    LogLine("The next volume %s is missing (no terminal to ask for it)", name);
    return false;
  }
  EndProgress();
  char prompt[kNameBufferSize + 200];
  FormatTextN(prompt, sizeof(prompt),
              "You need to have the following volume to continue extraction:\n  %s\n"
              "[Enter] Try again, or type another name, [c] Cancel: ",
              name);
  ShowNames(prompt);
  char answer[kNameBufferSize];
  // End of input cancels, after a newline so that the prompt's line is ended.
  if (!ReadAnswer(answer, sizeof(answer), true)) {
    Show("\n");
    return false;
  }
  // Only a lone c or C cancels; an answer such as "c2.rar" is taken as a name.
  if ((answer[0] == 'c' || answer[0] == 'C') && answer[1] == 0) return false;
  // An empty answer keeps name, so the same volume is tried again.
  if (answer[0] != 0) {
    BackslashSeparators(answer);
    StrCopy(name, answer);
  }
  return true;
}
