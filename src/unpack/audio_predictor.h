// The adaptive predictor of the audio filter for one channel. The filter undoes the residuals
// with it and the packer makes them with it, so both sides adapt in exactly the same steps.
#pragma once

#include <cstdint>

class AudioChannelPredictor {
 public:
  // The prediction of the channel's next byte.
  uint32_t Predict() {
    d3_ = d2_;
    d2_ = prevDelta_ - d1_;
    d1_ = prevDelta_;
    return ((8 * prevByte_ + uint32_t(k1_ * d1_ + k2_ * d2_ + k3_ * d3_)) >> 3) & 0xFF;
  }

  // Learns from the byte that came (value) and the residual the stream carries for it; every
  // 32 bytes the weight whose change would have erred least moves one step.
  void Update(uint32_t value, uint32_t residual) {
    value &= 0xFF;
    prevDelta_ = int32_t(int8_t(uint8_t(value - prevByte_)));
    prevByte_ = value;
    const int32_t d = int32_t(int8_t(uint8_t(residual))) * 8;
    sums_[0] += Magnitude(d);
    sums_[1] += Magnitude(d - d1_);
    sums_[2] += Magnitude(d + d1_);
    sums_[3] += Magnitude(d - d2_);
    sums_[4] += Magnitude(d + d2_);
    sums_[5] += Magnitude(d - d3_);
    sums_[6] += Magnitude(d + d3_);
    if ((count_ & 0x1F) == 0) {
      uint32_t least = sums_[0];
      int best = 0;
      for (int k = 1; k < 7; k++) {
        if (sums_[k] < least) {
          least = sums_[k];
          best = k;
        }
      }
      for (uint32_t& s : sums_) s = 0;
      switch (best) {
        case 1: if (k1_ >= -16) k1_--; break;
        case 2: if (k1_ < 16) k1_++; break;
        case 3: if (k2_ >= -16) k2_--; break;
        case 4: if (k2_ < 16) k2_++; break;
        case 5: if (k3_ >= -16) k3_--; break;
        case 6: if (k3_ < 16) k3_++; break;
        default: break;
      }
    }
    count_++;
  }

 private:
  static uint32_t Magnitude(int32_t v) { return uint32_t(v < 0 ? -v : v); }

  uint32_t prevByte_ = 0;
  int32_t prevDelta_ = 0, d1_ = 0, d2_ = 0, d3_ = 0, k1_ = 0, k2_ = 0, k3_ = 0;
  uint32_t sums_[7] = {};
  uint32_t count_ = 0;
};
