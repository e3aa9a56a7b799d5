// The extraction driver: selection, names, folders, outputs, decoding, CRC check, times and
// attributes, block by block.
#include "extract/extract_session.h"

#include "archive/archive_reader.h"
#include "archive/volume_switch.h"
#include "crypt/password_key.h"
#include "core/error_state.h"
#include "platform/output_file.h"
#include "extract/file_extras.h"
#include "extract/replace_decision.h"
#include "core/string_table.h"
#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/memory.h"
#include "platform/strings.h"

namespace {

constexpr uint32_t kCopyBufferSize = 0x10000;
// Names whose last component starts with this are never extracted.
constexpr char kHiddenPrefix[] = "__kub_";
constexpr int kHiddenPrefixLength = 6;
// Pre-sizing: only when packed data is not absurdly small for the size (compression
// beyond 1:2048 means a broken or hostile header), and very large outputs only when the
// archive can hold that much data.
constexpr uint64_t kPreSizeRatio = 2048;
constexpr uint64_t kPreSizeLargeOutput = 100000000;

// Every name matches the run's mask "*" except the hidden ones.
bool IsSelectedName(const char* name) {
  return CompareNoCaseN(FindNamePart(name), kHiddenPrefix, kHiddenPrefixLength) != 0;
}

bool IsSupportedMethod(const FileHeader& entry) {
  return entry.UnpackVersion == 29 || entry.UnpackVersion == 36 ||
         entry.Method == kMethodStored;
}

// prefix followed by name, cut to a name buffer.
template <typename Char>
void JoinName(Char* out, const Char* prefix, const Char* name) {
  size_t used = CopyName(out, prefix);
  CopyName(out + used, name, kNameBufferSize - 1 - used);
}

}  // namespace

bool SessionArchiveLink::GoverningPartContinues(const PackedStream&) {
  return (reader_.File.BlockFlags & kFileSplitAfter) != 0;
}

int64_t SessionArchiveLink::CurrentBlockOffset() { return reader_.BlockOffset; }

bool SessionArchiveLink::SwitchVolume(PackedStream& stream, RunCommand command) {
  return SwitchToNextVolume(reader_, &stream, command);
}

ExtractOptions::~ExtractOptions() { WipeSecret(password, sizeof(password)); }

ExtractSession::ExtractSession() : decoder_(&stream_) {
  decoder_.SetContextModel(&contextModel_);
  copyBuffer_ = static_cast<uint8_t*>(MemAlloc(kCopyBufferSize));
  if (copyBuffer_ == nullptr) ReportOutOfMemory();
}

ExtractSession::~ExtractSession() {
  MemFree(copyBuffer_);
  WipeSecret(password_, sizeof(password_));
}

void ExtractSession::ExtractAll(ExtractOptions& options) {
  stream_.SetVolumeCommand(options.command);
  command_ = options.command;
  char savedPassword[kPasswordBufferSize];
  MemCopy(savedPassword, options.password, sizeof(savedPassword));
  ExtractFromArchive(options, options.archiveName, options.wideArchiveName);
  MemCopy(options.password, savedPassword, sizeof(savedPassword));
  WipeSecret(savedPassword, sizeof(savedPassword));
  if (extractedCount_ == 0) SetExitCode(kExitWarning);
}

