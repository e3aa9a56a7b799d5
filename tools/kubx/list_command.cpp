// Listing an archive through the archive reader.
#include "list_command.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive_comment.h"
#include "archive/archive_reader.h"
#include "archive/volume_switch.h"
#include "core/error_state.h"
#include "core/string_table.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/strings.h"

namespace {

// printf to the standard output, through the console writer so that a Windows console shows
// the names as they are; the table is in the ANSI code page, JSON in UTF-8.
void Print(ConsoleText form, const char* format, ...) {
  // vsnprintf runs twice: first with a null buffer to measure the formatted length, then into a
  // string of that length plus the terminator. The second pass needs its own va_list copy because
  // the first pass uses up the arguments. A length of zero or a formatting error writes nothing.
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  if (length > 0) {
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, again);
    SysConsoleWrite(ConsoleStream::Output, text.c_str(), form);
  }
  va_end(again);
}

// '/' separators in both forms: the same on every system.
std::string WithSlashes(std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

// The entry name as UTF-8 with '/' separators (the JSON form).
std::string Utf8Name(const FileHeader& entry) {
  WideChar wide[kNameBufferSize];
  // The wide name is used only when the header flag is set and it is not empty. Otherwise the OEM
  // name goes through ANSI to wide characters, and a failed conversion leaves the name empty.
  if ((entry.BlockFlags & kFileUnicodeName) != 0 && entry.WideName[0] != 0) {
    WideCopy(wide, entry.WideName);
  } else {
    char ansi[kNameBufferSize];
    OemToAnsi(entry.Name, ansi);
    if (!AnsiToWide(ansi, wide, kNameBufferSize)) wide[0] = 0;
  }
  // Sized at three UTF-8 bytes per wide character plus the terminator.
  char utf8[kNameBufferSize * 3 + 1];
  EncodeUtf8(wide, utf8, sizeof(utf8));
  return WithSlashes(utf8);
}

// Text in the ANSI code page as UTF-8 (the JSON form).
std::string Utf8Text(const std::string& ansi) {
  // One wide character per ANSI byte plus the terminator. A failed conversion returns an empty
  // string, so the JSON comment then shows as "".
  std::vector<WideChar> wide(ansi.size() + 1);
  if (!AnsiToWide(ansi.c_str(), wide.data(), static_cast<int>(wide.size()))) return std::string();
  std::vector<char> utf8(ansi.size() * 3 + 1);
  EncodeUtf8(wide.data(), utf8.data(), static_cast<int>(utf8.size()));
  return utf8.data();
}

// The entry name in the ANSI code page (the table form).
std::string AnsiName(const FileHeader& entry) {
  char ansi[kNameBufferSize * 4];
  // If the wide name cannot be converted to ANSI, the OEM name converted to ANSI is used instead.
  if ((entry.BlockFlags & kFileUnicodeName) != 0 && entry.WideName[0] != 0 &&
      WideToAnsi(entry.WideName, ansi, sizeof(ansi))) {
    return ansi;
  }
  OemToAnsi(entry.Name, ansi);
  return ansi;
}


std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof(escape), "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Gives "YYYY-MM-DDThh:mm:ss". When asked for and not zero, the fraction is added as seven digits
// and capped at 9999999, so a fraction of 5 gives ".0000005".
std::string TimeText(const BrokenDownTime& time, bool withFraction) {
  char text[64];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d", time.year, time.month, time.day,
                time.hour, time.minute, time.second);
  std::string out = text;
  if (withFraction && time.fraction != 0) {
    int fraction = time.fraction > 9999999 ? 9999999 : time.fraction;
    std::snprintf(text, sizeof(text), ".%07d", fraction);
    out += text;
  }
  return out;
}

