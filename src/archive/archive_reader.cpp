// Locating the archive and reading, checking and chaining its block headers.
#include "archive/archive_reader.h"

#include "archive/name_forms.h"
#include "crypt/password_key.h"
#include "core/error_state.h"
#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "platform/responsiveness.h"

namespace {
// Ceiling for next-block offsets. addToNext refuses any addition that would pass it.
constexpr int64_t kMaxOffset = INT64_MAX;
// A long header search lets the window process its messages once per this many headers.
constexpr int kResponsiveInterval = 128;
}  // namespace

// password_ points at the caller's buffer when one is given and at ownPassword_ otherwise. Every
// password read and write goes through it.
ArchiveReader::ArchiveReader(char* password, ArchiveReaderEvents* events)
    : password_(password != nullptr ? password : ownPassword_),
      events_(events != nullptr ? events : &StandardReaderEvents()) {
  // Main starts as a main block of default size, so Main.HeaderSize is usable before any header
  // has been read.
  Main.BlockType = kBlockMain;
  Main.HeaderSize = kMainHeaderSize;
}

// Only the reader's own password buffer is wiped. A caller's buffer is left to the caller.
ArchiveReader::~ArchiveReader() { WipeSecret(ownPassword_, sizeof(ownPassword_)); }

bool ArchiveReader::OpenArchive(const char* name, const WideChar* wideName) {
  if (OpenExisting(name, wideName, false, false)) return true;
  events_->Problem(ArchiveProblem::CannotOpen, name);
  return false;
}

bool ArchiveReader::OpenAndLocate(const char* name, const WideChar* wideName) {
  if (!OpenArchive(name, wideName)) return false;
  if (LocateArchive(false)) return true;
  events_->Problem(ArchiveProblem::UnknownFormat, nullptr);
  Close();
  return false;
}

// On failure this never returns, since EndProgram ends the run with the fatal exit code.
void ArchiveReader::CheckOrExit(bool acceptDamagedMainHeader) {
  if (LocateArchive(acceptDamagedMainHeader)) return;
  events_->Problem(ArchiveProblem::FatalUnknownFormat, nullptr);
  EndProgram(kExitFatal);  // whatever the caller did, the run cannot go on
}

bool ArchiveReader::FindMarker() {
  unsigned char* window = static_cast<unsigned char*>(MemAlloc(kMarkerSearchWindow));
  if (window == nullptr) ReportOutOfMemory();
  uint32_t filled = 0;
  // Read may return fewer bytes than asked, so it is repeated until the window is full or a read
  // returns nothing.
  while (filled < kMarkerSearchWindow) {
    int64_t read = Read(window + filled, kMarkerSearchWindow - filled);
    if (read <= 0) break;
    filled += static_cast<uint32_t>(read);
  }
  bool found = false;
  // The bound keeps IsMarker within the filled bytes. The cheap test on 'K' skips most positions
  // before the full comparison.
  for (uint32_t position = 0; position + kMarkerSize <= filled; ++position) {
    if (window[position] == 'K' && IsMarker(window + position)) {
      // The window starts at file offset kMarkerSize, because LocateArchive already read that many
      // bytes. A marker at window position 100 therefore lies at file offset 100 + kMarkerSize.
      ArchiveOffset = kMarkerSize + position;
      found = true;
      break;
    }
  }
  MemFree(window);
  if (!found) return false;
  unsigned char marker[kMarkerSize];
  Seek(ArchiveOffset, SeekOrigin::Begin);
  // Re-reading the marker leaves the file position just past it, where LocateArchive reads the
  // main header.
  return Read(marker, kMarkerSize) == kMarkerSize;
}

