// Reading and handing out one block header.
#include "archive/header_buffer.h"

#include "archive/block_layout.h"
#include "crypt/crc32.h"
#include "platform/output_file.h"

// Clears bytes, data size and read position for the next header; the cipher given here decides how
// every later Fill reads.
void HeaderBuffer::Reset(HeaderCipher* cipher) {
  bytes_.Resize(0);
  dataSize_ = 0;
  readPosition_ = 0;
  cipher_ = cipher;
}

void HeaderBuffer::Fill(OutputFile& file, int count) {
  if (count <= 0 || !file.IsOpen()) return;
  // Plain headers: the buffer grows by count, then shrinks back to what the file gave, so a short
  // or failed read leaves fewer bytes and later Gets yield zeros.
  if (cipher_ == nullptr) {
    bytes_.Resize(dataSize_ + count);
    int64_t read = file.Read(bytes_.Data() + dataSize_, static_cast<uint32_t>(count));
    if (read < 0) read = 0;
    dataSize_ += static_cast<int>(read);
    bytes_.Resize(dataSize_);
    return;
  }
  // Decrypted bytes beyond dataSize_ are the rest of the last cipher unit read. Example: Fill(7)
  // reads 16 bytes and leaves 9; Fill(6) then only moves dataSize_ to 13; Fill(20) after that has
  // 3, a shortfall of 17, and reads 32.
  int buffered = bytes_.Size() - dataSize_;
  if (buffered >= count) {
    dataSize_ += count;
    return;
  }
  int shortfall = count - buffered;
  int request = (shortfall + kCipherUnit - 1) & ~(kCipherUnit - 1);
  int start = bytes_.Size();
  bytes_.Resize(start + request);
  int64_t read = file.Read(bytes_.Data() + start, static_cast<uint32_t>(request));
  // Nothing read: the buffer is trimmed back and the data size stays, so the header looks short.
  if (read <= 0) {
    bytes_.Resize(start);
    return;
  }
  // A short read leaves zeros behind, so the buffer always holds the data size it claims.
  MemFill(bytes_.Data() + start + read, 0, static_cast<size_t>(request - read));
  cipher_->DecryptCbc(bytes_.Data() + start, static_cast<int>(read));
  dataSize_ += count;
}

uint8_t HeaderBuffer::Get8() {
  // Past the data size a zero comes back but the position still advances, so ReadPosition can
  // exceed DataSize.
  uint8_t value = readPosition_ < dataSize_ ? bytes_[readPosition_] : 0;
  ++readPosition_;
  return value;
}

uint16_t HeaderBuffer::Get16() {
  uint16_t low = Get8();
  return static_cast<uint16_t>(low | (Get8() << 8));
}

uint32_t HeaderBuffer::Get32() {
  uint32_t low = Get16();
  return low | (static_cast<uint32_t>(Get16()) << 16);
}

void HeaderBuffer::GetBytes(void* output, int count) {
  if (count <= 0) return;
  unsigned char* out = static_cast<unsigned char*>(output);
  int available = dataSize_ - readPosition_;
  if (available < 0) available = 0;
  if (available > count) available = count;
  if (available > 0) MemCopy(out, bytes_.Data() + readPosition_, static_cast<size_t>(available));
  if (count > available) MemFill(out + available, 0, static_cast<size_t>(count - available));
  readPosition_ += count;
}

// Bytes 0 and 1 hold the block CRC itself and are left out; the end is clamped because Gets may
// run past the data.
uint32_t HeaderBuffer::Crc(bool processedOnly) const {
  if (dataSize_ < 3) return 0xFFFFFFFF;
  int end = processedOnly ? readPosition_ : dataSize_;
  if (end > dataSize_) end = dataSize_;
  if (end <= 2) return 0xFFFFFFFF;
  return UpdateCrc32(0xFFFFFFFF, bytes_.Data() + 2, static_cast<uint32_t>(end - 2));
}