void ExtractSession::ExtractFromArchive(ExtractOptions& options, const char* archiveName,
                                        const WideChar* wideArchiveName) {
  JoinName(archiveName_, "", archiveName);
  JoinName(wideArchiveName_, u"", wideArchiveName != nullptr ? wideArchiveName : u"");
  archiveOpened_ = archiveFound_ = false;
  ArchiveReader reader(options.password);
  if (!reader.OpenArchive(archiveName_, wideArchiveName_)) {
    SetExitCode(kExitOpen);
    return;
  }
  archiveOpened_ = true;
  if (!reader.LocateArchive(true)) {
    if (ExtensionEquals(archiveName_, "kub")) SetExitCode(kExitWarning);
    return;
  }
  archiveFound_ = true;
  if (!reader.IsOpen()) return;

  stream_.SetArchiveSize(static_cast<uint64_t>(reader.Length()));
  if (options.password[0] != 0) MemCopy(password_, options.password, sizeof(password_));
  stream_.ContinuePart(0, false);
  SessionArchiveLink link(reader);
  stream_.AttachArchiveLink(&link);
  previousExtracted_ = false;
  authenticitySeen_ = false;
  for (;;) {
    int size = reader.ReadBlockHeader();
    if (!HandleCurrentBlock(options, reader, size)) break;
  }
  stream_.AttachArchiveLink(nullptr);
  stream_.DetachArchive();
  // The run is over when every file is on disk; a failure there still counts.
  OutputFile::FinishWritingBehind();
}

bool ExtractSession::SwitchVolume(ArchiveReader& reader) {
  return SwitchToNextVolume(reader, nullptr, command_);
}

bool ExtractSession::HandleCurrentBlock(ExtractOptions& options, ArchiveReader& reader,
                                        int size) {
  if (size <= 0) {
    if (!stream_.ContinuesInNextVolume()) return false;  // the normal end of the archive
    if (!SwitchVolume(reader)) {
      SetExitCode(kExitWarning);
      return false;
    }
    authenticitySeen_ = false;
  }

  uint8_t type = reader.CurrentBlockType;
  if (type != kBlockFile) {
    if (type == kBlockAuthenticity || type == kBlockAuthenticity2 ||
        (type == kBlockSub && StrCompare(reader.Sub.Name, kSubAuthenticity) == 0))
      authenticitySeen_ = true;
    // Security data and streams belong to the file written just before them.
    if (type == kBlockSub && previousExtracted_) {
      OutputFile::FinishWritingBehind();
      ApplyFileExtra(options.processSecurityData, reader, destName_,
                     destWideName_[0] != 0 ? destWideName_ : nullptr);
    }
    if (type == kBlockEnd) {
      if ((reader.End.BlockFlags & kEndNextVolume) == 0) return false;
      if (!SwitchVolume(reader)) {
        SetExitCode(kExitWarning);
        return false;
      }
      authenticitySeen_ = false;
      reader.Seek(reader.BlockOffset, SeekOrigin::Begin);  // read the new block again
      return true;
    }
    reader.SkipBlock();
    return true;
  }
  return HandleFileBlock(options, reader);
}

