// Packed input with part CRC, volume crossing and decryption; unpacked output with CRC.
#include "unpack/packed_stream.h"

#include "crypt/crc32.h"
#include "crypt/password_key.h"
#include "platform/output_file.h"
#include "core/front_end.h"
#include "platform/memory.h"
#include "platform/responsiveness.h"

PackedStream::PackedStream() : decryptor_() {
  BuildAesTables();
  ResetStream();
}

PackedStream::~PackedStream() { WipeSecret(&decryptor_, sizeof decryptor_); }

// StartFile keeps archive_ when the file names no archive, so the archive and the memory input are
// cleared here, after it, to really forget the source.
void PackedStream::ResetStream() {
  StartFile(StreamFile());
  memoryOutput_ = false;
  memoryOutputLeft_ = 0;
  memoryOutputPos_ = nullptr;
  archive_ = nullptr;
  memoryInput_ = nullptr;
  memoryInputLeft_ = 0;
  volumeCommand_ = RunCommand::Extract;
}

void PackedStream::StartFile(const StreamFile& file) {
  ContinuePart(file.packedSize, file.continuesInNextVolume);
  // A file without an archive of its own reads from the one attached before, so the files of one
  // archive need not name it again.
  if (file.archive != nullptr) archive_ = file.archive;
  output_ = file.output;
  use_ = file.use;
  showProgress_ = file.showProgress;
  volumeSwitchFailed_ = false;
  unpackedWritten_ = 0;
  // The CRC register starts at all ones and UnpackedCrc inverts it, so a file with no bytes
  // reports 0.
  unpackedCrc_ = 0xFFFFFFFF;
  decryptVersion_ = 0;
}

void PackedStream::ContinuePart(int64_t packedSize, bool continuesInNextVolume) {
  packedLeft_ = packedSize;
  continuesInNextVolume_ = continuesInNextVolume;
  packedRead_ = 0;
  partCrc_ = 0xFFFFFFFF;
}

void PackedStream::SetDecryption(int32_t version, const char* password,
                                 const unsigned char* salt, bool preserveInput) {
  // A nonzero decryptVersion_ is what makes ReadPacked decrypt, and it is set only for a nonempty
  // password.
  decryptVersion_ = password != nullptr && password[0] != 0 ? version : 0;
  // Data of the older methods have no cipher here: the decryptor stays as it is.
  if (version >= 29) SetPasswordKey(decryptor_, password, salt, preserveInput);
}

void PackedStream::SetMemoryOutput(uint8_t* pointer, uint32_t size) {
  memoryOutput_ = true;
  memoryOutputPos_ = pointer;
  memoryOutputLeft_ = size;
}

void PackedStream::SetMemoryInput(const uint8_t* data, uint64_t size) {
  memoryInput_ = data;
  memoryInputLeft_ = size;
}

bool PackedStream::SourceOpen() const {
  return memoryInput_ != nullptr || (archive_ != nullptr && archive_->IsOpen());
}

// Memory input, when set, takes the place of the archive; the count is clipped to what remains, so
// an exhausted block returns 0.
int64_t PackedStream::ReadSource(uint8_t* buffer, uint32_t count) {
  if (memoryInput_ == nullptr) return archive_->Read(buffer, count);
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
    // The step is clipped to the packed bytes left in this part and becomes 0 once they are used
    // up, so no read is made then.
    if (packedLeft_ < static_cast<int64_t>(step)) step = packedLeft_ > 0 ? uint32_t(packedLeft_) : 0;
    if (!SourceOpen()) return -1;
    // Decoders keep asking after the data has ended; that needs no system call.
    last = step > 0 ? ReadSource(dst, step) : 0;
    // The part CRC covers bytes only while the governing header says the part goes on in the next
    // volume; without a link the stream's own flag decides.
    bool partContinues =
        link_ != nullptr ? link_->GoverningPartContinues(*this) : continuesInNextVolume_;
    if (partContinues && last > 0) partCrc_ = UpdateCrc32(partCrc_, dst, uint32_t(last));
    // A negative read ends the loop before any count or pointer changes.
    if (last < 0) break;
    packedRead_ += uint64_t(last);
    dst += last;
    total += last;
    count -= uint32_t(last);
    packedLeft_ -= last;
    // The part is used up but the data go on: the link opens the next volume and starts a new part
    // through ContinuePart, and the loop reads the rest of count from there, e.g. count 100 with
    // 40 left in this part reads 40 here and up to 60 after the switch.
    if (packedLeft_ == 0 && continuesInNextVolume_) {
      if (link_ == nullptr || !link_->SwitchVolume(*this, volumeCommand_)) {
        volumeSwitchFailed_ = true;
        return -1;
      }
      continue;
    }
    // A short read, or the end of a part that does not continue, ends the call.
    break;
  }
  if (archive_ != nullptr && showProgress_) {
    // The progress position is the current block's offset plus the packed bytes read in this part.
    int64_t base = link_ != nullptr ? link_->CurrentBlockOffset() : 0;
    CurrentFrontEnd().ShowProgress(archiveSize_, uint64_t(base) + packedRead_);
  }
  int32_t result;
  if (last == -1) {
    result = -1;
  } else {
    // CBC works in 16-byte blocks, so total is rounded up, e.g. 37 bytes decrypt 48; the buffer is
    // decrypted from its start, bytes read before a volume switch included.
    if (decryptVersion_ != 0) DecryptCbc(decryptor_, buffer, int32_t((total + 15) & ~int64_t{15}));
    result = int32_t(total);
  }
  KeepResponsive();
  return result;
}

void PackedStream::WriteUnpacked(const uint8_t* data, uint32_t size) {
  // Where the data are copied, the CRC is taken in the same pass over them.
  bool checked = false;
  if (use_ == UnpackedUse::Write) {
    if (memoryOutput_) {
      // When the memory block lacks room for all size bytes, none are copied, but the count and
      // the CRC below still advance.
      if (size <= memoryOutputLeft_) {
        unpackedCrc_ = UpdateCrc32Copying(unpackedCrc_, data, size, memoryOutputPos_);
        checked = true;
        memoryOutputPos_ += size;
        memoryOutputLeft_ -= size;
      }
    } else if (output_ != nullptr) {
      // ReserveWrite offers room in the output's own buffer to copy into while checksumming; when
      // it gives none, the plain Write is used and the CRC is taken separately below.
      uint8_t* reserved = output_->ReserveWrite(size);
      if (reserved != nullptr) {
        unpackedCrc_ = UpdateCrc32Copying(unpackedCrc_, data, size, reserved);
        checked = true;
        output_->CommitWrite(reserved);
      } else {
        output_->Write(data, size);
      }
    }
  }
  // Every byte is counted, whatever the use and whether or not it was stored.
  unpackedWritten_ += size;
  // Only SkipUnchecked leaves the CRC alone; CheckOnly and failed copies are checksummed here.
  if (!checked && use_ != UnpackedUse::SkipUnchecked)
    unpackedCrc_ = UpdateCrc32(unpackedCrc_, data, size);
  KeepResponsive();
}
