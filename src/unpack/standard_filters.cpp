// Native forms of the standard filters. Blocks are bounded before anything is touched, so
// every access stays inside the machine memory whatever the registers hold.
#include "unpack/standard_filters.h"

#include "unpack/audio_predictor.h"

#include "unpack/filter_machine.h"

namespace {

// Filters writing their output after the input take blocks below this length.
constexpr uint32_t kMaxSplitBlock = 0x1E000;
// Filters changing the block in place take blocks below the global area.
constexpr uint32_t kMaxInPlaceBlock = kFilterGlobalAddress;

uint8_t* Global(uint8_t* memory, uint32_t offset) {
  return memory + kFilterGlobalAddress + offset;
}

int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// The first byte from p on, before end, that is a call opcode (0xE8) or, with jumpsToo, a jump
// (0xE9); end when there is none. Most bytes are neither: eight are looked at a step, as one
// number in which a byte equal to the opcode shows as a zero byte.
int32_t FindCallOpcode(const uint8_t* memory, int32_t p, int32_t end, bool jumpsToo) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  // Setting the low bit makes 0xE8 and 0xE9 alike.
  const uint64_t fold = jumpsToo ? kOnes : 0;
  const uint64_t opcode = (jumpsToo ? 0xE9 : 0xE8) * kOnes;
  for (; p + 8 <= end; p += 8) {
    const uint64_t x = ((uint64_t{ReadLe32(memory + p + 4)} << 32) | ReadLe32(memory + p)) | fold;
    const uint64_t y = x ^ opcode;
    // The lowest zero byte of y sets its high bit here; bytes above it may too.
    const uint64_t zero = (y - kOnes) & ~y & kHighBits;
    if (zero != 0) {
      // In 32-bit halves: a 64-bit count is a library call in 32-bit code.
      const uint32_t low = uint32_t(zero);
      const int32_t bit = low != 0 ? __builtin_ctz(low) : 32 + __builtin_ctz(uint32_t(zero >> 32));
      return p + (bit >> 3);
    }
  }
  for (; p < end; p++) {
    if (memory[p] == 0xE8 || (jumpsToo && memory[p] == 0xE9)) return p;
  }
  return end;
}

uint32_t GetBits(const uint8_t* bundle, uint32_t position, uint32_t count) {
  uint32_t v = ReadLe32(bundle + position / 8) >> (position & 7);
  return v & ((1u << count) - 1);
}

void SetBits(uint8_t* bundle, uint32_t position, uint32_t count, uint32_t value) {
  uint8_t* p = bundle + position / 8;
  uint32_t shift = position & 7;
  uint32_t mask = ((1u << count) - 1) << shift;
  WriteLe32(p, (ReadLe32(p) & ~mask) | ((value << shift) & mask));
}

}  // namespace

void RunCallAddresses(uint8_t* memory, const uint32_t* registers, bool jumpsToo) {
  const uint32_t length = registers[4];
  if (length >= kMaxInPlaceBlock) return;
  const uint32_t fileOffset = registers[6];
  const int32_t end = int32_t(length) - 4;
  for (int32_t p = 0; p < end;) {
    p = FindCallOpcode(memory, p, end, jumpsToo);
    if (p == end) break;
    p++;
    int32_t offset = int32_t(uint32_t(p) + fileOffset);
    int32_t address = int32_t(ReadLe32(memory + p));
    if (address < 0) {
      if (int32_t(uint32_t(address) + uint32_t(offset)) >= 0)
        WriteLe32(memory + p, uint32_t(address) + 0x1000000);
    } else if (address < 0x1000000) {
      WriteLe32(memory + p, uint32_t(address) - uint32_t(offset));
    }
    p += 4;
  }
}

void RunIa64Branches(uint8_t* memory, const uint32_t* registers) {
  static const uint8_t kMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  const uint32_t length = registers[4];
  if (length >= kMaxInPlaceBlock) return;
  uint32_t fileOffset = registers[6] >> 4;
  for (int32_t p = 0; p < int32_t(length) - 21; p += 16) {
    uint8_t* bundle = memory + p;
    int32_t t = int32_t(bundle[0] & 0x1F) - 16;
    if (t >= 0) {
      uint8_t mask = kMasks[t];
      for (uint32_t slot = 0; slot < 3; slot++) {
        if ((mask & (1u << slot)) == 0) continue;
        uint32_t s = 41 * slot + 5;
        if (GetBits(bundle, s + 37, 4) != 5) continue;
        uint32_t target = GetBits(bundle, s + 13, 20);
        SetBits(bundle, s + 13, 20, (target - fileOffset) & 0xFFFFF);
      }
    }
    fileOffset++;
  }
}

