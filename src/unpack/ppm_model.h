// The context model behind PPM blocks of the LZ stream: the block header, the model memory and
// the carry-less range decoder fed from the LZ decoder's input buffer.
#pragma once

#include <cstdint>

#include "unpack/lz_decoder.h"
#include "unpack/ppm_context_model.h"
#include "unpack/ppm_range_decoder.h"

class PpmModel : public PpmSource {
 public:
  // Flags byte of a PPM block header.
  static constexpr uint32_t kFlagRestart = 0x20;
  static constexpr uint32_t kFlagEscape = 0x40;
  static constexpr uint32_t kOrderMask = 0x1F;

  // The model order a header's flags name: 2 to 16, then 19, 22, ... 64 (1 = no model).
  static int OrderFromFlags(uint32_t flags);

  bool StartBlock(LzDecoder& decoder, int32_t* escape) override;
  int32_t NextPpmByte() override { return model_.DecodeSymbol(coder_); }
  int32_t DecodeLiteralRun(LzDecoder& decoder, LiteralRun* run) override {
    return DecodePpmLiterals(decoder, run, [this] { return model_.DecodeSymbol(coder_); });
  }

  const PpmContextModel& Model() const { return model_; }

 private:
  // The decoder's input bytes as the range decoder's source.
  struct InputBytes {
    LzDecoder* decoder = nullptr;
    uint32_t ReadByte() { return decoder->ReadInputByte(); }
  };

  InputBytes input_;
  PpmContextModel model_;
  PpmRangeDecoder<InputBytes> coder_;
};
