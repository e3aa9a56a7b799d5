// The translation table: found in the executable before the archive, keyed by the CRC-32 of
// a kind, a context and the English text.
#include "frontend/message_table.h"

#include "core/text_format.h"
#include "archive/block_layout.h"
#include "crypt/crc32.h"
#include "platform/memory.h"
#include "platform/output_file.h"
#include "platform/strings.h"

namespace {

// Neither marker is held as plain bytes: the executable that searches itself would otherwise
// find its own copy before the table or the archive. "***messages**" masked by 0xA5:
const unsigned char kMaskedMarker[] = {0x8F, 0x8F, 0x8F, 0xC8, 0xC0, 0xD6, 0xD6,
                                       0xC4, 0xC2, 0xC0, 0xD6, 0x8F, 0x8F};
// The table marker's length in bytes; marker buffers are compared over exactly this many bytes, so
// no terminator is stored.
constexpr int kMarkerLength = sizeof(kMaskedMarker);
// Only the first six bytes of the archive marker are compared when looking for where the archive
// starts.
constexpr int kArchiveMarkerLength = 6;

// Rebuilds the table marker into marker, which must hold kMarkerLength bytes; the result is not
// terminated.
void UnmaskMarker(char* marker) {
  // volatile keeps the compiler from folding the plain bytes back into a constant.
  volatile unsigned char mask = 0xA5;
  for (int i = 0; i < kMarkerLength; i++)
    marker[i] = static_cast<char>(kMaskedMarker[i] ^ mask);
}
// Every line end of the block becomes this byte in the parsed text, so lines are found without
// caring for CR or LF.
constexpr char kSeparator = 0x0C;
constexpr int kBlockLimit = 0x10000;
// Each chunk starts 16 bytes before the previous one ended, so a marker crossing a chunk's end is
// checked whole in the next chunk; 64 chunks cover 64 × 8176 = 523264 bytes.
constexpr int kChunkSize = 8192;
constexpr int kChunkOverlap = 16;
constexpr int kChunkCount = 64;
// A translation copied from a line that ends without a separator stops here.
constexpr int kUnendedLineLimit = 255;

// Maps the letter after a backslash to its character; 0 means the backslash is no escape and stays
// in the text.
char Unescaped(char c) {
  switch (c) {
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case '"':
      return '"';
    case '\\':
      return '\\';
    default:
      return 0;
  }
}

// The CRC-32 runs over the kind byte, then the context when given, then the text; its complement
// is written as eight lower-case hex digits, so key needs at least 9 bytes.
void MakeKey(const char* text, const char* context, char kind, char* key) {
  uint32_t crc = UpdateCrc32(0xFFFFFFFFu, &kind, 1);
  if (context != nullptr)
    crc = UpdateCrc32(crc, context, static_cast<uint32_t>(StrLength(context)));
  crc = UpdateCrc32(crc, text, static_cast<uint32_t>(StrLength(text)));
  FormatTextN(key, 9, "%08x", ~crc);
}

// Copies text into out, cut to outSize - 1 bytes; MemMove allows the two to overlap, and out ==
// text is left as it is.
void CopyText(const char* text, char* out, int outSize) {
  if (out == text || outSize <= 0) return;
  size_t length = StrLength(text);
  if (length > static_cast<size_t>(outSize - 1)) length = static_cast<size_t>(outSize - 1);
  MemMove(out, text, length);
  out[length] = 0;
}

}  // namespace

// One table for the program, made on the first call.
MessageTable& TheMessageTable() {
  static MessageTable table;
  return table;
}

void FreeMessageTable(MessageTable& table) {
  MemFree(table.text);
  table.text = nullptr;
  table.length = 0;
}

void ParseMessageTable(const char* block, int length, MessageTable& table) {
  FreeMessageTable(table);
  // The length is clamped to 0 through 0x10000, so a negative or oversized length never reaches
  // the allocation.
  if (length > kBlockLimit) length = kBlockLimit;
  if (length < 0) length = 0;
  char* text = static_cast<char*>(MemAlloc(static_cast<size_t>(length) + 1));
  if (text == nullptr) return;
  int stored = 0;
  // Parsing stops at a NUL byte; each output byte uses at least one input byte, so length + 1
  // bytes suffice.
  for (int i = 0; i < length && block[i] != 0; i++) {
    char c = block[i];
    // CR and LF each become a separator, so CRLF gives two; FindMessageLine skips runs of them.
    if (c == '\r' || c == '\n') {
      text[stored++] = kSeparator;
    } else if (c == '\\' && i + 1 < length && Unescaped(block[i + 1]) != 0) {
      text[stored++] = Unescaped(block[++i]);
    } else {
      text[stored++] = c;
    }
  }
  text[stored] = 0;
  table.text = text;
  table.length = stored;
}

