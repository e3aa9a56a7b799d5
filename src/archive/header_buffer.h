// One block header as read from the archive (decrypted when headers are encrypted), handed
// out field by field. Reads past what was read yield zeros, so damaged headers stay inside
// the buffer.
#pragma once

#include "platform/dyn_array.h"
#include "core/types.h"

class OutputFile;

// The cipher of encrypted headers, keyed once per header from the password and that
// header's salt. The reader owns one; tests may attach their own.
class HeaderCipher {
 public:
  virtual ~HeaderCipher() = default;
  virtual void SetKey(const char* password, const unsigned char* salt, bool preserveInput) = 0;
  // Decrypts whole 16-byte units of data in place, continuing the chain; returns the bytes
  // decrypted.
  virtual int DecryptCbc(unsigned char* data, int length) = 0;
};

class HeaderBuffer {
 public:
  void Reset(HeaderCipher* cipher);
  // Reads count more header bytes from file (decrypting them when a cipher is attached).
  void Fill(OutputFile& file, int count);

  uint8_t Get8();
  uint16_t Get16();
  uint32_t Get32();
  void GetBytes(void* output, int count);
  void Skip(int count) { readPosition_ += count; }

  // CRC-32 register (no final inversion) over bytes 2 up to the read position (processed
  // only) or up to the data size; 0xFFFFFFFF while fewer than 3 bytes are held.
  uint32_t Crc(bool processedOnly) const;

  int DataSize() const { return dataSize_; }
  int ReadPosition() const { return readPosition_; }
  // Cipher padding read beyond the header.
  int Padding() const { return bytes_.Size() - dataSize_; }
  const unsigned char* Data() const { return bytes_.Data(); }

 private:
  DynArray<unsigned char> bytes_;
  int dataSize_ = 0;
  int readPosition_ = 0;
  HeaderCipher* cipher_ = nullptr;
};
