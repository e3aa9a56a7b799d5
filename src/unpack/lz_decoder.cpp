// LZ decoding: block headers and code tables, the symbol loop, match copies and delivery.
#include "unpack/lz_decoder.h"

#include <cstring>

#include "platform/dyn_array.h"
#include "platform/memory.h"

namespace {

// Input is refilled when fewer than this many bytes are left: one step needs less.
constexpr int32_t kRefillSlack = 30;
// The buffer is compacted on refill once reading has passed its middle.
constexpr int32_t kCompactThreshold = BitReader::kBufferSize / 2;
// Flush once fewer than this many window bytes are free ahead of WritePos.
constexpr uint32_t kFlushMargin = kMaxLzMatchLength;
// Match copies work in 8-byte chunks and may touch this many bytes past the window end.
constexpr uint32_t kWindowSpare = 8;
// Most bits one LZ step reads: main code, length bits, distance code, distance bits, low code.
constexpr int32_t kMaxStepBits = 15 + 5 + 15 + 14 + 15;

// Eight bytes as a big-endian number: the first byte's bits come first.
// Written out so that compilers turn it into one load and a byte swap.
inline uint64_t LoadBigEndian64(const uint8_t* p) {
  return (uint64_t{p[0]} << 56) | (uint64_t{p[1]} << 48) | (uint64_t{p[2]} << 40) |
         (uint64_t{p[3]} << 32) | (uint64_t{p[4]} << 24) | (uint64_t{p[5]} << 16) |
         (uint64_t{p[6]} << 8) | uint64_t{p[7]};
}

// Compiles to one 8-byte load and store.
inline void Copy8(uint8_t* dst, const uint8_t* src) {
  uint64_t v;
  std::memcpy(&v, src, 8);
  std::memcpy(dst, &v, 8);
}

// Copies length bytes from distance back, strictly as a forward byte-by-byte copy would
// (a distance below the length repeats the last distance bytes). Returns the new write position.
inline uint32_t CopyMatchAt(uint8_t* window, uint32_t wp, uint32_t length, uint32_t distance) {
  uint32_t back = distance & kWindowMask;
  uint32_t src = (wp - distance) & kWindowMask;
  if (wp + length <= kWindowSize && src + length <= kWindowSize) {
    uint8_t* d = window + wp;
    const uint8_t* s = window + src;
    if (back == 0) {
      // The bytes are copied onto themselves.
    } else if (back >= 8 || src > wp) {
      // Whole 8-byte chunks, each reading only bytes that are final by then. The up to 7
      // bytes written past the match are put back: a match from almost a window back may
      // still read them.
      uint64_t after;
      std::memcpy(&after, d + length, 8);
      uint32_t i = 0;
      do {
        Copy8(d + i, s + i);
        i += 8;
      } while (i < length);
      std::memcpy(d + length, &after, 8);
    } else {
      // A period below 8: repeat an 8-byte image of it, stepping by a whole number of
      // periods; the bytes written past the match are put back as above.
      static constexpr uint8_t kStep[8] = {0, 8, 8, 6, 8, 5, 6, 7};  // 8 - 8 % back
      uint8_t pattern[8];
      for (uint32_t j = 0; j < 8; j++) pattern[j] = j < back ? s[j] : pattern[j - back];
      const uint32_t step = kStep[back];
      uint64_t after;
      std::memcpy(&after, d + length, 8);
      uint32_t i = 0;
      do {
        std::memcpy(d + i, pattern, 8);
        i += step;
      } while (i < length);
      std::memcpy(d + length, &after, 8);
    }
    return (wp + length) & kWindowMask;
  }
  for (uint32_t i = 0; i < length; i++) {
    window[wp] = window[src];
    wp = (wp + 1) & kWindowMask;
    src = (src + 1) & kWindowMask;
  }
  return wp;
}

}  // namespace

LzDecoder::LzDecoder(PackedStream* stream) : Stream(stream) {
  SlidingWindow = static_cast<uint8_t*>(MemAlloc(kWindowSize + kWindowSpare));
  if (SlidingWindow == nullptr) ReportOutOfMemory();
  // Corrupt data may read window bytes never written; keep what it gets defined.
  MemFill(SlidingWindow, 0, kWindowSize + kWindowSpare);
  ResetState(false);
}