bool ArchiveReader::LocateArchive(bool acceptDamagedMainHeader) {
  // The flag is cleared before any header is read, so one left from an earlier opening cannot make
  // ReadBlockHeader decrypt.
  HasEncryptedHeaders = false;
  if (!IsOpen()) return false;
  unsigned char marker[kMarkerSize];
  if (Read(marker, kMarkerSize) != kMarkerSize) return false;
  if (IsMarker(marker)) {
    ArchiveOffset = 0;
  } else if (!FindMarker()) {
    return false;
  }

  // Without any main header there is nothing to go on, damaged or not.
  if (ReadBlockHeader() == 0) return false;
  bool isMain = CurrentBlockType == kBlockMain;
  SkipBlock();
  // A damaged or missing main header is reported either way, and reading continues only when the
  // caller accepts it.
  if (!isMain || HeaderCrc16 != Main.BlockCrc) {
    events_->Problem(ArchiveProblem::MainHeaderCorrupt, nullptr);
    if (!acceptDamagedMainHeader) return false;
  }

  IsVolume = (Main.BlockFlags & kMainVolume) != 0;
  IsSolid = (Main.BlockFlags & kMainSolid) != 0;
  HasComment = (Main.BlockFlags & kMainComment) != 0;
  HasEncryptedHeaders = (Main.BlockFlags & kMainEncryptedHeaders) != 0;
  // A newer encryption version is refused even when a damaged main header was accepted.
  if (Main.EncryptVersion > kNewestEncryptVersion) {
    events_->Problem(ArchiveProblem::NewerEncryption, nullptr);
    return false;
  }

  // Sub-blocks right after the main header may hold the comment.
  {
    // The keeper returns the file position after the scan. The block offsets are put back by hand,
    // so the next read starts after the main header. The scan ends at the first block that is not
    // a sub-block.
    FilePositionKeeper keeper(*this);
    int64_t savedBlockOffset = BlockOffset;
    int64_t savedNextBlockOffset = NextBlockOffset;
    while (ReadBlockHeader() > 0 && CurrentBlockType == kBlockSub) {
      if (StrCompare(Sub.Name, kSubComment) == 0) HasComment = true;
      SkipBlock();
    }
    BlockOffset = savedBlockOffset;
    NextBlockOffset = savedNextBlockOffset;
  }
  return true;
}

bool ArchiveReader::PrepareHeaderDecryption() {
  // Each encrypted header is preceded by its own salt, and the key is derived again from it for
  // every header.
  if (Read(HeaderSalt, kSaltSize) != kSaltSize) return false;
  // The password is asked for only when the buffer is empty. A refusal closes the archive and ends
  // the program, so this never returns false after asking.
  if (password_[0] == 0 && !events_->AskHeaderPassword(Name(), password_)) {
    Close();
    events_->Problem(ArchiveProblem::HeaderPasswordDeclined, Name());
    EndProgram(kExitUserBreak);  // whatever the caller did, nothing can be read
  }
  headerCipher_->SetKey(password_, HeaderSalt, KeyPreservesInput(Main.EncryptVersion));
  return true;
}

// Both failure helpers return 0, which callers of ReadBlockHeader treat as the end of the archive.
int ArchiveReader::FailCorrupt() {
  HeaderDamaged = true;
  events_->Problem(ArchiveProblem::DamagedHeaderChain, nullptr);
  return 0;
}

int ArchiveReader::FailWrongPassword() {
  Close();
  HeaderDamaged = true;
  events_->Problem(ArchiveProblem::WrongHeaderPassword, Name());
  return 0;
}

