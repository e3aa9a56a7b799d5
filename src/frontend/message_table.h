// The optional translation table stored in the executable before the archive: replaces any
// text of the string table or of a dialog, scales dialogs and sets the text direction.
#pragma once

#include "core/types.h"

struct MessageTable {
  char* text = nullptr;  // separators 0x0C between lines, escapes resolved; owned (MemFree)
  int length = 0;
  bool rightToLeft = false;
};

MessageTable& TheMessageTable();

// Finds the table in the file name (before the archive marker) and loads it; false when none.
bool LoadMessageTable(const char* fileName, MessageTable& table);
// Loads a table from its raw block (beginning with the marker); used by LoadMessageTable.
void ParseMessageTable(const char* block, int length, MessageTable& table);
// kind 's' (string resources, no context) or '$' (dialog texts, context = dialog name or
// "LTR"). Output holds outSize bytes; without a table or a line the text is copied.
void TranslateText(const MessageTable& table, const char* text, char* out, int outSize,
                   const char* context, char kind);
// The line whose key is key (eight lower-case hex digits) followed by '=' and '"', or null.
const char* FindMessageLine(const MessageTable& table, const char* key);
// True when the table translates "LTR" (kind '$', context "LTR") as exactly "RTL".
bool TranslationIsRightToLeft(const MessageTable& table);
// Frees the table's text; the table is then empty.
void FreeMessageTable(MessageTable& table);
// The translation of "" for dialog: width and height percentages (100 each without one).
void GetDialogScale(const MessageTable& table, const char* dialogName, int* widthPercent,
                    int* heightPercent);
