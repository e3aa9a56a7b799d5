// Writes KUB 2.9 archives block by block, into memory (test fixtures) or into a file
// (kubpack). Besides the headers a normal archive needs, it can emit every variant the reader
// handles, including deliberately damaged ones, so tests describe their archives in words.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/block_layout.h"
#include "crypt/password_key.h"
#include "pack/aes_encryptor.h"
#include "pack/pack_status.h"

class OutputFile;
class VolumeWriter;

using ByteVector = std::vector<uint8_t>;

// How a file block stores a Unicode name (flag 0x0200).
enum class NameForm {
  Narrow,  // the narrow name only
  Utf8,    // the whole field is UTF-8 of the wide name
  Packed,  // narrow name, a zero byte, then the wide name packed against the narrow one
};

// One of the four times of the extended-times field.
struct TimeSpec {
  bool stored = false;     // written in the extended-times field
  BrokenDownTime time;     // local time
  int fractionBytes = 3;   // 0 to 3; the low-order bytes of the fraction are dropped first
};

// A file block or sub-block.
struct EntrySpec {
  uint8_t type = kBlockFile;  // kBlockFile or kBlockSub
  std::string name;           // narrow name (OEM) or sub-block kind, '\' separators
  std::u16string wideName;    // used by NameForm::Utf8 and NameForm::Packed
  NameForm nameForm = NameForm::Narrow;
  std::string rawNameField;   // when not empty: the name field exactly, NameSize its length
  uint16_t extraFlags = 0;    // OR-ed into the derived flags (solid, split, versioned, ...)
  bool directory = false;     // all three dictionary bits set
  uint8_t hostSystem = kHostWin32;
  uint32_t attributes = kAttrArchive;
  uint8_t unpackVersion = 29;
  uint8_t method = kMethodStored;
  // times[kTimeModification].time also gives DosTime (0 when its year is 0).
  TimeSpec times[kTimeCount];
  bool largeSizes = false;    // 64-bit size fields even for small sizes
  bool unknownSize = false;   // UnpackedSizeLow 0xFFFFFFFF without 64-bit fields
  // Defaults for AddEntry: the data's length and CRC (right for stored data).
  std::optional<uint64_t> unpackedSize;
  std::optional<uint32_t> dataCrc;
  ByteVector subData;         // sub-blocks: the data area inside the header
  std::optional<std::array<uint8_t, kSaltSize>> salt;
  // Flag 0x0004. With a writer password the data are encrypted under it and the salt (a
  // fresh one unless given), with preserveInput from unpackVersion, and padded to 16 bytes;
  // without one only the flag is written.
  bool encrypted = false;
  std::string embeddedComment;  // flag 0x0008: bytes after the parsed fields, outside the CRC
  bool wrongCrc = false;
};

struct MainSpec {
  uint16_t flags = 0;
  uint16_t avPositionHigh = 0;
  uint32_t avPosition = 0;
  uint8_t encryptVersion = 0;  // written with kMainEncryptVersion
  ByteVector embeddedComment;  // with kMainComment: an old-style comment after 13 bytes
  bool wrongCrc = false;
};

// The main header kubpack writes: solid when asked, and announcing encrypted headers under
// encryptVersion when encryptHeaders.
MainSpec PackerMainSpec(bool solid, bool encryptHeaders, uint8_t encryptVersion);

struct EndSpec {
  uint16_t flags = 0x4000;
  uint32_t archiveDataCrc = 0;  // written with kEndDataCrc
  uint16_t volumeNumber = 0;    // written with kEndVolumeNumber
  bool wrongCrc = false;
};

// Any other block: authenticity blocks, old-style comments, unknown types.
struct RawBlockSpec {
  uint8_t type = 0;
  uint16_t flags = 0;
  ByteVector body;  // header bytes after the head (and after DataSize)
  ByteVector data;  // data area after the header; DataSize is written with kBlockHasData
  bool wrongCrc = false;
};

// Source of salts: fills the buffer, false when it cannot.
using RandomSource = bool (*)(void* buffer, size_t size);

class ArchiveWriter {
 public:
  // Into memory; Bytes() holds the archive.
  ArchiveWriter();
  // Into an open file (created by the caller), from its current position.
  explicit ArchiveWriter(OutputFile& file);
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // The password of encrypted entries and headers (at most 127 bytes take part); the writer
  // keeps a copy until it ends.
  void SetPassword(const char* password);
  // Writes a volume set: the writer starts on volumes.Current() and moves to the next volume
  // where the current one is full, splitting entry data at any byte (at whole cipher units
  // when encrypted). Headers are never split; entries written whole by AddEntry go to the
  // next volume when they do not fit. Set before WriteMarker.
  void SetVolumes(VolumeWriter* volumes);
  // Salts come from the system's random source unless a test sets another.
  void SetRandomSource(RandomSource source) { random_ = source; }