int ArchiveReader::ReadBlockHeader() {
  if (!IsOpen()) return 0;
  BlockOffset = Tell();
  // Only blocks at or past the encrypted-header distance from the archive offset are decrypted, so
  // the main header is always read plainly.
  bool decrypt = HasEncryptedHeaders &&
                 BlockOffset >= static_cast<int64_t>(ArchiveOffset) + kFirstEncryptedHeaderDistance;
  buffer_.Reset(nullptr);
  if (decrypt) {
    if (!PrepareHeaderDecryption()) return 0;
    buffer_.Reset(headerCipher_);
  }

  buffer_.Fill(*this, kBlockHeadSize);
  // Nothing left to read means the end of the archive. It is reported as unexpected only when a
  // recorded offset lies past the file's length.
  if (buffer_.DataSize() == 0) {
    int64_t length = Length();
    if (BlockOffset > length || NextBlockOffset > length) {
      events_->Problem(ArchiveProblem::UnexpectedEnd, nullptr);
    }
    return 0;
  }

  Head.BlockCrc = buffer_.Get16();
  Head.BlockType = buffer_.Get8();
  Head.BlockFlags = buffer_.Get16();
  Head.HeaderSize = buffer_.Get16();
  // Under encrypted headers, a header that cannot be sound was decrypted with a wrong key.
  if (Head.HeaderSize < kBlockHeadSize) return decrypt ? FailWrongPassword() : FailCorrupt();

  const uint8_t type = Head.BlockType;
  // Old comment blocks, and main headers that carry the comment flag, are read to a fixed total of
  // kOldCommentReadSize bytes instead of their stated header size.
  if (type == kBlockOldComment || (type == kBlockMain && (Head.BlockFlags & kMainComment) != 0))
    buffer_.Fill(*this, kOldCommentReadSize - kBlockHeadSize);
  else
    buffer_.Fill(*this, Head.HeaderSize - kBlockHeadSize);

  // Offsets are kept in unsigned arithmetic until checked, so huge sizes cannot overflow.
  uint64_t next = static_cast<uint64_t>(BlockOffset) + Head.HeaderSize;
  bool overflow = false;
  // Once set, overflow stays set and later amounts are ignored. With next at kMaxOffset - 10,
  // adding 20 sets the flag.
  auto addToNext = [&next, &overflow](uint64_t amount) {
    if (overflow || amount > static_cast<uint64_t>(kMaxOffset) - next)
      overflow = true;
    else
      next += amount;
  };

  // What the block's own check covers; for entries an embedded file comment stays outside it.
  uint16_t check = 0;
  bool entryChecked = false;
  switch (type) {
    case kBlockMain:
      // Only the common block fields are copied into Main. The main-specific fields follow from
      // the buffer.
      static_cast<BlockHeader&>(Main) = Head;
      Main.AvPositionHigh = buffer_.Get16();
      Main.AvPosition = buffer_.Get32();
      Main.EncryptVersion = (Head.BlockFlags & kMainEncryptVersion) != 0 ? buffer_.Get8() : 0;
      break;
    case kBlockEnd:
      static_cast<BlockHeader&>(End) = Head;
      End.ArchiveDataCrc = (Head.BlockFlags & kEndDataCrc) != 0 ? buffer_.Get32() : 0;
      End.VolumeNumber = (Head.BlockFlags & kEndVolumeNumber) != 0 ? buffer_.Get16() : 0;
      break;
    case kBlockFile:
    case kBlockSub: {
      FileHeader& entry = type == kBlockFile ? File : Sub;
      ParseEntry(entry, type == kBlockSub);
      addToNext(entry.PackedSize);
      check = static_cast<uint16_t>(~buffer_.Crc((Head.BlockFlags & kFileComment) != 0));
      entryChecked = true;
      // A decrypted entry that fails its check is judged below as a wrong password: decrypted
      // with the wrong key it is noise, and its "name" no entry's.
      if (check != entry.BlockCrc && !decrypt) {
        if (type == kBlockSub) {
          // The mark is appended only when it fits the name buffer with its terminator, so the
          // damage report can show the marked name.
          const char* mark = "- ???";
          size_t length = StrLength(entry.Name);
          if (length + StrLength(mark) < sizeof(entry.Name)) StrAppend(entry.Name, mark);
        }
        HeaderDamaged = true;
        events_->Problem(ArchiveProblem::FileHeaderCorrupt, OemToAnsiStatic(entry.Name));
      }
      break;
    }
    default:
      // Other blocks with the data flag carry a 32-bit data size, which is skipped with them.
      if ((Head.BlockFlags & kBlockHasData) != 0) addToNext(buffer_.Get32());
      break;
  }

  HeaderCrc16 = static_cast<uint16_t>(~buffer_.Crc(false));
  CurrentBlockType = type;

  if (decrypt) {
    // The next block begins after the header's padding and the next header's salt as well.
    addToNext(static_cast<uint64_t>(buffer_.Padding()) + kSaltSize);
    // An entry is judged by the same range as its own check above, or a sound header with an
    // embedded file comment would be taken for a wrong password.
    if ((entryChecked ? check : HeaderCrc16) != Head.BlockCrc) {
      // A rebuilt end block that fails its check is still accepted when the kMarkerSize bytes
      // before the current position are all zero.
      bool rebuiltEnd = type == kBlockEnd && (Head.BlockFlags & kEndRebuilt) != 0;
      if (!rebuiltEnd || !RebuiltEndIsZero()) return FailWrongPassword();
    }
  }

  // An offset that does not advance is caught below.
  NextBlockOffset = overflow ? BlockOffset : static_cast<int64_t>(next);
  // An offset that does not advance would repeat the same header forever. An overflow lands here
  // too, because NextBlockOffset is then set equal to BlockOffset.
  if (NextBlockOffset <= BlockOffset) return FailCorrupt();
  return buffer_.DataSize();
}

