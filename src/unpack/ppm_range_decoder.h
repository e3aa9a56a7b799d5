// The carry-less range decoder of PPM blocks. Bytes come from a source with a ReadByte()
// member; the model drives it through GetCount/Consume/DecodeBit.
#pragma once

#include <cstdint>

template <class Source>
class PpmRangeDecoder {
 public:
  static constexpr uint32_t kTop = 1u << 24;
  static constexpr uint32_t kBottom = 1u << 15;

  void Start(Source* source) {
    source_ = source;
    low_ = 0;
    offset_ = 0;
    range_ = 0xFFFFFFFFu;
    for (int i = 0; i < 4; i++) offset_ = (offset_ << 8) | source_->ReadByte();
  }
  // A count not below total (damaged data) when the range cannot be divided.
  uint32_t GetCount(uint32_t total) {
    range_ /= total;
    if (range_ == 0) return 0xFFFFFFFFu;
    return offset_ / range_;
  }
  void Consume(uint32_t low, uint32_t size) {
    const uint32_t start = range_ * low;
    low_ += start;
    offset_ -= start;
    range_ *= size;
    Normalize();
  }
  // True when the count falls below the probability (out of 2^14).
  bool DecodeBit(uint32_t probability) {
    range_ >>= 14;
    // count < probability without the division: range * probability stays below 2^32.
    const uint32_t split = range_ * probability;
    const bool isSymbol = offset_ < split;
    if (isSymbol) {
      range_ = split;
    } else {
      low_ += split;
      offset_ -= split;
      range_ *= (1u << 14) - probability;
    }
    Normalize();
    return isSymbol;
  }

 private:
  void Normalize() {
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= kTop) {
        if (range_ >= kBottom) break;
        range_ = (0u - low_) & (kBottom - 1);
      }
      offset_ = (offset_ << 8) | source_->ReadByte();
      range_ <<= 8;
      low_ <<= 8;
    }
  }

  Source* source_ = nullptr;
  uint32_t low_ = 0;
  // The code less low_: shifting both left by a byte keeps the difference's low byte free.
  uint32_t offset_ = 0;
  uint32_t range_ = 0;
};
