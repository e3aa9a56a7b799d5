// Writes a bit stream most significant bit first into a growing byte buffer: the form the
// LZ decoder's bit reader expects.
#pragma once

#include <cstdint>
#include <vector>

class BitWriter {
 public:
  // Appends the low count bits of value (count 0 to 32), highest of them first.
  void PutBits(uint32_t value, int count) {
    if (count == 0) return;
    if (count > 24) {
      PutBits(value >> 16, count - 16);
      PutBits(value & 0xFFFF, 16);
      return;
    }
    accumulator_ = (accumulator_ << count) | (value & ((1u << count) - 1));
    pending_ += count;
    while (pending_ >= 8) {
      pending_ -= 8;
      bytes_.push_back(static_cast<uint8_t>(accumulator_ >> pending_));
    }
    accumulator_ &= (1u << pending_) - 1;
  }
  // Pads with zero bits up to the next byte boundary.
  void AlignToByte() {
    if (pending_ > 0) PutBits(0, 8 - pending_);
  }
  // Bits written since the last Clear or Finish that are still held here.
  uint64_t BitCount() const { return bytes_.size() * 8ull + static_cast<uint64_t>(pending_); }
  // The finished bytes; a partial last byte is included, padded with zero bits.
  std::vector<uint8_t> Finish() {
    AlignToByte();
    std::vector<uint8_t> out;
    out.swap(bytes_);
    return out;
  }
  // Moves the bytes completed so far (not a partial last byte) to the end of out.
  void TakeCompleteBytes(std::vector<uint8_t>* out) {
    out->insert(out->end(), bytes_.begin(), bytes_.end());
    bytes_.clear();
  }
  void Clear() {
    bytes_.clear();
    accumulator_ = 0;
    pending_ = 0;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t accumulator_ = 0;
  int pending_ = 0;
};