bool ExtractSession::HandleFileBlock(ExtractOptions& options, ArchiveReader& reader) {
  FileHeader& entry = reader.File;
  previousExtracted_ = false;
  if (authenticitySeen_) return false;

  EntryNames names;
  bool selected = PrepareEntryNames(entry, names);
  if (reader.IsVolumeLabelEntry()) return true;
  if ((entry.BlockFlags & kFileVersioned) != 0) selected = false;

  KeepUnixMode(reader);
  reader.ApplyHostAttributes();
  // The archive's end decides from this whether the data go on in the next volume.
  stream_.ContinuePart(static_cast<int64_t>(entry.PackedSize),
                       (entry.BlockFlags & kFileSplitAfter) != 0);
  reader.Seek(reader.NextBlockOffset - static_cast<int64_t>(entry.PackedSize), SeekOrigin::Begin);
  // Not shown, not decoded: step over its data.
  if (!selected && !reader.IsSolid) return FinishFileBlock(reader, false);

  bool skipSolid = !selected;
  if (!CurrentFrontEnd().FileStartNotice(names.entry, skipSolid)) return false;

  bool encrypted = (entry.BlockFlags & kFileEncrypted) != 0;
  if (encrypted && password_[0] == 0 &&
      !CurrentFrontEnd().AskPassword(PasswordKind::File, names.entry, password_)) {
    LogError(CurrentFrontEnd().LoadText(kTextWrongPassword), names.entry);
    // An empty password does not cancel the run, yet the rest of the archive is left out:
    // that must not end as a success.
    if (CurrentFrontEnd().cancelState == Running) SetExitCode(kExitWarning);
    return false;
  }
  SetDestinationNames(options, names);

  bool extract = selected && (entry.BlockFlags & kFileSplitBefore) == 0;
  if (!IsSupportedMethod(entry)) {
    ReportText(kTextUnknownMethod, names.entry);
    SetExitCode(kExitWarning);
    extract = false;
  }

  if (extract && options.command != RunCommand::Test)
    ReplaceLinksOnTheWay(options, reader.IsDirectoryEntry());
  if (reader.IsDirectoryEntry()) {
    if (extract) ExtractFolder(options, entry);
    return true;
  }

  bool testOnly = options.command == RunCommand::Test;
  OutputFile output;
  if (extract && !testOnly) extract = CreateOutput(output, entry);
  // A solid archive's file that is not written is still decoded, to carry the state on.
  if (!extract && reader.IsSolid) {
    skipSolid = true;
    extract = true;
  }
  if (extract) {
    UnpackedUse use = skipSolid ? UnpackedUse::SkipUnchecked
                      : testOnly ? UnpackedUse::CheckOnly
                                 : UnpackedUse::Write;
    if (use != UnpackedUse::SkipUnchecked) {
      if (use == UnpackedUse::Write && output.IsDevice()) ReportWriteError(destName_);
      ++extractedCount_;
    }
    DecodeEntry(options, reader, output, use, names.entry);
  }
  stream_.DetachOutput();  // the output object ends here
  output.Discard();
  return FinishFileBlock(reader, extract);
}

void ExtractSession::KeepUnixMode(const ArchiveReader& reader) {
  // Only the permission bits: set-user-id, set-group-id and sticky never come from an archive.
  hasUnixMode_ = reader.File.HostSystem == kHostUnix;
  unixMode_ = hasUnixMode_ ? reader.File.Attributes & 0777 : 0;
}

void ExtractSession::ReplaceLinksOnTheWay(const ExtractOptions& options, bool folderEntry) {
  // A link planted below the destination could lead the entry anywhere: every folder on its
  // way (and a folder entry itself) is to be a real folder, made anew where a link stood.
  size_t start = StrLength(options.extractionPath);
  // The steps the entry shares with the folder checked last are real folders already (an
  // archive makes no links).
  size_t common = 0;
  for (size_t i = 0;; ++i) {
    const char step = checkedFolder_[i];
    if ((step == '\\' || step == 0) && destName_[i] == '\\') common = i;
    if (step == 0 || destName_[i] != step) break;
  }
  if (common > start) start = common;
  char prefix[kNameBufferSize];
  size_t parentEnd = 0;
  for (size_t i = start + 1; destName_[i] != 0; ++i) {
    if (destName_[i] != '\\') continue;
    parentEnd = i;
    StrCopyN(prefix, destName_, i);
    prefix[i] = 0;
    if (SysIsSymbolicLink(prefix, nullptr)) SysDeleteFile(prefix, nullptr);
  }
  if (parentEnd > 0) {
    StrCopyN(checkedFolder_, destName_, parentEnd);
    checkedFolder_[parentEnd] = 0;
  }
  if (folderEntry && SysIsSymbolicLink(destName_, nullptr)) SysDeleteFile(destName_, nullptr);
}

bool ExtractSession::FinishFileBlock(ArchiveReader& reader, bool dataConsumed) {
  if (stream_.VolumeSwitchFailed() || !reader.IsOpen()) return false;
  if (!dataConsumed) reader.SkipBlock();
  return true;
}