LzDecoder::~LzDecoder() { MemFree(SlidingWindow); }

void LzDecoder::ResetState(bool solid) {
  if (!solid) {
    TablesValid = false;
    for (uint32_t& d : RecentDistances) d = 0;
    PrevMatchDistance = 0;
    PrevMatchLength = 0;
    MemFill(PreviousLengths, 0, sizeof(PreviousLengths));
    WritePos = 0;
    FlushedPos = 0;
    PpmEscape = 2;
  }
  Input.ReadPos = 0;
  Input.BitPos = 0;
  DeliveredSize = 0;
  InputFill = 0;
  RefillMark = 0;
}

bool LzDecoder::RefillInput() {
  int32_t unread = InputFill - Input.ReadPos;
  if (unread < 0) return false;
  if (Input.ReadPos > kCompactThreshold) {
    if (unread > 0) MemMove(Input.Buffer, Input.Buffer + Input.ReadPos, size_t(unread));
    Input.ReadPos = 0;
    InputFill = unread;
  }
  uint32_t room = uint32_t(BitReader::kBufferSize - InputFill) & ~15u;
  int32_t read = Stream->ReadPacked(Input.Buffer + InputFill, room);
  if (read > 0) InputFill += read;
  RefillMark = InputFill - kRefillSlack;
  return read != -1;
}

void LzDecoder::ReadLevelLengths(uint8_t* lengths) {
  int i = 0;
  while (i < kLevelSymbols) {
    uint32_t length = Input.ReadBits(4);
    if (length == kLevelLengthEscape) {
      uint32_t zeros = Input.ReadBits(4);
      if (zeros == 0) {
        lengths[i++] = kLevelLengthEscape;
      } else {
        for (zeros += 2; zeros > 0 && i < kLevelSymbols; zeros--) lengths[i++] = 0;
      }
    } else {
      lengths[i++] = uint8_t(length);
    }
  }
}

bool LzDecoder::BeginBlock() {
  if (Input.ReadPos > InputFill - 25 && !RefillInput()) return false;
  Input.AlignToByte();
  uint32_t w = Input.PeekBits16();
  if (w & 0x8000) {
    BlockMode = BlockKind::Ppm;
    return ContextModel != nullptr && ContextModel->StartBlock(*this, &PpmEscape);
  }
  BlockMode = BlockKind::Lz;
  RepeatedLowBits = 0;
  LowRepeatsLeft = 0;
  if ((w & 0x4000) == 0) MemFill(PreviousLengths, 0, sizeof(PreviousLengths));
  Input.SkipBits(2);

  uint8_t levelLengths[kLevelSymbols];
  ReadLevelLengths(levelLengths);
  BuildHuffmanTable(LevelTable, levelLengths, kLevelSymbols);

  uint8_t lengths[kTableLengthsTotal];
  int i = 0;
  while (i < kTableLengthsTotal) {
    if (Input.ReadPos > InputFill - 5 && !RefillInput()) return false;
    uint32_t v = DecodeSymbol(Input, LevelTable);
    if (v < 16) {
      lengths[i] = uint8_t((v + PreviousLengths[i]) & 15);
      i++;
    } else if (v == kLevelRepeatShort || v == kLevelRepeatLong) {
      // Nothing precedes the first length: corrupt data.
      if (i == 0) return false;
      uint32_t n = v == kLevelRepeatShort ? Input.ReadBits(3) + 3 : Input.ReadBits(7) + 11;
      for (; n > 0 && i < kTableLengthsTotal; n--, i++) lengths[i] = lengths[i - 1];
    } else {
      uint32_t n = v == kLevelZerosShort ? Input.ReadBits(3) + 3 : Input.ReadBits(7) + 11;
      for (; n > 0 && i < kTableLengthsTotal; n--) lengths[i++] = 0;
    }
  }
  TablesValid = true;
  if (Input.ReadPos > InputFill) return false;
  BuildHuffmanTable(MainTable, lengths + kMainLengthsStart, kMainSymbols);
  BuildHuffmanTable(DistanceTable, lengths + kDistanceLengthsStart, kDistanceSymbols);
  BuildHuffmanTable(LowDistanceTable, lengths + kLowDistanceLengthsStart, kLowDistanceSymbols);
  BuildHuffmanTable(RepeatLengthTable, lengths + kRepeatLengthLengthsStart,
                    kRepeatLengthSymbols);
  MemCopy(PreviousLengths, lengths, sizeof(PreviousLengths));
  return true;
}

