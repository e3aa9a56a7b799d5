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
  // Opens the next volume and updates the stream's per-part fields; false when it failed.
  virtual bool SwitchVolume(PackedStream& stream, char command) = 0;
};

class PackedStream {
 public:
  PackedStream();  // builds the AES tables
  ~PackedStream();  // forgets the key
  PackedStream(const PackedStream&) = delete;
  PackedStream& operator=(const PackedStream&) = delete;

  void ResetStream();
  // Each argument that is not null replaces Archive or Output.
  void AttachFiles(OutputFile* archive, OutputFile* output);
  void AttachArchiveLink(ArchiveLink* link) { Link = link; }
  // version: the header's UnpackVersion when its data is encrypted, else 0; an empty password
  // also means plain data. salt: 8 bytes or null. preserveInput: UnpackVersion 36 or later.
  void SetDecryption(int32_t version, const char* password, const unsigned char* salt,
                     bool preserveInput);
  void SetMemoryOutput(uint8_t* pointer, uint32_t size);
  // Packed bytes come from this block instead of the archive (sub-block data kept in memory,
  // tests, benchmarks). PackedLeft still limits what is read.
  void SetMemoryInput(const uint8_t* data, uint64_t size);

  // Bytes placed in buffer, 0 at the end of the part's data, -1 on failure. The buffer needs
  // room for count rounded up to a multiple of 16.
  int32_t ReadPacked(uint8_t* buffer, uint32_t count);
  void WriteUnpacked(const uint8_t* data, uint32_t size);

  bool MemoryOutput;
  uint32_t MemoryOutputLeft;
  uint8_t* MemoryOutputPos;
  int64_t PackedLeft;
  bool ProgressEnabled;
  bool DiscardOutput;
  bool NoOutputCrc;
  OutputFile* Archive;
  OutputFile* Output;
  ArchiveLink* Link;
  AesDecryptor Decryptor;  // one CBC stream over all packed bytes of a file
  char VolumeCommand;
  bool ContinuesInNextVolume;
  bool VolumeSwitchFailed;
  uint64_t ArchiveSize;
  uint64_t PackedRead;
  uint64_t UnpackedWritten;
  uint32_t UnpackedCrc;
  uint32_t PartCrc;
  int32_t DecryptVersion;

 private:
  int64_t ReadSource(uint8_t* buffer, uint32_t count);
  bool SourceOpen() const;

  const uint8_t* memoryInput_;
  uint64_t memoryInputLeft_;
};