  // Bytes outside any block: a self-extractor stub, or garbage for tests.
  void AppendBytes(const void* data, size_t size);
  void WriteMarker();
  // With kMainEncryptedHeaders, every block written after the main header while a password
  // is set is a fresh salt followed by the header encrypted under it and padded to 16 bytes;
  // preserveInput follows the encryption version (none counts as 0).
  void WriteMainHeader(const MainSpec& spec);
  // A whole entry whose packed data is at hand.
  void AddEntry(const EntrySpec& spec, const void* packed, size_t packedSize);
  void AddEntry(const EntrySpec& spec, const std::string& packed) {
    AddEntry(spec, packed.data(), packed.size());
  }
  void AddEntry(const EntrySpec& spec) { AddEntry(spec, nullptr, 0); }
  // An entry whose packed data is produced piece by piece (by a compressor or from a file):
  // the header is written first and completed by EndEntry with the sizes and CRC.
  // expectedSize decides whether 64-bit size fields are needed.
  void BeginEntry(const EntrySpec& spec, uint64_t expectedSize);
  void WriteEntryData(const void* data, size_t size);
  // False when the final sizes need 64-bit fields the header was written without.
  bool EndEntry(uint64_t unpackedSize, uint32_t dataCrc);
  // Bytes given to WriteEntryData since BeginEntry (before any encryption padding).
  uint64_t PendingDataSize() const { return pendingGiven_; }
  // Drops the entry begun by BeginEntry: everything written for it is cut off (a file is
  // truncated at its header) and the archive goes on from there.
  void DiscardEntry();
  void WriteEndBlock(const EndSpec& spec = EndSpec());
  void WriteRawBlock(const RawBlockSpec& spec);

  // The first error met (no salt to be had, a dropped entry that could not be cut off); after
  // one, nothing more is written and the caller must not keep the archive.
  const PackStatus& Status() const { return status_; }

  uint64_t Position() const { return position_; }
  const ByteVector& Bytes() const { return memory_; }

  // The header bytes of an entry as they would be written (for tests of single headers).
  static ByteVector EncodeEntryHeader(const EntrySpec& spec, uint64_t packedSize,
                                      uint64_t unpackedSize, uint32_t dataCrc, bool large);

 private:
  void Emit(const void* data, size_t size);
  void Patch(uint64_t position, const ByteVector& bytes);
  bool SealsHeaders() const { return encryptHeaders_ && password_[0] != 0; }
  void NewSalt(unsigned char salt[kSaltSize]);
  void Fail(PackError error, const char* name);
  // The header as it goes into the archive: plain, or salt and ciphertext.
  ByteVector Seal(const ByteVector& header, const unsigned char salt[kSaltSize]);
  ByteVector Seal(const ByteVector& header);
  // An entry spec with the salt an encrypted entry needs, and its cipher keyed.
  EntrySpec PrepareEntry(const EntrySpec& spec);
  void EmitEncrypted(const uint8_t* data, size_t size);
  // Volume sets: bytes left in the current volume before the room kept for its end.
  uint64_t Room() const;
  // Starts the next volume when bytes more would not fit in the current one.
  void EnsureRoom(size_t bytes);
  void StartNextVolume();
  // Ends the pending entry's part here and continues its data in the next volume.
  void SplitPendingEntry();
  ByteVector PendingHeader(uint16_t splitFlags, uint64_t packed, uint64_t unpacked,
                           uint32_t crc);

  OutputFile* file_ = nullptr;
  RandomSource random_;
  PackStatus status_;
  char password_[kMaxPasswordLength + 1] = {};
  bool encryptHeaders_ = false;
  bool headerPreserveInput_ = false;
  // Data of the entry being written, when encrypted: the chain and a partial block.
  bool encryptData_ = false;
  AesEncryptor dataCipher_ = {};
  unsigned char tail_[kCipherUnit] = {};
  size_t tailSize_ = 0;
  ByteVector memory_;
  uint64_t position_ = 0;
  // The entry being written by BeginEntry / EndEntry.
  EntrySpec pending_;
  uint64_t pendingHeaderPosition_ = 0;
  size_t pendingHeaderSize_ = 0;
  unsigned char pendingHeaderSalt_[kSaltSize] = {};
  bool pendingLarge_ = false;
  uint64_t pendingPacked_ = 0;
  uint64_t pendingGiven_ = 0;
  // Volume sets.
  VolumeWriter* volumes_ = nullptr;
  MainSpec volumeMain_;          // repeated at the start of every volume
  uint64_t volumeStart_ = 0;     // the marker's position in the current volume
  uint64_t volumeBodyStart_ = 0; // the position after its main header
  uint64_t firstVolumeStart_ = 0;
  uint16_t volumeNumber_ = 0;
  size_t pendingVolume_ = 0;     // where the pending entry's first part begins
  uint64_t pendingFirstHeaderPosition_ = 0;
  uint64_t pendingExpected_ = 0;
  uint16_t pendingSplitFlags_ = 0;
  uint32_t partCrc_ = 0xFFFFFFFF;
};

// Packs a wide name against its narrow twin in the form the reader decodes.
ByteVector PackWideName(const std::string& narrow, const std::u16string& wide);
// UTF-16 to UTF-8 without a length limit.
std::string WideToUtf8(const std::u16string& wide);