bool ArchiveReader::RebuiltEndIsZero() {
  FilePositionKeeper keeper(*this);
  int64_t position = Tell();
  // The bytes checked are the kMarkerSize bytes ending at the current position. A position too
  // close to the start counts as not zero.
  if (position < kMarkerSize || !Seek(position - kMarkerSize, SeekOrigin::Begin)) return false;
  unsigned char tail[kMarkerSize];
  if (Read(tail, kMarkerSize) != kMarkerSize) return false;
  for (unsigned char byte : tail)
    if (byte != 0) return false;
  return true;
}

void ArchiveReader::ParseEntry(FileHeader& entry, bool isSubBlock) {
  static_cast<BlockHeader&>(entry) = Head;
  entry.PackedSizeLow = buffer_.Get32();
  entry.UnpackedSizeLow = buffer_.Get32();
  entry.HostSystem = buffer_.Get8();
  entry.DataCrc = buffer_.Get32();
  entry.DosTime = buffer_.Get32();
  entry.UnpackVersion = buffer_.Get8();
  entry.Method = buffer_.Get8();
  entry.NameSize = buffer_.Get16();
  entry.Attributes = buffer_.Get32();
  if ((entry.BlockFlags & kFileLargeSizes) != 0) {
    entry.PackedSizeHigh = buffer_.Get32();
    entry.UnpackedSizeHigh = buffer_.Get32();
  } else {
    entry.PackedSizeHigh = 0;
    entry.UnpackedSizeHigh = 0;
    // Without large sizes, this low value stands for an unknown size. It is stored as a low part
    // of 0 with kUnknownSizeHigh as the high part.
    if (entry.UnpackedSizeLow == kUnknownSizeLow) {
      entry.UnpackedSizeLow = 0;
      entry.UnpackedSizeHigh = kUnknownSizeHigh;
    }
  }
  entry.PackedSize = (static_cast<uint64_t>(entry.PackedSizeHigh) << 32) | entry.PackedSizeLow;
  entry.UnpackedSize =
      (static_cast<uint64_t>(entry.UnpackedSizeHigh) << 32) | entry.UnpackedSizeLow;

  // Names longer than the read limit are clamped before reading, and only kNameKeep characters are
  // kept.
  if (entry.NameSize > kNameFieldReadLimit) entry.NameSize = kNameFieldReadLimit;
  char field[kNameFieldReadLimit + 1];
  buffer_.GetBytes(field, entry.NameSize);
  field[entry.NameSize] = 0;
  StrCopyN(entry.Name, field, kNameKeep);
  entry.Name[kNameKeep] = 0;
  entry.WideName[0] = 0;

  if (isSubBlock) {
    // The data area runs from the name to the end of the header, less the salt.
    int area = entry.HeaderSize - buffer_.ReadPosition();
    if ((entry.BlockFlags & kFileSalt) != 0) area -= kSaltSize;
    entry.SubData.Resize(area > 0 ? area : 0);
    if (area > 0) buffer_.GetBytes(entry.SubData.Data(), area);
    entry.RecoverySectors = 0;
    if (StrCompare(entry.Name, kSubRecovery) == 0 && area >= 12) {
      const unsigned char* d = entry.SubData.Data() + 8;
      // The recovery sector count is the little-endian 32-bit value at bytes 8 to 11 of the data
      // area.
      entry.RecoverySectors = d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<uint32_t>(d[3]) << 24);
    }
  } else {
    entry.SubData.Resize(0);
    if ((entry.BlockFlags & kFileUnicodeName) != 0) {
      int narrowLength = static_cast<int>(StrLength(field));
      // A field with no zero inside is read as UTF-8. Otherwise the bytes after the first zero
      // hold the packed wide form of the name.
      if (narrowLength == entry.NameSize) {
        DecodeUtf8(field, entry.WideName, kNameKeep + 1);
        // The narrow twin is brought to the form the archive stores narrow names in.
        if (WideToAnsi(entry.WideName, entry.Name, kNameBufferSize)) {
          entry.Name[kNameKeep] = 0;
          AnsiToOem(entry.Name, entry.Name);
        } else {
          // A failed conversion leaves the buffer undefined.
          StrCopyN(entry.Name, field, kNameKeep);
          entry.Name[kNameKeep] = 0;
        }
      } else {
        DecodePackedWideName(field,
                             reinterpret_cast<const unsigned char*>(field) + narrowLength + 1,
                             entry.NameSize - narrowLength - 1, entry.WideName, kNameBufferSize);
      }
      // When no wide name results, the Unicode flag is dropped so later code uses the narrow name.
      if (entry.WideName[0] == 0) entry.BlockFlags &= ~kFileUnicodeName;
    }
    // Entries below version 20 are marked as directories through the folder attribute.
    if (entry.UnpackVersion < 20 && (entry.Attributes & kAttrFolder) != 0)
      entry.BlockFlags |= kFileDirectory;
    // For unknown hosts, the stored attributes are replaced by folder or archive, chosen by the
    // directory flag.
    if (entry.HostSystem > kLastKnownHost)
      entry.Attributes =
          (entry.BlockFlags & kFileDictionaryMask) == kFileDirectory ? kAttrFolder : kAttrArchive;
    BackslashSeparators(entry.Name);
    for (WideChar* p = entry.WideName; *p != 0; ++p)
      if (*p == '/') *p = '\\';
  }

  if ((entry.BlockFlags & kFileSalt) != 0) buffer_.GetBytes(entry.Salt, kSaltSize);
  entry.Times[kTimeModification] = DecodeDosTime(entry.DosTime);
  // Only the modification time comes from the DOS field. The others are reset and may be filled by
  // the extended times.
  for (int i = kTimeCreation; i < kTimeCount; ++i) entry.Times[i] = BrokenDownTime();
  if ((entry.BlockFlags & kFileExtendedTimes) != 0) ParseExtendedTimes(entry);
}

