// Forward transforms of the standard filters.
#include "pack/filter_encoders.h"

#include <cstdlib>

#include "unpack/audio_predictor.h"

namespace {

// Little-endian 32-bit load and store of the address fields.
uint32_t Load32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
void Store32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace

// The loop stops four bytes short so each opcode it acts on has its four address bytes in the
// block, like the program's R4 - 4.
void EncodeCallAddresses(uint8_t* data, uint32_t size, uint32_t fileOffset, bool jumpsToo) {
  for (int64_t p = 0; p < int64_t(size) - 4;) {
    uint8_t b = data[p++];
    if (b != 0xE8 && !(jumpsToo && b == 0xE9)) continue;
    // o is the address field's position in the file, as a signed 32-bit value.
    const int64_t o = int32_t(uint32_t(p) + fileOffset);
    const int64_t x = int32_t(Load32(data + p));
    // The decoder maps [0, 2^24) to x - o and [-o, 0) to x + 2^24; other values stay.
    if (o >= 0) {
      if (x >= -o && x < 0x1000000 - o)
        Store32(data + p, uint32_t(x + o));
      else if (x >= 0x1000000 - o && x < 0x1000000)
        Store32(data + p, uint32_t(x - 0x1000000));
    }
    // The four address bytes are skipped whether or not they were rewritten.
    p += 4;
  }
}

// Output is channel after channel, each byte the previous one of its channel minus it, so 10, 7
// become 246, 3.
void EncodeByteDelta(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out) {
  uint32_t at = 0;
  for (uint32_t c = 0; c < channels && c < size; c++) {
    uint8_t prev = 0;
    for (uint64_t i = c; i < size; i += channels) {
      out[at++] = uint8_t(prev - in[i]);
      prev = in[i];
    }
  }
}

void EncodeRgb(const uint8_t* in, uint32_t size, uint32_t width3, uint32_t posR, uint8_t* out) {
  // The decoder adds green back to red and blue last, so prediction runs on the differences.
  std::vector<uint8_t> y(in, in + size);
  for (int64_t i = posR; i < int64_t(size) - 2; i += 3) {
    y[size_t(i)] = uint8_t(y[size_t(i)] - y[size_t(i) + 1]);
    y[size_t(i) + 2] = uint8_t(y[size_t(i) + 2] - y[size_t(i) + 1]);
  }
  // W = width3 - 3, the same value the filter program derives as R0 - 3, so u = i - W matches its
  // up position.
  const int64_t width = int64_t(int32_t(width3)) - 3;
  uint32_t at = 0;
  for (uint32_t c = 0; c < 3; c++) {
    uint32_t prev = 0;
    for (uint32_t i = c; i < size; i += 3) {
      int64_t u = int64_t(i) - width;
      uint32_t pred = prev;
      if (u >= 3 && u < int64_t(size)) {
        uint32_t up = y[size_t(u)];
        uint32_t upLeft = y[size_t(u) - 3];
        int32_t guess = int32_t(prev + up - upLeft);
        int32_t pa = std::abs(guess - int32_t(prev));
        int32_t pb = std::abs(guess - int32_t(up));
        int32_t pc = std::abs(guess - int32_t(upLeft));
        if (pa <= pb && pa <= pc)
          pred = prev;
        else if (pb <= pc)
          pred = up;
        else
          pred = upLeft;
      }
      // The coded byte is the prediction minus the pixel, the form the filter program reverses.
      out[at++] = uint8_t(pred - y[i]);
      prev = y[i];
    }
  }
}

void EncodeAudio(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out) {
  uint32_t at = 0;
  for (uint32_t c = 0; c < channels && c < size; c++) {
    AudioChannelPredictor predictor;
    for (uint64_t i = c; i < size; i += channels) {
      // The predictor is given the real byte and the residual after each step, so it stays in step
      // with the decoder's.
      const uint32_t residual = (predictor.Predict() - in[i]) & 0xFF;
      out[at++] = uint8_t(residual);
      predictor.Update(in[i], residual);
    }
  }
}

// Marker 2 is doubled and an uppercase letter becomes the marker plus its lowercase form: "Ab"
// gives 2 'a' 'b'.
void EncodeCaseMarkers(const uint8_t* in, size_t size, std::vector<uint8_t>* out) {
  out->clear();
  for (size_t i = 0; i < size; i++) {
    uint8_t b = in[i];
    if (b == 2) {
      out->push_back(2);
      out->push_back(2);
    } else if (b >= 'A' && b <= 'Z') {
      out->push_back(2);
      out->push_back(uint8_t(b + 32));
    } else {
      out->push_back(b);
    }
  }
}
