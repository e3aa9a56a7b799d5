// The one channel between the archive and the decoders: reads packed bytes of the current
// file part (checksumming, decrypting, crossing volumes) and delivers unpacked bytes to the
// output file or a memory block, counting them and keeping their CRC-32.
#pragma once

#include <cstdint>

#include "crypt/aes.h"

class OutputFile;
class PackedStream;

// Archive-side services the stream needs beyond reading bytes. The archive layer implements
// them (the stream cannot name its reader or header types); without a link the packed CRC
// follows ContinuesInNextVolume, progress counts from 0 and a volume switch fails.
class ArchiveLink {
 public:
  virtual ~ArchiveLink() = default;
  // Whether the header governing the packed CRC (the sub-block header in charge, else the
  // archive's current file header) has flag 0x02: the part continues in the next volume.
  virtual bool GoverningPartContinues(const PackedStream& stream) = 0;
  // Offset of the current block in the archive: the base of the progress position.
  virtual int64_t CurrentBlockOffset() = 0;
  // Opens the next volume and starts the stream's next part (ContinuePart); false when it
  // failed.
  virtual bool SwitchVolume(PackedStream& stream, char command) = 0;
};

// How the unpacked bytes of a file are used.
enum class UnpackedUse {
  Write,          // to the output file (or memory), with their CRC
  CheckOnly,      // counted and checksummed, written nowhere (a test run)
  SkipUnchecked,  // decoded only to carry a solid archive's state past a file not wanted
};

// The data of one file or sub-block: where its packed bytes come from and where they go.
struct StreamFile {
  int64_t packedSize = 0;
  bool continuesInNextVolume = false;  // the part ends in this volume, the data do not
  OutputFile* archive = nullptr;       // null keeps the attached archive (or memory input)
  OutputFile* output = nullptr;
  UnpackedUse use = UnpackedUse::Write;
  bool showProgress = true;
};

class PackedStream {
 public:
  PackedStream();   // builds the AES tables
  ~PackedStream();  // forgets the key
  PackedStream(const PackedStream&) = delete;
  PackedStream& operator=(const PackedStream&) = delete;

  // Forgets every file, buffer and count (the start of a run).
  void ResetStream();
  // Starts the data of one file: counts and CRCs from the beginning, plain data until
  // SetDecryption says otherwise.
  void StartFile(const StreamFile& file);
  // The next part of the same data, in the next volume.
  void ContinuePart(int64_t packedSize, bool continuesInNextVolume);
  // The output object is going away; later writes go nowhere.
  void DetachOutput() { output_ = nullptr; }
  void DetachArchive() { archive_ = nullptr; }
  void AttachArchiveLink(ArchiveLink* link) { link_ = link; }
  // The whole archive's size: the scale of the progress reports.
  void SetArchiveSize(uint64_t size) { archiveSize_ = size; }
  // The run's command, handed to the link when the data cross into the next volume.
  void SetVolumeCommand(char command) { volumeCommand_ = command; }
  // version: the header's UnpackVersion when its data is encrypted, else 0; an empty password
  // also means plain data. salt: 8 bytes or null. preserveInput: UnpackVersion 36 or later.
  void SetDecryption(int32_t version, const char* password, const unsigned char* salt,
                     bool preserveInput);
  void SetMemoryOutput(uint8_t* pointer, uint32_t size);
  // Packed bytes come from this block instead of the archive (sub-block data kept in memory,
  // tests, benchmarks). The packed size still limits what is read.
  void SetMemoryInput(const uint8_t* data, uint64_t size);

  // Bytes placed in buffer, 0 at the end of the part's data, -1 on failure. The buffer needs
  // room for count rounded up to a multiple of 16.
  int32_t ReadPacked(uint8_t* buffer, uint32_t count);
  void WriteUnpacked(const uint8_t* data, uint32_t size);

  int64_t PackedLeft() const { return packedLeft_; }
  uint64_t PackedRead() const { return packedRead_; }
  uint64_t UnpackedWritten() const { return unpackedWritten_; }
  // The CRC-32 of the bytes written so far (0 for none).
  uint32_t UnpackedCrc() const { return ~unpackedCrc_; }
  // The CRC-32 of the current part's packed bytes, kept while the part continues elsewhere.
  uint32_t PartCrc() const { return ~partCrc_; }
  bool ContinuesInNextVolume() const { return continuesInNextVolume_; }
  bool VolumeSwitchFailed() const { return volumeSwitchFailed_; }
  uint64_t ArchiveSize() const { return archiveSize_; }
  bool Decrypting() const { return decryptVersion_ != 0; }
  uint32_t MemoryOutputLeft() const { return memoryOutputLeft_; }

 private:
  int64_t ReadSource(uint8_t* buffer, uint32_t count);
  bool SourceOpen() const;

  bool memoryOutput_ = false;
  uint32_t memoryOutputLeft_ = 0;
  uint8_t* memoryOutputPos_ = nullptr;
  const uint8_t* memoryInput_ = nullptr;
  uint64_t memoryInputLeft_ = 0;
  int64_t packedLeft_ = 0;
  bool showProgress_ = true;
  UnpackedUse use_ = UnpackedUse::Write;
  OutputFile* archive_ = nullptr;
  OutputFile* output_ = nullptr;
  ArchiveLink* link_ = nullptr;
  AesDecryptor decryptor_;  // one CBC stream over all packed bytes of a file
  char volumeCommand_ = 0;
  bool continuesInNextVolume_ = false;
  bool volumeSwitchFailed_ = false;
  uint64_t archiveSize_ = 0;
  uint64_t packedRead_ = 0;
  uint64_t unpackedWritten_ = 0;
  uint32_t unpackedCrc_ = 0xFFFFFFFF;
  uint32_t partCrc_ = 0xFFFFFFFF;
  int32_t decryptVersion_ = 0;
};