bool ExtractSession::PrepareEntryNames(FileHeader& entry, EntryNames& names) {
  OemToAnsi(entry.Name, entry.Name);
  JoinName(names.entry, "", entry.Name);
  names.wide[0] = 0;
  bool selected = StrLength(entry.Name) < kNameBufferSize &&
                  WideLength(entry.WideName) < kNameBufferSize && IsSelectedName(names.entry);
  names.hasWide = (entry.BlockFlags & kFileUnicodeName) != 0;
  if (names.hasWide) {
    StripUnsafePrefix(entry.WideName, names.wide);
    char converted[kNameBufferSize];
    if (WideToAnsi(names.wide, converted, kNameBufferSize) && IsSafeFileName(converted))
      JoinName(names.entry, "", converted);
  }
  // Nothing may land outside the destination.
  StripUnsafePrefix(names.entry, names.entry);
  return selected;
}

void ExtractSession::SetDestinationNames(const ExtractOptions& options, const EntryNames& names) {
  JoinName(destName_, options.extractionPath, names.entry);
  destWideName_[0] = 0;
  if (!names.hasWide) return;
  WideChar widePath[kNameBufferSize];
  if (options.wideExtractionPath[0] != 0 ||
      !AnsiToWide(options.extractionPath, widePath, kNameBufferSize))
    JoinName(widePath, options.wideExtractionPath, u"");
  JoinName(destWideName_, widePath, names.wide);
}

void ExtractSession::ExtractFolder(const ExtractOptions& options, const FileHeader& entry) {
  ++extractedCount_;
  if (options.command == RunCommand::Test) return;
  const WideChar* wide = destWideName_[0] != 0 ? destWideName_ : nullptr;
  int made = MakeFolder(destName_, wide, entry.Attributes);
  if (made != 0) {
    // A file of the folder's name: the replace question decides.
    if (PathExists(destName_, wide) && !IsFolderAttribute(ReadAttributes(destName_, wide))) {
      bool declined = false;
      CreateWithReplaceDecision(nullptr, destName_, destWideName_, declined,
                                static_cast<int64_t>(entry.UnpackedSize), entry.DosTime);
      wide = destWideName_[0] != 0 ? destWideName_ : nullptr;
    }
    CreateFolderChain(destName_, wide, true);
    made = MakeFolder(destName_, wide, entry.Attributes);
  }
  if (made == 0) {
    previousExtracted_ = true;
    // Made just now, it is a real folder: the entries below it need not check it again.
    if (StrLength(destName_) < sizeof(checkedFolder_)) StrCopy(checkedFolder_, destName_);
  } else if (IsFolderAttribute(ReadAttributes(destName_, wide))) {
    WriteAttributes(destName_, wide, entry.Attributes);
    previousExtracted_ = true;
  } else {
    ReportText(kTextCannotCreateFolder, destName_);
    SetExitCode(kExitCreate);
  }
  // The owner keeps full access: the folder's files are still to be written into it.
  if (previousExtracted_ && hasUnixMode_) SysSetUnixMode(destName_, wide, unixMode_ | 0700);
  if (previousExtracted_ && options.setModificationTime)
    ApplyFileTimes(destName_, &entry.Times[kTimeModification], nullptr, nullptr);
}

bool ExtractSession::CreateOutput(OutputFile& output, const FileHeader& entry) {
  int64_t size = static_cast<int64_t>(entry.UnpackedSize);
  bool declined = false;
  // Creating the file is the writer's where it can be: a name that fails there needs no
  // second try under a sanitised name.
  if (IsSafeFileName(destName_)) output.AllowCreatingBehind();
  if (CreateWithReplaceDecision(&output, destName_, destWideName_, declined, size, entry.DosTime))
    return true;
  if (declined) return false;
  ReportText(kTextCannotCreate, destName_);
  SetExitCode(kExitCreate);
  if (IsSafeFileName(destName_)) return false;
  // A name the file system refuses: try once more with its unusable characters replaced.
  SanitizeFileName(destName_, true);
  CreateFolderChain(destName_, nullptr, true);
  destWideName_[0] = 0;
  if (CreateWithReplaceDecision(&output, destName_, destWideName_, declined, size, entry.DosTime))
    return true;
  if (!declined) ReportText(kTextCannotCreate, destName_);
  return false;
}