void ArchiveReader::ParseExtendedTimes(FileHeader& entry) {
  const uint16_t flags = buffer_.Get16();
  for (int i = 0; i < kTimeCount; ++i) {
    // Each time has four bits of flags, the first in the top nibble. Index 0 shifts by 12, and
    // index 3 shifts by 0.
    const unsigned mode = (flags >> (4 * (3 - i))) & 0xF;
    if ((mode & kExtTimePresent) == 0) continue;
    BrokenDownTime time = i == kTimeModification ? entry.Times[kTimeModification]
                                                 : DecodeDosTime(buffer_.Get32());
    if ((mode & kExtTimeOddSecond) != 0) ++time.second;
    const int count = static_cast<int>(mode & kExtTimeFractionBytes);
    int32_t fraction = 0;
    // Fraction bytes are placed at the high end of three bytes. With one byte the shift is 16, and
    // with three bytes the shifts are 0, 8 and 16.
    for (int j = 0; j < count; ++j) fraction |= static_cast<int32_t>(buffer_.Get8()) << (8 * (j + 3 - count));
    time.fraction = fraction;
    entry.Times[i] = time;
  }
}

// A damaged size may point far beyond the file, further than the system can seek; the end of
// the file serves as well, since the next read then reports the unexpected end.
void ArchiveReader::SkipBlock() {
  if (!IsOpen()) return;
  // The archive does not change while it is read: measured once per opening, not per block.
  if (knownLength_ < 0 || knownLengthCloses_ != CloseCounter()) {
    knownLength_ = Length();
    knownLengthCloses_ = CloseCounter();
  }
  // The seek goes no further than the file's end, so the next header read reports the end.
  Seek(NextBlockOffset > knownLength_ ? knownLength_ : NextBlockOffset, SeekOrigin::Begin);
}

int ArchiveReader::FindBlockOfType(uint8_t type) {
  int count = 0;
  int size;
  // The search stops at the end block, unless the end block itself is sought. It returns the found
  // header's size, or 0 when it finds nothing.
  while ((size = ReadBlockHeader()) != 0 && (type == kBlockEnd || CurrentBlockType != kBlockEnd)) {
    // Every 128 headers, the window gets to process its messages during a long search.
    if (++count % kResponsiveInterval == 0) KeepResponsive();
    if (CurrentBlockType == type) return size;
    SkipBlock();
  }
  return 0;
}

int ArchiveReader::FindSubBlockOfKind(const char* kind) {
  int size;
  // Only sub-blocks before the end block are searched, matched by exact name.
  while ((size = ReadBlockHeader()) != 0 && CurrentBlockType != kBlockEnd) {
    if (CurrentBlockType == kBlockSub && StrCompare(Sub.Name, kind) == 0) return size;
    SkipBlock();
  }
  return 0;
}

void ArchiveReader::ApplyHostAttributes() {
  // Hosts beyond the last one with DOS attributes get the folder or archive attribute instead of
  // their stored attributes.
  if (File.HostSystem > kLastDosAttributeHost)
    File.Attributes = IsDirectoryEntry() ? kAttrFolder : kAttrArchive;
}
