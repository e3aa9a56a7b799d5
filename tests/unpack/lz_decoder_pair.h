// The decoder under test next to the plain one, fed the same packed bytes: the differential
// tests decode with both and require the same output, state and input position.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plain_lz_decoder.h"
#include "unpack/lz_decoder.h"

// The symbol loops this build can run on this processor; the differential tests check each.
inline std::vector<LzDecoder::SymbolLoop> UsableSymbolLoops() {
  std::vector<LzDecoder::SymbolLoop> loops;
  for (LzDecoder::SymbolLoop loop :
       {LzDecoder::SymbolLoop::Portable, LzDecoder::SymbolLoop::BitManipulation}) {
    if (LzDecoder::CanUseSymbolLoop(loop)) loops.push_back(loop);
  }
  return loops;
}

inline const char* SymbolLoopName(LzDecoder::SymbolLoop loop) {
  return loop == LzDecoder::SymbolLoop::Portable ? "portable loop" : "BMI2 loop";
}

struct LzDecoderPair {
  explicit LzDecoderPair(LzDecoder::SymbolLoop loop) { fast.UseSymbolLoop(loop); }

  PackedStream fastStream;
  PackedStream plainStream;
  LzDecoder fast{&fastStream};
  PlainLzDecoder plain{&plainStream};

  // One file of packed data, checked and not written, into both.
  void Decode(const std::vector<uint8_t>& packed, bool solid, int64_t expectedSize) {
    for (PackedStream* stream : {&fastStream, &plainStream}) {
      stream->ResetStream();
      stream->SetMemoryInput(packed.data(), packed.size());
      StreamFile file;
      file.packedSize = int64_t(packed.size());
      file.use = UnpackedUse::CheckOnly;
      stream->StartFile(file);
    }
    plain.expectedSize = expectedSize;
    fast.DecodeFile(29, solid, expectedSize);
    plain.DecodeFile(solid);
  }

  // Both ended alike; the whole window too when asked (it is large to compare every time).
  void ExpectSameEnd(bool compareWindow) const {
    ASSERT_EQ(fastStream.UnpackedWritten(), plainStream.UnpackedWritten());
    ASSERT_EQ(fastStream.UnpackedCrc(), plainStream.UnpackedCrc());
    const LzDecoderState& state = fast.State();
    ASSERT_EQ(state.DeliveredSize, plain.deliveredSize);
    ASSERT_EQ(state.WritePos, plain.writePos);
    ASSERT_EQ(state.FlushedPos, plain.flushedPos);
    ASSERT_EQ(fast.InputBitPosition(), plain.readPos * 8 + plain.bitPos);
    ASSERT_EQ(state.TablesValid, plain.tablesValid);
    ASSERT_EQ(state.BlockMode == BlockKind::Ppm, plain.ppmBlock);
    ASSERT_EQ(state.PrevMatchLength, plain.prevLength);
    ASSERT_EQ(state.PrevMatchDistance, plain.prevDistance);
    for (int i = 0; i < kRecentDistanceCount; i++) {
      ASSERT_EQ(state.RecentDistances[i], plain.recent[i]) << i;
    }
    if (compareWindow) ASSERT_EQ(std::memcmp(fast.Window(), plain.window.data(), kWindowSize), 0);
  }
};
