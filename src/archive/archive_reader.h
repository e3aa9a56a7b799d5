// The open archive: finds the marker in a file, reads the main header and then one block
// header at a time, checking each and keeping the last header of every kind.
#pragma once

#include "archive/aes_header_cipher.h"
#include "archive/block_layout.h"
#include "archive/header_buffer.h"
#include "archive/reader_events.h"
#include "core/front_end.h"
#include "platform/output_file.h"

class ArchiveReader : public OutputFile {
 public:
  // password: the run's 128-byte password buffer, which supplies the archive password and
  // receives it when it is asked for; null gives the reader a buffer of its own. events:
  // who hears of damage and is asked for the header password; null: the run's usual answers.
  explicit ArchiveReader(char* password = nullptr, ArchiveReaderEvents* events = nullptr);
  ~ArchiveReader() override;

  // Opens the file for reading; tells the events when it cannot.
  bool OpenArchive(const char* name, const WideChar* wideName);
  // Finds the marker and reads the main header; true when the archive is usable.
  bool LocateArchive(bool acceptDamagedMainHeader);
  // OpenArchive, then LocateArchive refusing a damaged main header; on failure logs the
  // unknown-format message and closes.
  bool OpenAndLocate(const char* name, const WideChar* wideName);
  // LocateArchive; on failure logs the unknown-format message and ends the program (2).
  void CheckOrExit(bool acceptDamagedMainHeader);

  // Reads the header at the current position; its size, or 0 at the end of the archive or
  // on a header error that stops reading.
  int ReadBlockHeader();
  void SkipBlock();
  int FindBlockOfType(uint8_t type);
  int FindSubBlockOfKind(const char* kind);

  bool IsDirectoryEntry() const {
    return (File.BlockFlags & kFileDictionaryMask) == kFileDirectory;
  }
  bool IsVolumeLabelEntry() const {
    return File.HostSystem <= kLastDosAttributeHost && (File.Attributes & kAttrVolumeLabel) != 0;
  }
  void ApplyHostAttributes();

  // Replaces the AES cipher of encrypted headers (tests use stand-ins); null restores it.
  void SetHeaderCipher(HeaderCipher* cipher) {
    headerCipher_ = cipher != nullptr ? cipher : &aesCipher_;
  }
  char* Password() { return password_; }

  uint32_t ArchiveOffset = 0;
  int64_t BlockOffset = 0;
  int64_t NextBlockOffset = 0;
  uint8_t CurrentBlockType = 0;
  uint16_t HeaderCrc16 = 0;
  BlockHeader Head;
  MainHeader Main;
  FileHeader File;
  FileHeader Sub;
  EndHeader End;
  bool IsVolume = false;
  bool IsSolid = false;
  bool HasComment = false;
  bool HasEncryptedHeaders = false;
  bool HeaderDamaged = false;
  unsigned char HeaderSalt[kSaltSize] = {};

 private:
  bool FindMarker();
  bool PrepareHeaderDecryption();
  void ParseEntry(FileHeader& entry, bool isSubBlock);
  void ParseExtendedTimes(FileHeader& entry);
  int FailCorrupt();
  // A decrypted header that fails its check: the header password is wrong (closes the archive).
  int FailWrongPassword();
  bool RebuiltEndIsZero();

  HeaderBuffer buffer_;
  AesHeaderCipher aesCipher_;
  HeaderCipher* headerCipher_ = &aesCipher_;
  char* password_;
  ArchiveReaderEvents* events_;
  char ownPassword_[kPasswordBufferSize] = {};
  // The file's length, valid while the close counter is unchanged (SkipBlock).
  int64_t knownLength_ = -1;
  uint32_t knownLengthCloses_ = 0;
};