std::string AttributeText(uint32_t attributes) {
  // Five fixed columns in the order D R H S A, each left as '.' when its bit is clear.
  std::string out = ".....";
  if (attributes & kAttrFolder) out[0] = 'D';
  if (attributes & kAttrReadOnly) out[1] = 'R';
  if (attributes & kAttrHidden) out[2] = 'H';
  if (attributes & kAttrSystem) out[3] = 'S';
  if (attributes & kAttrArchive) out[4] = 'A';
  return out;
}

// The packed size as a percentage of the unpacked size, and "--" for an empty file. Packing at ten
// times the size or more is capped at 999: packed 50 of 200 gives "25%", and packed 2000 of 100
// gives "999%".
std::string RatioText(uint64_t packed, uint64_t size) {
  if (size == 0) return "--";
  char text[16];
  uint64_t ratio = packed >= size * 10 ? 999 : packed * 100 / size;
  std::snprintf(text, sizeof(text), "%llu%%", static_cast<unsigned long long>(ratio));
  return text;
}

// Every object after the first is preceded by a comma, and each starts on its own indented line.
// ListArchive closes the array.
void PrintJsonEntry(const ArchiveReader& reader, bool first) {
  const FileHeader& f = reader.File;
  Print(ConsoleText::Utf8,
      "%s\n    {\"name\": %s, \"type\": \"%s\", \"size\": %llu, \"packed\": %llu, "
      "\"crc\": \"%08x\", \"method\": %u, \"version\": %u, \"host\": %u, \"attributes\": %u, "
      "\"flags\": %u, \"mtime\": \"%s\"}",
      first ? "" : ",", JsonString(Utf8Name(f)).c_str(),
      reader.IsDirectoryEntry() ? "dir" : "file", static_cast<unsigned long long>(f.UnpackedSize),
      static_cast<unsigned long long>(f.PackedSize), f.DataCrc, f.Method, f.UnpackVersion,
      f.HostSystem, f.Attributes, f.BlockFlags, TimeText(f.Times[kTimeModification], true).c_str());
}

void PrintTableRow(const ArchiveReader& reader) {
  const FileHeader& f = reader.File;
  bool folder = reader.IsDirectoryEntry();
  std::string date = TimeText(f.Times[kTimeModification], false);
  // "YYYY-MM-DDThh:mm:ss" becomes "YYYY-MM-DD hh:mm": the 'T' at index 10 becomes a space and the
  // seconds are cut at 16 characters.
  date[10] = ' ';
  date.resize(16);
  // A folder shows "--" as its ratio and always shows D, even when its header attributes lack the
  // folder bit.
  Print(ConsoleText::Ansi, "%12llu %12llu %5s  %s  %s  %08x  %s\n", static_cast<unsigned long long>(f.UnpackedSize),
              static_cast<unsigned long long>(f.PackedSize),
              folder ? "--" : RatioText(f.PackedSize, f.UnpackedSize).c_str(), date.c_str(),
              AttributeText(folder ? (f.Attributes | kAttrFolder) : f.Attributes).c_str(),
              f.DataCrc, WithSlashes(AnsiName(f)).c_str());
}

// The dash runs match the column widths of the header and of the row format.
const char kRule[] =
    "------------ ------------ -----  ----------------  -----  --------  ----\n";

}  // namespace