void RunByteDelta(uint8_t* memory, const uint32_t* registers) {
  const uint32_t length = registers[4];
  const uint32_t channels = registers[0];
  WriteLe32(Global(memory, kGlobalBlockPosition), length);
  if (length >= kMaxSplitBlock) return;
  uint32_t source = 0;
  // Channels at or past the length have no bytes.
  for (uint32_t c = 0; c < channels && c < length; c++) {
    uint8_t prev = 0;
    for (uint64_t d = length + c; d < 2 * uint64_t(length); d += channels) {
      prev = uint8_t(prev - memory[source++]);
      memory[d] = prev;
    }
  }
}

void RunRgbPredictor(uint8_t* memory, const uint32_t* registers) {
  const uint32_t length = registers[4];
  // The width is signed: below 3 it makes the prediction look ahead of the current byte.
  const int64_t width = int64_t(int32_t(registers[0])) - 3;
  const uint32_t posR = registers[1];
  WriteLe32(Global(memory, kGlobalBlockPosition), length);
  if (length >= kMaxSplitBlock) return;
  uint8_t* out = memory + length;
  uint32_t source = 0;
  for (uint32_t c = 0; c < 3; c++) {
    uint32_t prev = 0;
    for (uint32_t i = c; i < length; i += 3) {
      int64_t u = int64_t(i) - width;
      uint32_t pred = prev;
      if (u >= 3) {
        // Widths from damaged data may point anywhere: addresses wrap inside the memory.
        uint32_t up = memory[(length + uint32_t(u)) & kFilterMemoryMask];
        uint32_t upLeft = memory[(length + uint32_t(u) - 3) & kFilterMemoryMask];
        int32_t guess = int32_t(prev + up - upLeft);
        int32_t pa = Abs(guess - int32_t(prev));
        int32_t pb = Abs(guess - int32_t(up));
        int32_t pc = Abs(guess - int32_t(upLeft));
        if (pa <= pb && pa <= pc)
          pred = prev;
        else if (pb <= pc)
          pred = up;
        else
          pred = upLeft;
      }
      prev = (pred - memory[source++]) & 0xFF;
      out[i] = uint8_t(prev);
    }
  }
  for (int64_t i = posR; i < int64_t(length) - 2; i += 3) {
    uint8_t g = out[i + 1];
    out[i] = uint8_t(out[i] + g);
    out[i + 2] = uint8_t(out[i + 2] + g);
  }
}

void RunAudioPredictor(uint8_t* memory, const uint32_t* registers) {
  const uint32_t length = registers[4];
  const uint32_t channels = registers[0];
  WriteLe32(Global(memory, kGlobalBlockPosition), length);
  if (length >= kMaxSplitBlock) return;
  uint8_t* out = memory + length;
  uint32_t source = 0;
  for (uint32_t c = 0; c < channels && c < length; c++) {
    AudioChannelPredictor predictor;
    for (uint64_t i = c; i < length; i += channels) {
      const uint32_t residual = memory[source++];
      const uint32_t value = predictor.Predict() - residual;
      out[i] = uint8_t(value);
      predictor.Update(value, residual);
    }
  }
}

void RunCaseMarkers(uint8_t* memory, const uint32_t* registers) {
  const uint32_t length = registers[4];
  if (length >= kMaxSplitBlock) return;
  uint32_t written = 0;
  for (uint32_t p = 0; p < length;) {
    uint8_t b = memory[p++];
    // A marker as the block's last byte has nothing to mark and is copied.
    if (b == 2 && p < length) {
      b = memory[p++];
      if (b != 2) b = uint8_t(b - 32);
    }
    memory[length + written++] = b;
  }
  WriteLe32(Global(memory, kGlobalBlockLength), written);
  WriteLe32(Global(memory, kGlobalBlockPosition), length);
}
