// The program's texts (ids 100 to 155), shared by every front end. The Windows stub also
// carries them as a string-table resource generated from the same list.
#pragma once

enum TextId {
  kTextSelectDestination = 100,
  kTextExtracting = 101,
  kTextSkipping = 102,
  kTextUnexpectedEnd = 103,
  kTextFileHeaderCorrupt = 104,
  kTextCommentHeaderCorrupt = 105,
  kTextCommentCorrupt = 106,
  kTextNotEnoughMemory = 107,
  kTextUnknownMethod = 108,
  kTextCannotOpen = 109,
  kTextCannotCreate = 110,
  kTextCannotCreateFolder = 111,
  kTextEncryptedCrcFailed = 112,
  kTextCrcFailed = 113,
  kTextPackedCrcFailed = 114,
  kTextWrongPassword = 115,
  kTextWriteError = 116,
  kTextReadError = 117,
  kTextCloseError = 118,
  kTextVolumeAbsent = 119,
  kTextUnknownFormat = 120,
  kTextExtractingFrom = 121,
  kTextNextVolume = 123,
  kTextArchiveHeaderCorrupt = 124,
  kTextClose = 125,
  kTextError = 126,
  kTextErrorsEncountered = 127,
  kTextBytes = 128,
  kTextModifiedOn = 129,
  kTextFolderNotAccessible = 130,
  kTextFilesNotCreated = 131,
  kTextFilesCorrupt = 132,
  kTextAllFiles = 133,
  kTextDefaultHtml0 = 150,
  kTextDefaultHtml1 = 151,
  kTextDefaultHtml2 = 152,
  kTextDefaultHtml3 = 153,
  kTextDefaultHtml4 = 154,
  kTextDefaultHtml5 = 155,
};

struct StringTableEntry {
  int id;
  const char* text;
};

// Every entry, in id order, ending with {0, nullptr}.
extern const StringTableEntry kStringTable[];

// The untranslated text of id, or "" when the id does not exist.
const char* StringTableText(int id);
