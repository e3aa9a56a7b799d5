// The translation table over any block: parsing, the keyed look-up of a few texts into
// buffers of the sizes the program uses, dialog scales and the text direction.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/message_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MessageTable table;
  ParseMessageTable(reinterpret_cast<const char*>(data), static_cast<int>(size), table);
  static const char* const texts[] = {"Close", "Install", "", "LTR", "Error"};
  static const char* const contexts[] = {nullptr, "STARTDLG", "LTR"};
  for (int outSize : {1, 16, 256, 1024}) {
    std::vector<char> out(static_cast<size_t>(outSize));
    for (const char* text : texts)
      for (const char* context : contexts) {
        TranslateText(table, text, out.data(), outSize, context, context != nullptr ? '$' : 's');
        if (std::strlen(out.data()) >= static_cast<size_t>(outSize)) std::abort();
      }
  }
  int width = 0;
  int height = 0;
  GetDialogScale(table, "STARTDLG", &width, &height);
  TranslationIsRightToLeft(table);
  FreeMessageTable(table);
  return 0;
}