void ExtractSession::DecodeEntry(const ExtractOptions& options, ArchiveReader& reader,
                                 OutputFile& output, UnpackedUse use, const char* entryName) {
  const FileHeader& entry = reader.File;
  StreamFile file;
  file.packedSize = static_cast<int64_t>(entry.PackedSize);
  file.continuesInNextVolume = (entry.BlockFlags & kFileSplitAfter) != 0;
  file.archive = &reader;
  file.output = &output;
  file.use = use;
  stream_.StartFile(file);
  bool encrypted = (entry.BlockFlags & kFileEncrypted) != 0;
  stream_.SetDecryption(encrypted ? entry.UnpackVersion : 0, password_,
                        (entry.BlockFlags & kFileSalt) != 0 ? entry.Salt : nullptr,
                        KeyPreservesInput(entry.UnpackVersion));

  bool preSized = use == UnpackedUse::Write && !reader.HeaderDamaged &&
                  entry.PackedSize > entry.UnpackedSize / kPreSizeRatio &&
                  (entry.UnpackedSize < kPreSizeLargeOutput ||
                   stream_.ArchiveSize() > entry.PackedSize);
  if (preSized) preSized = output.PreSize(static_cast<int64_t>(entry.UnpackedSize));
  // Decoding goes on while a second thread writes, where the system offers one.
  if (use == UnpackedUse::Write && !output.IsDevice()) output.WriteBehind();

  if ((entry.BlockFlags & kFileSplitBefore) == 0) {
    if (entry.Method == kMethodStored)
      CopyStoredData(static_cast<int64_t>(entry.UnpackedSize));
    else
      decoder_.DecodeFile(entry.UnpackVersion, (entry.BlockFlags & kFileSolid) != 0,
                          static_cast<int64_t>(entry.UnpackedSize));
  }
  // A header claiming more than the data gave must not leave the pre-sized tail behind: the
  // file holds what was written, as it does without pre-sizing.
  if (preSized && stream_.UnpackedWritten() < entry.UnpackedSize) output.Truncate();
  if (reader.IsOpen()) reader.SkipBlock();

  if (use == UnpackedUse::SkipUnchecked) return;
  // The data broke off at a missing volume: the file is incomplete, not damaged, and goes.
  if (stream_.VolumeSwitchFailed()) {
    SetExitCode(kExitWarning);
    return;
  }
  if (stream_.UnpackedCrc() != entry.DataCrc) {
    ReportText(encrypted ? kTextEncryptedCrcFailed : kTextCrcFailed, entryName);
    SetExitCode(kExitCrc);
    return;  // the broken output stays open: discarding it deletes it
  }
  if (use != UnpackedUse::Write) return;
  output.SetOpenTimes(options.setModificationTime ? &entry.Times[kTimeModification] : nullptr,
                      options.setCreationTime ? &entry.Times[kTimeCreation] : nullptr,
                      options.setAccessTime ? &entry.Times[kTimeAccess] : nullptr);
  // Where the system keeps Unix modes, a Unix entry's mode is all its attributes come to; the
  // open file takes it without looking the name up again.
  if (hasUnixMode_ && output.SetUnixMode(unixMode_)) {
    output.Close();
  } else {
    output.Close();
    output.SetAttributesByName(entry.Attributes);
    if (hasUnixMode_) SysSetUnixMode(output.Name(), output.WideName(), unixMode_);
  }
  previousExtracted_ = true;
}

void ExtractSession::CopyStoredData(int64_t unpackedSize) {
  for (;;) {
    int32_t got = stream_.ReadPacked(copyBuffer_, kCopyBufferSize);
    if (got <= 0) break;
    int64_t write = got;
    if (unpackedSize >= 0 && unpackedSize < write) write = unpackedSize;
    stream_.WriteUnpacked(copyBuffer_, static_cast<uint32_t>(write));
    if (unpackedSize >= 0) unpackedSize -= write;
  }
}