bool LzDecoder::FinishBlock() {
  uint32_t w = Input.PeekBits16();
  bool newFile;
  bool newTables;
  if (w & 0x8000) {
    newFile = false;
    newTables = true;
    Input.SkipBits(1);
  } else {
    newFile = true;
    newTables = (w & 0x4000) != 0;
    Input.SkipBits(2);
  }
  TablesValid = !newTables;
  if (newFile) return false;
  return BeginBlock();
}

void LzDecoder::CopyMatch(uint32_t length, uint32_t distance) {
  WritePos = CopyMatchAt(SlidingWindow, WritePos & kWindowMask, length, distance);
}

// PPM matches reach 287 bytes, more than the flush margin: deliver first when the copy would
// reach undelivered data.
void LzDecoder::CopyMatchDelivering(uint32_t length, uint32_t distance) {
  uint32_t ahead = (FlushedPos - WritePos) & kWindowMask;
  if (ahead != 0 && length >= ahead) FlushWindow();
  CopyMatch(length, distance);
}

void LzDecoder::DeliverRange(uint32_t start, uint32_t end) {
  if (end < start) {
    DeliverClipped(SlidingWindow + start, kWindowSize - start);
    DeliverClipped(SlidingWindow, end);
  } else {
    DeliverClipped(SlidingWindow + start, end - start);
  }
}

void LzDecoder::DeliverClipped(const uint8_t* data, uint32_t size) {
  if (DeliveredSize >= ExpectedSize) return;
  int64_t left = ExpectedSize - DeliveredSize;
  Stream->WriteUnpacked(data, size <= left ? size : uint32_t(left));
  DeliveredSize += size;
}

void LzDecoder::FlushWindow() {
  WritePos &= kWindowMask;
  DeliverRange(FlushedPos, WritePos);
  FlushedPos = WritePos;
}

uint32_t LzDecoder::ReadInputByte() {
  if (Input.ReadPos > BitReader::kBufferSize - kRefillSlack) RefillInput();
  if (Input.ReadPos >= BitReader::kBufferSize) return 0;
  return Input.Buffer[Input.ReadPos++];
}

// Filter records are not supported yet: meeting one stops the file.
bool LzDecoder::ReadFilterRecordFromBits() { return false; }
bool LzDecoder::ReadFilterRecordFromPpm() { return false; }

void LzDecoder::DecodeFile(int32_t version, bool solid) {
  if (version != 29 && version != 36) return;
  ResetState(solid);
  if (!RefillInput()) return;
  if ((!solid || !TablesValid) && !BeginBlock()) return;
  for (;;) {
    if (BlockMode == BlockKind::Lz) {
      RunEnd end = DecodeLzBlocks();
      if (end == RunEnd::Return) return;
      if (end == RunEnd::Stop) break;
      continue;
    }
    WritePos &= kWindowMask;
    if (Input.ReadPos > RefillMark && !RefillInput()) break;
    uint32_t ahead = (FlushedPos - WritePos) & kWindowMask;
    if (ahead < kFlushMargin && ahead != 0) {
      FlushWindow();
      if (DeliveredSize > ExpectedSize) return;
    }
    if (!DecodePpmStep()) break;
  }
  FlushWindow();
}

