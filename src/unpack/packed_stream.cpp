// Packed input with part CRC, volume crossing and decryption; unpacked output with CRC.
#include "unpack/packed_stream.h"

#include "crypt/crc32.h"
#include "crypt/password_key.h"
#include "platform/output_file.h"
#include "core/front_end.h"
#include "platform/memory.h"
#include "core/responsiveness.h"

PackedStream::PackedStream() : Decryptor() {
  BuildAesTables();
  Link = nullptr;
  ArchiveSize = 0;
  ResetStream();
}

PackedStream::~PackedStream() { WipeSecret(&Decryptor, sizeof Decryptor); }

void PackedStream::ResetStream() {
  MemoryOutput = false;
  MemoryOutputLeft = 0;
  MemoryOutputPos = nullptr;
  DiscardOutput = false;
  NoOutputCrc = false;
  ContinuesInNextVolume = false;
  VolumeSwitchFailed = false;
  ProgressEnabled = true;
  Archive = nullptr;
  Output = nullptr;
  PackedLeft = 0;
  PackedRead = 0;
  UnpackedWritten = 0;
  DecryptVersion = 0;
  VolumeCommand = 0;
  UnpackedCrc = 0xFFFFFFFF;
  PartCrc = 0xFFFFFFFF;
  memoryInput_ = nullptr;
  memoryInputLeft_ = 0;
}

void PackedStream::AttachFiles(OutputFile* archive, OutputFile* output) {
  if (archive != nullptr) Archive = archive;
  if (output != nullptr) Output = output;
}

void PackedStream::SetDecryption(int32_t version, const char* password,
                                 const unsigned char* salt, bool preserveInput) {
  DecryptVersion = password != nullptr && password[0] != 0 ? version : 0;
  // Data of the older methods have no cipher here: the decryptor stays as it is.
  if (version >= 29) SetPasswordKey(Decryptor, password, salt, preserveInput);
}

void PackedStream::SetMemoryOutput(uint8_t* pointer, uint32_t size) {
  MemoryOutput = true;
  MemoryOutputPos = pointer;
  MemoryOutputLeft = size;
}

void PackedStream::SetMemoryInput(const uint8_t* data, uint64_t size) {
  memoryInput_ = data;
  memoryInputLeft_ = size;
}

bool PackedStream::SourceOpen() const {
  return memoryInput_ != nullptr || (Archive != nullptr && Archive->IsOpen());
}

int64_t PackedStream::ReadSource(uint8_t* buffer, uint32_t count) {
  if (memoryInput_ == nullptr) return Archive->Read(buffer, count);
  if (count > memoryInputLeft_) count = static_cast<uint32_t>(memoryInputLeft_);
  MemCopy(buffer, memoryInput_, count);
  memoryInput_ += count;
  memoryInputLeft_ -= count;
  return count;
}

int32_t PackedStream::ReadPacked(uint8_t* buffer, uint32_t count) {
  int64_t total = 0;
  int64_t last = 0;
  uint8_t* dst = buffer;
  while (count > 0) {
    uint32_t step = count;
    if (PackedLeft < static_cast<int64_t>(step)) step = PackedLeft > 0 ? uint32_t(PackedLeft) : 0;
    if (!SourceOpen()) return -1;
    // Decoders keep asking after the data has ended; that needs no system call.
    last = step > 0 ? ReadSource(dst, step) : 0;
    bool partContinues =
        Link != nullptr ? Link->GoverningPartContinues(*this) : ContinuesInNextVolume;
    if (partContinues && last > 0) PartCrc = UpdateCrc32(PartCrc, dst, uint32_t(last));
    if (last < 0) break;
    PackedRead += uint64_t(last);
    dst += last;
    total += last;
    count -= uint32_t(last);
    PackedLeft -= last;
    if (PackedLeft == 0 && ContinuesInNextVolume) {
      if (Link == nullptr || !Link->SwitchVolume(*this, VolumeCommand)) {
        VolumeSwitchFailed = true;
        return -1;
      }
      continue;
    }
    break;
  }
  if (Archive != nullptr && ProgressEnabled) {
    int64_t base = Link != nullptr ? Link->CurrentBlockOffset() : 0;
    CurrentFrontEnd().ShowProgress(ArchiveSize, uint64_t(base) + PackedRead);
  }
  int32_t result;
  if (last == -1) {
    result = -1;
  } else {
    if (DecryptVersion != 0) DecryptCbc(Decryptor, buffer, int32_t((total + 15) & ~int64_t{15}));
    result = int32_t(total);
  }
  KeepResponsive();
  return result;
}

void PackedStream::WriteUnpacked(const uint8_t* data, uint32_t size) {
  if (MemoryOutput) {
    if (size <= MemoryOutputLeft) {
      MemCopy(MemoryOutputPos, data, size);
      MemoryOutputPos += size;
      MemoryOutputLeft -= size;
    }
  } else if (!DiscardOutput && Output != nullptr) {
    Output->Write(data, size);
  }
  UnpackedWritten += size;
  if (!NoOutputCrc) UnpackedCrc = UpdateCrc32(UnpackedCrc, data, size);
  KeepResponsive();
}
