// The carry-less range encoder matching the PPM blocks' decoder: the same normalisation, bytes
// appended to a vector.
#pragma once

#include <cstdint>
#include <vector>

class PpmRangeEncoder {
 public:
  static constexpr uint32_t kTop = 1u << 24;
  static constexpr uint32_t kBottom = 1u << 15;

  void Start(std::vector<uint8_t>* out) {
    out_ = out;
    low_ = 0;
    range_ = 0xFFFFFFFFu;
    failed_ = false;
  }
  void Encode(uint32_t low, uint32_t size, uint32_t total) {
    range_ /= total;
    if (range_ == 0 || size == 0) failed_ = true;  // a total the coder cannot carry
    low_ += range_ * low;
    range_ *= size;
    Normalize();
  }
  void EncodeBit(uint32_t probability, bool isSymbol) {
    range_ >>= 14;
    if (isSymbol) {
      range_ *= probability;
    } else {
      low_ += range_ * probability;
      range_ *= (1u << 14) - probability;
    }
    Normalize();
  }
  // The last four bytes, after which the decoder has read exactly what was written.
  void Flush() {
    for (int i = 0; i < 4; i++) {
      out_->push_back(uint8_t(low_ >> 24));
      low_ <<= 8;
    }
  }
  bool Failed() const { return failed_; }

 private:
  void Normalize() {
    while (!failed_) {
      if ((low_ ^ (low_ + range_)) >= kTop) {
        if (range_ >= kBottom) break;
        range_ = (0u - low_) & (kBottom - 1);
      }
      out_->push_back(uint8_t(low_ >> 24));
      range_ <<= 8;
      low_ <<= 8;
    }
  }

  std::vector<uint8_t>* out_ = nullptr;
  uint32_t low_ = 0;
  uint32_t range_ = 0;
  bool failed_ = false;
};