bool LzDecoder::DecodePpmStep() {
  if (ContextModel == nullptr) return false;
  int32_t c = ContextModel->NextPpmByte();
  if (c == -1) return false;
  if (c == PpmEscape) {
    int32_t n = ContextModel->NextPpmByte();
    switch (n) {
      case 0:
        return BeginBlock();
      case -1:
      case 2:
        return false;
      case 3:
        return ReadFilterRecordFromPpm();
      case 4: {
        uint32_t distance = 0;
        for (int i = 0; i < 3; i++) {
          int32_t b = ContextModel->NextPpmByte();
          if (b == -1) return false;
          distance = (distance << 8) | uint32_t(b);
        }
        int32_t length = ContextModel->NextPpmByte();
        if (length == -1) return false;
        CopyMatchDelivering(uint32_t(length) + 32, distance + 2);
        return true;
      }
      case 5: {
        int32_t length = ContextModel->NextPpmByte();
        if (length == -1) return false;
        CopyMatchDelivering(uint32_t(length) + 4, 1);
        return true;
      }
      default:
        break;  // the escape value itself is a literal
    }
  }
  SlidingWindow[WritePos & kWindowMask] = uint8_t(c);
  WritePos = (WritePos + 1) & kWindowMask;
  return true;
}

// The symbol loop of LZ blocks. Bit and write positions live in locals here and are stored
// back before anything else looks at them. The refill and flush checks run before every step
// as the format requires; since one step reads at most kMaxStepBits and writes at most
// kMaxLzMatchLength bytes, the loop works out how many steps must pass before either check
// can fire and runs that many without testing.
//
// Input bits come through a 64-bit register holding the next `avail` bits at its top, taken
// from the input buffer up to byte `bytePos` (the bits consumed so far: bytePos * 8 - avail).
// Loads reach at most 16 bytes past the read position, inside the buffer's spare bytes.
LzDecoder::RunEnd LzDecoder::DecodeLzBlocks() {
  uint8_t* const window = SlidingWindow;
  const uint8_t* const buf = Input.Buffer;
  uint64_t bitBuffer = 0;
  int32_t avail = 0;
  int32_t bytePos = 0;
  uint32_t wp = 0;
  int32_t refillBits = 0;
  // Tops the register up to at least 56 bits.
  auto fill = [&] {
    bitBuffer |= LoadBigEndian64(buf + bytePos) >> avail;
    bytePos += (63 - avail) >> 3;
    avail |= 56;
  };
  auto load = [&] {
    bitBuffer = 0;
    avail = 0;
    bytePos = Input.ReadPos;
    fill();
    bitBuffer <<= Input.BitPos;
    avail -= Input.BitPos;
    wp = WritePos & kWindowMask;
    refillBits = (RefillMark + 1) * 8;  // ReadPos > RefillMark  <=>  bit position >= refillBits
  };
  auto bitPosition = [&] { return bytePos * 8 - avail; };
  auto save = [&] {
    int32_t bitPos = bitPosition();
    Input.ReadPos = bitPos >> 3;
    Input.BitPos = bitPos & 7;
    WritePos = wp;
  };
  auto bits = [&](uint32_t n) {  // n from 0 to 16
    uint32_t v = uint32_t((bitBuffer >> 32) >> (32 - n));
    bitBuffer <<= n;
    avail -= int32_t(n);
    return v;
  };
  auto decode = [&](const HuffmanTable& table) {
    uint32_t length;
    uint32_t symbol = DecodeSymbolFromWindow(table, uint32_t(bitBuffer >> 48), &length);
    bitBuffer <<= length;
    avail -= int32_t(length);
    return symbol;
  };

  load();
  for (;;) {
    if (bitPosition() >= refillBits) {
      save();
      if (!RefillInput()) return RunEnd::Stop;
      load();
    }
    uint32_t ahead = (FlushedPos - wp) & kWindowMask;
    if (ahead < kFlushMargin && ahead != 0) {
      save();
      FlushWindow();
      if (DeliveredSize > ExpectedSize) return RunEnd::Return;
      load();
      ahead = 0;
    }
    // Free window bytes before undelivered data (all of it once everything is delivered).
    uint32_t free = ahead == 0 ? kWindowSize : ahead;
    // Once the input is used up (a refill that brought nothing), every step refills again.
    int32_t bitPos = bitPosition();
    int32_t steps = bitPos < refillBits ? (refillBits - 1 - bitPos) / kMaxStepBits + 1 : 1;
    int32_t windowSteps =
        free > kFlushMargin ? int32_t((free - kFlushMargin - 1) / kFlushMargin + 1) : 0;
    // With exactly kFlushMargin bytes free the format's check does not flush, yet a longest
    // match would then fill the window up to the undelivered data, and the positions could no
    // longer tell a full window from an empty one: that step delivers first.
    const bool guard = windowSteps == 0;
    if (windowSteps < steps) steps = windowSteps;
    if (guard) steps = 1;

    for (; steps > 0; steps--) {
      // 56 bits cover a step up to the low-distance code, which tops up again.
      fill();
      uint32_t s = decode(MainTable);
      if (s < 256) {
        window[wp] = uint8_t(s);
        wp = (wp + 1) & kWindowMask;
        continue;
      }
      uint32_t length;
      uint32_t distance;
      if (s >= uint32_t(kSymbolLongMatch)) {
        uint32_t k = s - kSymbolLongMatch;
        length = LengthBase[k] + kLongMatchMinLength + bits(LengthExtraBits[k]);
        uint32_t d = decode(DistanceTable);
        distance = DistanceBase[d] + 1;
        uint32_t b = DistanceExtraBits[d];
        if (b > 0) {
          if (d >= uint32_t(kLowDistanceSlotMin)) {
            if (b > uint32_t(kLowDistanceBits)) distance += bits(b - kLowDistanceBits) << 4;
            if (LowRepeatsLeft > 0) {
              LowRepeatsLeft--;
              distance += RepeatedLowBits;
            } else {
              fill();
              uint32_t low = decode(LowDistanceTable);
              if (low == uint32_t(kLowDistanceRepeat)) {
                LowRepeatsLeft = kLowDistanceRepeatCount;
                distance += RepeatedLowBits;
              } else {
                distance += low;
                RepeatedLowBits = low;
              }
            }
          } else {
            distance += bits(b);
          }
        }
        if (distance >= kLongerMatchDistance1) {
          length++;
          if (distance >= kLongerMatchDistance2) length++;
        }
        RecentDistances[3] = RecentDistances[2];
        RecentDistances[2] = RecentDistances[1];
        RecentDistances[1] = RecentDistances[0];
        RecentDistances[0] = distance;
      } else if (s >= uint32_t(kSymbolShortMatch)) {
        uint32_t k = s - kSymbolShortMatch;
        distance = ShortDistanceBase[k] + 1 + bits(ShortDistanceExtraBits[k]);
        length = kShortMatchLength;
        RecentDistances[3] = RecentDistances[2];
        RecentDistances[2] = RecentDistances[1];
        RecentDistances[1] = RecentDistances[0];
        RecentDistances[0] = distance;
      } else if (s >= uint32_t(kSymbolRecentDistance)) {
        uint32_t k = s - kSymbolRecentDistance;
        distance = RecentDistances[k];
        for (uint32_t j = k; j > 0; j--) RecentDistances[j] = RecentDistances[j - 1];
        RecentDistances[0] = distance;
        uint32_t r = decode(RepeatLengthTable);
        length = LengthBase[r] + kRecentMatchMinLength + bits(LengthExtraBits[r]);
      } else if (s == uint32_t(kSymbolRepeatLast)) {
        if (PrevMatchLength == 0) continue;
        length = PrevMatchLength;
        distance = PrevMatchDistance;
      } else {
        save();
        if (s == uint32_t(kSymbolEndOfBlock)) {
          if (!FinishBlock()) return RunEnd::Stop;
          if (BlockMode != BlockKind::Lz) return RunEnd::ModeChanged;
        } else if (!ReadFilterRecordFromBits()) {
          return RunEnd::Stop;
        }
        load();
        break;
      }
      PrevMatchDistance = distance;
      PrevMatchLength = length;
      if (guard && length >= free && free != kWindowSize) {
        save();
        FlushWindow();
      }
      wp = CopyMatchAt(window, wp, length, distance);
    }
  }
}
