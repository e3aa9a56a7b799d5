// The volume switch: next name, the prompt for a missing volume, the checks of the new one.
#include "archive/volume_switch.h"

#include "archive/archive_reader.h"
#include "archive/volume_names.h"
#include "core/front_end.h"
#include "core/string_table.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "unpack/packed_stream.h"

namespace {

constexpr uint32_t kPartCrcUnchecked = 0xFFFFFFFF;
constexpr int kFirstVersionWithPartCrc = 20;

// Opens the next volume into reader; false when the user gave up.
bool OpenNextVolume(ArchiveReader& reader, const char* current, char* next) {
  // Without the new-naming flag the number lives in the extension.
  bool oldScheme = (reader.Main.BlockFlags & kMainNewNaming) == 0;
  CopyName(next, current);
  DeriveNextVolumeName(next, oldScheme);
  bool triedOldScheme = false;
  // After a failed open, the old extension series from the current name is tried once, then the
  // front end is asked and may edit next; the loop retries whatever name it leaves, and the silent
  // front end gives up at once.
  while (!reader.OpenExisting(next, nullptr, false, false)) {
    if (!triedOldScheme) {
      // Sets renamed by hand often keep the old extension series.
      triedOldScheme = true;
      char alternative[kNameBufferSize];
      CopyName(alternative, current);
      DeriveNextVolumeName(alternative, true);
      if (reader.OpenExisting(alternative, nullptr, false, false)) {
        CopyName(next, alternative);
        return true;
      }
    }
    if (!CurrentFrontEnd().AskNextVolume(next)) return false;
  }
  return true;
}

}  // namespace

bool SwitchToNextVolume(ArchiveReader& reader, PackedStream* stream, RunCommand command) {
  const uint8_t causeType = reader.CurrentBlockType;
  const bool isSub = causeType == kBlockSub;
  FileHeader& entry = isSub ? reader.Sub : reader.File;
  const bool split = (causeType == kBlockFile || isSub) && (entry.BlockFlags & kFileSplitAfter) != 0;

  // Only the part CRC of a split entry of unpack version 20 or later is checked, and 0xFFFFFFFF
  // marks it unchecked; a mismatch is reported but the switch goes on.
  if (stream != nullptr && split && entry.UnpackVersion >= kFirstVersionWithPartCrc &&
      entry.DataCrc != kPartCrcUnchecked && stream->PartCrc() != entry.DataCrc)
    ReportText(kTextPackedCrcFailed, entry.Name);

  // Name, wide name and position are copied before Close so the previous volume can be reopened
  // and repositioned on failure.
  char current[kNameBufferSize];
  WideChar currentWide[kNameBufferSize];
  CopyName(current, reader.Name());
  CopyName(currentWide, reader.WideName());
  const int64_t position = reader.Tell();
  reader.Close();

  char next[kNameBufferSize];
  if (!OpenNextVolume(reader, current, next)) {
    ReportText(kTextVolumeAbsent);
    reader.OpenExisting(current, currentWide[0] != 0 ? currentWide : nullptr, false, false);
    reader.Seek(position, SeekOrigin::Begin);
    return false;
  }
  reader.CheckOrExit(true);
  // A listing shows the set as one archive.
  if (command != RunCommand::List)
    LogLine(CurrentFrontEnd().LoadText(kTextExtractingFrom), FindNamePart(next));

  // A split entry continues in the first block of its own type in the new volume; otherwise the
  // reader takes the volume's first block.
  bool found = split ? reader.FindBlockOfType(isSub ? kBlockSub : kBlockFile) != 0
                     : reader.ReadBlockHeader() != 0;
  if (reader.CurrentBlockType == kBlockFile) {
    reader.ApplyHostAttributes();
    // Packed data ends where the next block starts: with NextBlockOffset 1000 and PackedSize 600
    // the reader goes to 400.
    reader.Seek(reader.NextBlockOffset - static_cast<int64_t>(reader.File.PackedSize),
                SeekOrigin::Begin);
  }

  if (stream != nullptr) {
    // After an end block the stream keeps its remaining packed bytes; when no continuation was
    // found it gets 0; either way no further part follows.
    if (causeType == kBlockEnd || !found) {
      // Nothing continues here: the data end, and the decoder sees that.
      stream->ContinuePart(causeType == kBlockEnd ? stream->PackedLeft() : 0, false);
    } else {
      const FileHeader& part = isSub ? reader.Sub : reader.File;
      stream->ContinuePart(static_cast<int64_t>(part.PackedSize),
                           (part.BlockFlags & kFileSplitAfter) != 0);
    }
    stream->SetArchiveSize(static_cast<uint64_t>(reader.Length()));
  }
  return true;
}