int ListArchive(const char* archiveName, bool json, char* password) {
  ArchiveReader reader(password);
  // The archive start is located after opening, and it may lie after a self-extractor stub. An
  // open failure returns kExitOpen, and a file with no archive reports an unknown format with a
  // warning code.
  if (!reader.OpenArchive(archiveName, nullptr)) {
    SetExitCode(kExitOpen);
    return CurrentExitCode();
  }
  if (!reader.LocateArchive(true)) {
    ReportText(kTextUnknownFormat);
    SetExitCode(kExitWarning);
    return CurrentExitCode();
  }

  DynArray<unsigned char> commentBytes;
  std::string comment;
  // Remembering the code from before lets a damaged comment be reported only when this lookup set
  // the CRC code, not when an earlier step already had.
  const int codeBefore = CurrentExitCode();
  if (FindArchiveComment(reader, commentBytes)) {
    comment.assign(reinterpret_cast<const char*>(commentBytes.Data()),
                   static_cast<size_t>(commentBytes.Size()));
  } else if (CurrentExitCode() == kExitCrc && codeBefore != kExitCrc) {
    // The reading itself is silent (the self-extractor shows nothing); a listing says it.
    LogError("The archive comment is damaged");
  }

  if (json) {
    Print(ConsoleText::Utf8, "{\"offset\": %u, \"flags\": %u, ", reader.ArchiveOffset,
          reader.Main.BlockFlags);
    if (!comment.empty()) Print(ConsoleText::Utf8, "\"comment\": %s, ", JsonString(Utf8Text(comment)).c_str());
    Print(ConsoleText::Utf8, "\"entries\": [");
  } else {
    Print(ConsoleText::Ansi, "Archive %s\n", archiveName);
    if (!comment.empty())
      // A blank line parts the comment from the table.
      Print(ConsoleText::Ansi, "Comment:\n%s%s\n", comment.c_str(),
            comment.back() == '\n' ? "" : "\n");
    Print(ConsoleText::Ansi, "        Size       Packed Ratio  Date              Attr   CRC       Name\n%s",
                kRule);
  }
  int count = 0;
  uint64_t totalSize = 0, totalPacked = 0;
  uint64_t earlierParts = 0;  // packed bytes of a split entry's parts already passed
  // Blocks are read until ReadBlockHeader returns zero or less.
  while (reader.ReadBlockHeader() > 0) {
    if (reader.CurrentBlockType == kBlockEnd) {
      // A set is listed from its first volume on: one row per entry, at its last part.
      if ((reader.End.BlockFlags & kEndNextVolume) == 0) break;
      if (!SwitchToNextVolume(reader, nullptr, RunCommand::List)) {
        SetExitCode(kExitWarning);
        break;
      }
      // continue skips the SkipBlock call below, and the next header is read from BlockOffset
      // instead of past the end block.
      reader.Seek(reader.BlockOffset, SeekOrigin::Begin);
      continue;
    }
    if (reader.CurrentBlockType == kBlockFile &&
        (reader.File.BlockFlags & kFileSplitAfter) != 0) {
      // A part that has more parts after it gives no row; only its packed size is added up.
      earlierParts += reader.File.PackedSize;
    } else if (reader.CurrentBlockType == kBlockFile) {
      // A row for the whole file when its first part was seen; a tail keeps its flag.
      if (earlierParts > 0) reader.File.BlockFlags &= ~kFileSplitBefore;
      // Parts of 100, 100 and 40 packed bytes give one row with a packed size of 240.
      reader.File.PackedSize += earlierParts;
      earlierParts = 0;
      if (json)
        PrintJsonEntry(reader, count == 0);
      else
        PrintTableRow(reader);
      ++count;
      totalSize += reader.File.UnpackedSize;
      totalPacked += reader.File.PackedSize;
    }
    // Blocks of other types are passed over without a row, and so is each file block once its row
    // is printed.
    reader.SkipBlock();
  }
  if (json) {
    // An empty list closes as "[]"; otherwise the bracket goes on its own indented line.
    Print(ConsoleText::Utf8, "%s]}\n", count > 0 ? "\n  " : "");
  } else {
    // The totals row uses the same ratio rule applied to the sums, and uses the singular "entry"
    // only for exactly one.
    Print(ConsoleText::Ansi, "%s%12llu %12llu %5s  %d %s\n", kRule, static_cast<unsigned long long>(totalSize),
                static_cast<unsigned long long>(totalPacked),
                RatioText(totalPacked, totalSize).c_str(), count, count == 1 ? "entry" : "entries");
  }
  // Warnings or CRC errors set during the walk are returned even when every row was printed.
  return CurrentExitCode();
}