// Scans the file from its start for the table marker, stops at the archive marker, then parses up
// to 0x10000 bytes beginning at the table marker.
bool LoadMessageTable(const char* fileName, MessageTable& table) {
  OutputFile file;
  file.SetFailuresEndProgram(false);
  if (!file.OpenExisting(fileName, nullptr)) return false;
  // One buffer serves both the chunk reads and the final block read.
  char* buffer = static_cast<char*>(MemAlloc(kBlockLimit + 1024));
  if (buffer == nullptr) return false;

  char marker[kMarkerLength];
  UnmaskMarker(marker);
  unsigned char archiveMarker[kMarkerSize];
  MakeMarker(archiveMarker);

  int64_t found = -1;
  int64_t chunkStart = 0;
  bool archiveSeen = false;
  for (int chunk = 0; chunk < kChunkCount && found < 0 && !archiveSeen; chunk++) {
    if (!file.Seek(chunkStart, SeekOrigin::Begin)) break;
    int64_t read = file.Read(buffer, kChunkSize);
    // A read shorter than the overlap ends the search, as it would add no offset to check.
    if (read < kChunkOverlap) break;
    int length = static_cast<int>(read);
    // Offsets from length - 16 on are left to the next chunk, which starts there.
    for (int offset = 0; offset < length - kChunkOverlap; offset++) {
      if (MemCompare(buffer + offset, marker, kMarkerLength) == 0) {
        found = chunkStart + offset;
        break;
      }
      // Meeting the archive marker first means no table precedes the archive, so the search ends
      // without one.
      if (MemCompare(buffer + offset, archiveMarker, kArchiveMarkerLength) == 0) {
        archiveSeen = true;
        break;
      }
    }
    chunkStart += length - kChunkOverlap;
  }

  bool loaded = false;
  // The block is read from the marker itself, so its first line holds the marker.
  if (found >= 0 && file.Seek(found, SeekOrigin::Begin)) {
    int64_t read = file.Read(buffer, kBlockLimit);
    if (read > 0) {
      ParseMessageTable(buffer, static_cast<int>(read), table);
      loaded = table.text != nullptr;
    }
  }
  MemFree(buffer);
  file.Close();
  return loaded;
}

const char* FindMessageLine(const MessageTable& table, const char* key) {
  if (table.text == nullptr) return nullptr;
  const char* p = table.text;
  while (*p != 0) {
    // The first matching line wins: of two lines with the same key, the earlier one is used.
    if (StrCompareN(p, key, 8) == 0 && p[8] == '=' && p[9] == '"') return p;
    while (*p != 0 && *p != kSeparator) p++;
    while (*p == kSeparator) p++;
  }
  return nullptr;
}

void TranslateText(const MessageTable& table, const char* text, char* out, int outSize,
                   const char* context, char kind) {
  if (outSize <= 0) return;
  if (table.text == nullptr) {
    CopyText(text, out, outSize);
    return;
  }
  char key[16];
  MakeKey(text, context, kind, key);
  const char* line = FindMessageLine(table, key);
  if (line == nullptr) {
    CopyText(text, out, outSize);
    return;
  }
  // The translation starts after the eight-digit key, '=' and '"'.
  const char* start = line + 10;
  size_t count = 0;
  while (start[count] != 0 && start[count] != kSeparator) count++;
  // The copy includes the ending separator when there is one; a line that ends the table is cut at
  // 255 bytes.
  if (start[count] == kSeparator)
    count++;
  else if (count > static_cast<size_t>(kUnendedLineLimit))
    count = kUnendedLineLimit;
  if (count > static_cast<size_t>(outSize - 1)) count = static_cast<size_t>(outSize - 1);
  MemMove(out, start, count);
  out[count] = 0;
  // The last quote ends the text, so quotes inside it survive: 0123abcd="say "hi"" yields say
  // "hi".
  char* quote = StrFindLastChar(out, '"');
  if (quote != nullptr) {
    *quote = 0;
  } else if (count > 0 && out[count - 1] == kSeparator) {
    out[count - 1] = 0;  // no closing quote: the line's end still ends the text
  }
}

// Only reports the direction; the table's rightToLeft field is not set here.
bool TranslationIsRightToLeft(const MessageTable& table) {
  char translated[kNameBufferSize];
  TranslateText(table, "LTR", translated, sizeof(translated), "LTR", '$');
  return StrCompare(translated, "RTL") == 0;
}

void GetDialogScale(const MessageTable& table, const char* dialogName, int* widthPercent,
                    int* heightPercent) {
  char scale[kNameBufferSize];
  TranslateText(table, "", scale, sizeof(scale), dialogName, '$');
  // The translation of "" holds width*height, e.g. "120*90" gives 120 and 90, each read with
  // ParseDecimal; without '*' both are 100.
  const char* star = StrFindChar(scale, '*');
  if (star == nullptr) {
    *widthPercent = 100;
    *heightPercent = 100;
    return;
  }
  *widthPercent = static_cast<int>(ParseDecimal(scale));
  *heightPercent = static_cast<int>(ParseDecimal(star + 1));
}
