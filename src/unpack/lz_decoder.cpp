// LZ decoding: block headers and code tables, the symbol loop, match copies and delivery.
#include "unpack/lz_decoder.h"

#include <cassert>
#include <cstring>
#include <type_traits>

#include "crypt/cpu_features.h"
#include "platform/dyn_array.h"
#include "platform/memory.h"
#include "unpack/window_copy.h"

// The match reader is part of the symbol loop; a call per match costs the loop measurably.
#if defined(__GNUC__)
#define KUB_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define KUB_ALWAYS_INLINE inline
#endif

// Branches that go one way most of the time: the code of the other way is laid out of the way
// of the loop's common paths.
#if defined(__GNUC__)
#define KUB_SELDOM(condition) __builtin_expect(!!(condition), 0)
#define KUB_USUALLY(condition) __builtin_expect(!!(condition), 1)
#else
#define KUB_SELDOM(condition) (condition)
#define KUB_USUALLY(condition) (condition)
#endif

// Keeps a value computed where it stands. A load used on one side of a branch would otherwise
// be moved into that side, after the branch.
#if defined(__GNUC__)
#define KUB_COMPUTE_HERE(value) __asm__("" : "+r"(value))
#else
#define KUB_COMPUTE_HERE(value) (void)(value)
#endif

// Builds for x86 made for speed also compile the symbol loop for BMI1 and BMI2, chosen at run
// time: their shifts by a register count take one instruction and leave the flags alone, and
// the loop's chain of bit-register shifts runs measurably faster. Builds made for size keep one.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__OPTIMIZE_SIZE__)
#define KUB_BIT_MANIPULATION_LOOP 1
#define KUB_BIT_MANIPULATION_TARGET __attribute__((target("bmi,bmi2")))
#endif

namespace {

// The buffer is compacted on refill once reading has passed its middle.
constexpr int32_t kCompactThreshold = BitReader::kBufferSize / 2;
// Flush once fewer than this many window bytes are free ahead of WritePos.
constexpr uint32_t kFlushMargin = kMaxLzMatchLength;
// Most bits one LZ step reads: main code, length bits, distance code, distance bits, low code.
constexpr int32_t kMaxStepBits = 15 + 5 + 15 + 14 + 15;
// Widths of the short-code lookups. The main table's codes are mostly short and its lookup is
// the widest; the other alphabets are small, and narrow lookups keep all four tables in the
// first-level cache next to the window traffic (a longer code is searched for, which is rare).
constexpr uint32_t kDistanceQuickBits = 10;
constexpr uint32_t kLowDistanceQuickBits = 7;
constexpr uint32_t kRepeatLengthQuickBits = 9;
// Bits held when a step starts (the register is topped up to this many).
constexpr int32_t kBitsHeldAtStep = 56;
// The low-distance lookup is made before the register is topped up: what a step's longest
// codes and bits before the low code leave must cover it.
static_assert(kBitsHeldAtStep - (kMaxStepBits - kMaxCodeLength) >= int32_t(kLowDistanceQuickBits),
              "the low-distance lookup fits in the bits left before the top-up");

// Most steps between two refill and flush checks: word copies are used when this many longest
// matches fit before the window end.
constexpr int32_t kStepsPerCheck = 128;

// Extra bits after the main-table codes from the first short match on, which their short-code
// entries consume with them: the distance bits of short matches, the length bits of long ones.
struct MainExtraBitTable {
  uint8_t bits[kMainSymbols - kSymbolShortMatch];
};
constexpr MainExtraBitTable MakeMainExtraBits() {
  MainExtraBitTable t{};
  for (int k = 0; k < kShortDistanceSlots; k++) t.bits[k] = ShortDistanceExtraBits[k];
  for (int k = 0; k < kRepeatLengthSymbols; k++)
    t.bits[kSymbolLongMatch - kSymbolShortMatch + k] = LengthExtraBits[k];
  return t;
}
constexpr MainExtraBitTable kMainExtraBits = MakeMainExtraBits();

// Extra bits after each distance code that come before the low-distance code, if any: all of
// them for the short slots, all but the low four for the others.
struct DistanceExtraBitTable {
  uint8_t bits[kDistanceSymbols];
};
constexpr DistanceExtraBitTable MakeDistanceCodeExtraBits() {
  DistanceExtraBitTable t{};
  for (int d = 0; d < kDistanceSymbols; d++)
    t.bits[d] = uint8_t(DistanceExtraBits[d] - (d >= kLowDistanceSlotMin ? kLowDistanceBits : 0));
  return t;
}
constexpr DistanceExtraBitTable kDistanceCodeExtraBits = MakeDistanceCodeExtraBits();
static_assert(kDistanceCodeExtraBits.bits[kLowDistanceSlotMin] == 0, "low slots keep 4 bits");

// Masks for extra-bit counts, 2^count - 1, as BitRegister::Extra takes them.
template <int kCount>
struct ExtraMaskTable {
  uint16_t mask[kCount];
};
template <int kCount>
constexpr ExtraMaskTable<kCount> MakeExtraMasks(const uint8_t (&bits)[kCount]) {
  ExtraMaskTable<kCount> t{};
  for (int i = 0; i < kCount; i++) t.mask[i] = uint16_t((1u << bits[i]) - 1);
  return t;
}
constexpr auto kDistanceCodeExtraMasks = MakeExtraMasks(kDistanceCodeExtraBits.bits);
constexpr auto kLengthExtraMasks = MakeExtraMasks(LengthExtraBits);
constexpr auto kShortDistanceExtraMasks = MakeExtraMasks(ShortDistanceExtraBits);

// Eight bytes as a big-endian number: the first byte's bits come first.
// Written out so that compilers turn it into one load and a byte swap.
inline uint64_t LoadBigEndian64(const uint8_t* p) {
  return (uint64_t{p[0]} << 56) | (uint64_t{p[1]} << 48) | (uint64_t{p[2]} << 40) |
         (uint64_t{p[3]} << 32) | (uint64_t{p[4]} << 24) | (uint64_t{p[5]} << 16) |
         (uint64_t{p[6]} << 8) | uint64_t{p[7]};
}

}  // namespace

LzDecoder::LzDecoder(PackedStream* stream) : stream_(stream) {
  window_ = static_cast<uint8_t*>(MemAlloc(kWindowSize + kWindowSpare));
  if (window_ == nullptr) ReportOutOfMemory();
  // Corrupt data may read window bytes never written; keep what it gets defined.
  MemFill(window_, 0, kWindowSize + kWindowSpare);
  if (CanUseSymbolLoop(SymbolLoop::BitManipulation)) symbolLoop_ = SymbolLoop::BitManipulation;
  ResetState(false);
}

bool LzDecoder::CanUseSymbolLoop(SymbolLoop loop) {
  if (loop == SymbolLoop::Portable) return true;
#ifdef KUB_BIT_MANIPULATION_LOOP
  return DetectedCpuFeatures().bitManipulation;
#else
  return false;
#endif
}

LzDecoder::~LzDecoder() { MemFree(window_); }

void LzDecoder::ResetState(bool solid) {
  if (!solid) {
    state_.TablesValid = false;
    for (uint32_t& d : state_.RecentDistances) d = 0;
    state_.PrevMatchDistance = 0;
    state_.PrevMatchLength = 0;
    MemFill(state_.PreviousLengths, 0, sizeof(state_.PreviousLengths));
    state_.WritePos = 0;
    state_.FlushedPos = 0;
    state_.PpmEscape = 2;
    filters_.ClearFilters();
  }
  input_.ReadPos = 0;
  input_.BitPos = 0;
  state_.DeliveredSize = 0;
  inputFill_ = 0;
  refillMark_ = 0;
}

bool LzDecoder::RefillInput() {
  int32_t unread = inputFill_ - input_.ReadPos;
  if (unread < 0) return false;
  if (input_.ReadPos > kCompactThreshold) {
    if (unread > 0) MemMove(input_.Buffer, input_.Buffer + input_.ReadPos, size_t(unread));
    input_.ReadPos = 0;
    inputFill_ = unread;
  }
  uint32_t room = uint32_t(BitReader::kBufferSize - inputFill_) & ~15u;
  int32_t read = stream_->ReadPacked(input_.Buffer + inputFill_, room);
  if (read > 0) inputFill_ += read;
  refillMark_ = inputFill_ - kRefillSlack;
  return read != -1;
}

void LzDecoder::ReadLevelLengths(uint8_t* lengths) {
  int i = 0;
  while (i < kLevelSymbols) {
    uint32_t length = input_.ReadBits(4);
    if (length == kLevelLengthEscape) {
      uint32_t zeros = input_.ReadBits(4);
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
  if (input_.ReadPos > inputFill_ - 25 && !RefillInput()) return false;
  input_.AlignToByte();
  uint32_t w = input_.PeekBits16();
  if (w & 0x8000) {
    state_.BlockMode = BlockKind::Ppm;
    return contextModel_ != nullptr && contextModel_->StartBlock(*this, &state_.PpmEscape);
  }
  state_.BlockMode = BlockKind::Lz;
  state_.RepeatedLowBits = 0;
  state_.LowRepeatsLeft = 0;
  if ((w & 0x4000) == 0) MemFill(state_.PreviousLengths, 0, sizeof(state_.PreviousLengths));
  input_.SkipBits(2);

  uint8_t levelLengths[kLevelSymbols];
  ReadLevelLengths(levelLengths);
  BuildHuffmanTable(levelTable_, levelLengths, kLevelSymbols);

  uint8_t lengths[kTableLengthsTotal];
  int i = 0;
  while (i < kTableLengthsTotal) {
    if (input_.ReadPos > inputFill_ - 5 && !RefillInput()) return false;
    uint32_t v = DecodeSymbol(input_, levelTable_);
    if (v < 16) {
      lengths[i] = uint8_t((v + state_.PreviousLengths[i]) & 15);
      i++;
    } else if (v == kLevelRepeatShort || v == kLevelRepeatLong) {
      // Nothing precedes the first length: corrupt data.
      if (i == 0) return false;
      uint32_t n = v == kLevelRepeatShort ? input_.ReadBits(3) + 3 : input_.ReadBits(7) + 11;
      for (; n > 0 && i < kTableLengthsTotal; n--, i++) lengths[i] = lengths[i - 1];
    } else {
      uint32_t n = v == kLevelZerosShort ? input_.ReadBits(3) + 3 : input_.ReadBits(7) + 11;
      for (; n > 0 && i < kTableLengthsTotal; n--) lengths[i++] = 0;
    }
  }
  state_.TablesValid = true;
  if (input_.ReadPos > inputFill_) return false;
  BuildHuffmanTable(mainTable_, lengths + kMainLengthsStart, kMainSymbols, kMainExtraBits.bits,
                    kSymbolShortMatch);
  BuildHuffmanTable(distanceTable_, lengths + kDistanceLengthsStart, kDistanceSymbols,
                    kDistanceCodeExtraBits.bits, 0, kDistanceQuickBits);
  BuildHuffmanTable(lowDistanceTable_, lengths + kLowDistanceLengthsStart, kLowDistanceSymbols,
                    nullptr, 0, kLowDistanceQuickBits);
  BuildHuffmanTable(repeatLengthTable_, lengths + kRepeatLengthLengthsStart,
                    kRepeatLengthSymbols, LengthExtraBits, 0, kRepeatLengthQuickBits);
  MemCopy(state_.PreviousLengths, lengths, sizeof(state_.PreviousLengths));
  return true;
}

bool LzDecoder::FinishBlock() {
  uint32_t w = input_.PeekBits16();
  bool newFile;
  bool newTables;
  if (w & 0x8000) {
    newFile = false;
    newTables = true;
    input_.SkipBits(1);
  } else {
    newFile = true;
    newTables = (w & 0x4000) != 0;
    input_.SkipBits(2);
  }
  state_.TablesValid = !newTables;
  if (newFile) return false;
  return BeginBlock();
}

void LzDecoder::CopyMatch(uint32_t length, uint32_t distance) {
  state_.WritePos = CopyMatchInWindow(window_, state_.WritePos & kWindowMask, length, distance);
}

// PPM matches reach 287 bytes, more than the flush margin: deliver first when the copy would
// reach undelivered data.
void LzDecoder::CopyMatchDelivering(uint32_t length, uint32_t distance) {
  uint32_t ahead = (state_.FlushedPos - state_.WritePos) & kWindowMask;
  if (ahead != 0 && length >= ahead) FlushWindow();
  CopyMatch(length, distance);
}

void LzDecoder::DeliverRange(uint32_t start, uint32_t end) {
  if (end < start) {
    DeliverClipped(window_ + start, kWindowSize - start);
    DeliverClipped(window_, end);
  } else {
    DeliverClipped(window_ + start, end - start);
  }
}

void LzDecoder::DeliverClipped(const uint8_t* data, uint32_t size) {
  if (state_.DeliveredSize >= state_.ExpectedSize) return;
  int64_t left = state_.ExpectedSize - state_.DeliveredSize;
  stream_->WriteUnpacked(data, size <= left ? size : uint32_t(left));
  state_.DeliveredSize += size;
}

void LzDecoder::FlushWindow() {
  state_.WritePos &= kWindowMask;
  if (filters_.HasPending()) {
    Delivery delivery(*this);
    filters_.FlushWindow(window_, state_.WritePos, &state_.FlushedPos, delivery);
    return;
  }
  DeliverRange(state_.FlushedPos, state_.WritePos);
  state_.FlushedPos = state_.WritePos;
}

// Filter output is clipped to the expected size like window data: a damaged stream could
// otherwise have a run of filters write far more than the file's size (each run may name up to
// 256 KB of output for a one-byte range). Streams that fit their files never reach the clip.
void LzDecoder::Delivery::DeliverFiltered(const uint8_t* data, uint32_t size) {
  decoder_.DeliverClipped(data, size);
}

int32_t PpmSource::DecodeLiteralRun(LzDecoder& decoder, LiteralRun* run) {
  return DecodePpmLiterals(decoder, run, [this] { return NextPpmByte(); });
}

uint32_t LzDecoder::ReadInputByteNearEnd() {
  RefillInput();
  if (input_.ReadPos >= BitReader::kBufferSize) return 0;
  return input_.Buffer[input_.ReadPos++];
}

// A filter record: a first byte with the body length in its low bits (7 and 8 take one or two
// more bytes), then the body. Both block kinds feed the same queue.
bool LzDecoder::ReadFilterRecordFromBits() {
  uint32_t first = input_.ReadBits(8);
  uint32_t length = (first & 7) + 1;
  if (length == 7)
    length = input_.ReadBits(8) + 7;
  else if (length == 8)
    length = input_.ReadBits(16);
  recordBody_.Resize(int(length));
  uint8_t* body = recordBody_.Data();
  for (uint32_t i = 0; i < length; i++) {
    if (input_.ReadPos >= inputFill_ - 1 && !RefillInput() && i < length - 1) return false;
    body[i] = uint8_t(input_.ReadBits(8));
  }
  return AddFilterRecord(first, length);
}

bool LzDecoder::ReadFilterRecordFromPpm() {
  int32_t first = contextModel_->NextPpmByte();
  if (first == -1) return false;
  uint32_t length = (uint32_t(first) & 7) + 1;
  if (length == 7) {
    int32_t b = contextModel_->NextPpmByte();
    if (b == -1) return false;
    length = uint32_t(b) + 7;
  } else if (length == 8) {
    int32_t high = contextModel_->NextPpmByte();
    if (high == -1) return false;
    int32_t low = contextModel_->NextPpmByte();
    if (low == -1) return false;
    length = uint32_t(high) * 256 + uint32_t(low);
  }
  recordBody_.Resize(int(length));
  uint8_t* body = recordBody_.Data();
  for (uint32_t i = 0; i < length; i++) {
    int32_t b = contextModel_->NextPpmByte();
    if (b == -1) return false;
    body[i] = uint8_t(b);
  }
  return AddFilterRecord(first, length);
}

bool LzDecoder::AddFilterRecord(uint32_t first, uint32_t bodyLength) {
  return filters_.AddFilter(uint8_t(first), recordBody_.Data(), bodyLength,
                            state_.WritePos & kWindowMask, state_.FlushedPos);
}

void LzDecoder::DecodeFile(int32_t version, bool solid, int64_t expectedSize) {
  if (version != 29 && version != 36) return;
  ResetState(solid);
  state_.ExpectedSize = expectedSize;
  if (!RefillInput()) return;
  if ((!solid || !state_.TablesValid) && !BeginBlock()) return;
  for (;;) {
    if (state_.BlockMode == BlockKind::Lz) {
      RunEnd end = symbolLoop_ == SymbolLoop::BitManipulation ? DecodeLzBlocksBitManipulation()
                                                               : DecodeLzBlocksPortable();
      if (end == RunEnd::Return) return;
      if (end == RunEnd::Stop) break;
      continue;
    }
    state_.WritePos &= kWindowMask;
    if (input_.ReadPos > refillMark_ && !RefillInput()) break;
    uint32_t ahead = (state_.FlushedPos - state_.WritePos) & kWindowMask;
    if (ahead < kFlushMargin && ahead != 0) {
      FlushWindow();
      if (state_.DeliveredSize > state_.ExpectedSize) return;
      ahead = (state_.FlushedPos - state_.WritePos) & kWindowMask;
    }
    if (contextModel_ == nullptr) break;
    // Literals up to where the checks above could act again: every byte written brings the
    // undelivered data one nearer.
    const uint32_t free = ahead == 0 ? kWindowSize : ahead;
    const uint32_t count = free > kFlushMargin ? free - kFlushMargin + 1 : 1;
    PpmSource::LiteralRun run{window_, state_.WritePos, count, state_.PpmEscape};
    const int32_t end = contextModel_->DecodeLiteralRun(*this, &run);
    state_.WritePos = run.writePos;
    if (end == -1) break;
    if (end != PpmSource::kRunOpen && !DecodePpmEscape()) break;
  }
  FlushWindow();
}

// After the escape byte: a new block, a filter record, a match, or the escape byte as a literal.
bool LzDecoder::DecodePpmEscape() {
  const int32_t n = contextModel_->NextPpmByte();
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
        int32_t b = contextModel_->NextPpmByte();
        if (b == -1) return false;
        distance = (distance << 8) | uint32_t(b);
      }
      int32_t length = contextModel_->NextPpmByte();
      if (length == -1) return false;
      CopyMatchDelivering(uint32_t(length) + 32, distance + 2);
      return true;
    }
    case 5: {
      int32_t length = contextModel_->NextPpmByte();
      if (length == -1) return false;
      CopyMatchDelivering(uint32_t(length) + 4, 1);
      return true;
    }
    default:
      break;
  }
  window_[state_.WritePos] = uint8_t(state_.PpmEscape);
  state_.WritePos = (state_.WritePos + 1) & kWindowMask;
  return true;
}

// The input bits of the symbol loop: a 64-bit register holding the next `avail` bits at its
// top, taken from the input buffer up to the byte at `next` (the bits consumed so far are
// (next - buffer) * 8 - avail). Loads reach at most 16 bytes past the read position, inside the
// buffer's spare bytes. Load and Save move the position between the register and the reader.
class LzDecoder::BitRegister {
 public:
  explicit BitRegister(BitReader& reader) : reader_(&reader), buffer_(reader.Buffer) {}

  void Load() {
    bits_ = 0;
    avail_ = 0;
    next_ = buffer_ + reader_->ReadPos;
    Fill();
    bits_ <<= reader_->BitPos;
    avail_ -= reader_->BitPos;
  }
  void Save() {
    int32_t position = Position();
    reader_->ReadPos = position >> 3;
    reader_->BitPos = position & 7;
  }
  // Tops the register up to at least kBitsHeldAtStep bits: whole bytes are added while fewer
  // than 56 bits are held, so 56 to 63 are held after.
  void Fill() {
    static_assert(kBitsHeldAtStep == 56, "the top-up sets bits 3 to 5 of the count");
    bits_ |= LoadBigEndian64(next_) >> avail_;
    next_ += (63u - uint32_t(avail_)) >> 3;
    avail_ |= kBitsHeldAtStep;
  }
  int32_t Position() const { return int32_t(next_ - buffer_) * 8 - avail_; }
  const uint8_t* Buffer() const { return buffer_; }
  // The input byte after the bits held.
  const uint8_t* Next() const { return next_; }
  // A code longer than the short-code lookup; consumes it.
  uint32_t Slow(const HuffmanTable& table) {
    uint32_t length;
    uint32_t symbol = DecodeSymbolFromWindow(table, uint32_t(bits_ >> 48), &length);
    bits_ <<= length;
    avail_ -= int32_t(length);
    return symbol;
  }
  // The short-code entry of the code at the top, for a table built with a lookup kBits wide;
  // valid while at least kBits bits are held.
  template <uint32_t kBits = HuffmanTable::kQuickBits>
  uint32_t Quick(const HuffmanTable& table) const {
    return table.Quick[bits_ >> (64 - kBits)];
  }
  // The symbol of a code whose short-code entry is known; consumes the code.
  uint32_t Take(const HuffmanTable& table, uint32_t quick) {
    if (quick == 0) return Slow(table);
    bits_ <<= quick & 63;  // the length; the mask costs nothing on a 64-bit shift
    avail_ -= int32_t(quick & 15);
    return quick >> HuffmanTable::kQuickSymbolShift;
  }

  // For a table built with extra bits (extraBits and firstWithExtra as it was built with):
  // consumes the code and the extra bits after it; what Extra needs for their value goes to
  // *taken.
  uint32_t TakeWithExtra(const HuffmanTable& table, uint32_t quick, const uint8_t* extraBits,
                         uint32_t firstWithExtra, TakenCode* taken) {
    if (quick == 0) {
      uint32_t length;
      uint32_t symbol = DecodeSymbolFromWindow(table, uint32_t(bits_ >> 48), &length);
      if (symbol >= firstWithExtra) length += extraBits[symbol - firstWithExtra];
      quick = (symbol << HuffmanTable::kQuickSymbolShift) | length;
    }
    taken->before = bits_;
    taken->consumed = quick & 63;
    bits_ <<= quick & 63;
    avail_ -= int32_t(quick & 63);
    return quick >> HuffmanTable::kQuickSymbolShift;
  }
  template <uint32_t kBits>
  uint32_t DecodeWithExtra(const HuffmanTable& table, const uint8_t* extraBits,
                           TakenCode* taken) {
    return TakeWithExtra(table, Quick<kBits>(table), extraBits, 0, taken);
  }
  // The value of the extra bits that ended what was taken, mask = 2^(their count) - 1. What
  // was taken is 1 to 32 bits, all in the top half of the register: turning that half left by
  // their count brings them to the bottom (one rotation, and no 64-bit shift for 32-bit code).
  static uint32_t Extra(const TakenCode& taken, uint32_t mask) {
    const uint32_t top = uint32_t(taken.before >> 32);
    const uint32_t n = taken.consumed;
    return ((top << (n & 31)) | (top >> ((32 - n) & 31))) & mask;
  }

 private:
  BitReader* reader_;
  const uint8_t* buffer_;
  uint64_t bits_ = 0;
  int32_t avail_ = 0;
  const uint8_t* next_ = nullptr;  // the input byte after the bits held
};

// The length and distance of a match symbol (256 and above, below the end-of-block symbol);
// false for a repeat of the last match when there was none. distanceQuick: the distance
// table's short-code entry for the bits after the main code.
KUB_ALWAYS_INLINE bool LzDecoder::ReadMatch(uint32_t s, const TakenCode& main,
                                             uint32_t distanceQuick, BitRegister& bits,
                                             MatchHistory& h, Match* match) {
  uint32_t length;
  uint32_t distance;
  if (s >= uint32_t(kSymbolLongMatch)) {
    uint32_t k = s - kSymbolLongMatch;
    length =
        LengthBase[k] + kLongMatchMinLength + BitRegister::Extra(main, kLengthExtraMasks.mask[k]);
    TakenCode taken;
    uint32_t d = bits.TakeWithExtra(distanceTable_, distanceQuick, kDistanceCodeExtraBits.bits, 0,
                                    &taken);
    distance = DistanceBase[d] + 1;
    uint32_t high = BitRegister::Extra(taken, kDistanceCodeExtraMasks.mask[d]);
    if (KUB_USUALLY(d >= uint32_t(kLowDistanceSlotMin))) {
      // The low four bits have a code of their own, which may stand for "as last time".
      distance += high << 4;
      // Looked up before the top-up, as the main code is (the lookup need not wait for the
      // load). Topped up here also when no low code follows: every match then leaves enough
      // bits held for the next main-table lookup.
      const uint32_t lowQuick = bits.Quick<kLowDistanceQuickBits>(lowDistanceTable_);
      bits.Fill();
      if (KUB_SELDOM(h.lowRepeatsLeft > 0)) {
        h.lowRepeatsLeft--;
        distance += h.repeatedLowBits;
      } else {
        uint32_t low = bits.Take(lowDistanceTable_, lowQuick);
        if (low == uint32_t(kLowDistanceRepeat)) {
          h.lowRepeatsLeft = kLowDistanceRepeatCount;
          distance += h.repeatedLowBits;
        } else {
          distance += low;
          h.repeatedLowBits = low;
        }
      }
    } else {
      distance += high;
    }
    length += uint32_t(distance >= kLongerMatchDistance1) +
              uint32_t(distance >= kLongerMatchDistance2);
    h.MoveToFront(kRecentDistanceCount, distance);
  } else if (s >= uint32_t(kSymbolShortMatch)) {
    uint32_t k = s - kSymbolShortMatch;
    distance =
        ShortDistanceBase[k] + 1 + BitRegister::Extra(main, kShortDistanceExtraMasks.mask[k]);
    length = kShortMatchLength;
    h.MoveToFront(kRecentDistanceCount, distance);
  } else if (s >= uint32_t(kSymbolRecentDistance)) {
    const uint32_t k = s - kSymbolRecentDistance;
    distance = k == 0 ? h.recent0 : k == 1 ? h.recent1 : k == 2 ? h.recent2 : h.recent3;
    h.MoveToFront(k, distance);
    TakenCode taken;
    uint32_t r =
        bits.DecodeWithExtra<kRepeatLengthQuickBits>(repeatLengthTable_, LengthExtraBits, &taken);
    length = LengthBase[r] + kRecentMatchMinLength +
             BitRegister::Extra(taken, kLengthExtraMasks.mask[r]);
  } else {  // kSymbolRepeatLast
    if (h.prevLength == 0) return false;
    length = h.prevLength;
    distance = h.prevDistance;
  }
  h.prevDistance = distance;
  h.prevLength = length;
  match->length = length;
  match->distance = distance;
  return true;
}

// Steps of the symbol loop; the block-end or filter symbol that stopped them, or 0. With `loose`
// (std::true_type, std::false_type or a bool) copies go in whole words, for steps that cannot
// reach the window end; otherwise they are exact and wrap, and with `guard` a match that would
// reach undelivered data delivers first.
//
// With std::true_type the steps go on while the write position is below wpLimit and the
// register's next byte below nextLimit, tested after each step; otherwise `steps` steps are
// made. A bound costs a compare with a value that stays put, where a count of steps would be
// one more value for the loop to carry (and, short of registers, to keep in memory). Either
// way the caller sees to the first step.
//
// Every step starts with at least kBitsHeldAtStep bits held, which cover it up to the
// low-distance lookup (then it tops up again); every step leaves at least kQuickBits bits.
// The next main-table entry is looked up before the register is topped up: the lookup need not
// wait for the load. (A code longer than the lookup is decoded after the top-up.) The register
// and the write position are worked on as copies, which the compiler keeps in registers.
template <class Loose>
KUB_ALWAYS_INLINE uint32_t LzDecoder::DecodeSteps(BitRegister* bitsInOut, uint32_t* wpInOut,
                                                  const StepLimits& limits, bool guard,
                                                  uint32_t free, Loose loose) {
  constexpr bool kBounded = std::is_same<Loose, std::true_type>::value;
  int32_t steps = limits.steps;
  uint8_t* const window = window_;
  BitRegister bits = *bitsInOut;
  uint32_t wp = *wpInOut;
  MatchHistory history = MatchHistory::From(state_);
  uint32_t special = 0;
  bits.Fill();
  uint32_t quick = bits.Quick(mainTable_);
  for (bool more = true; more;
       more = kBounded ? wp < limits.wp && bits.Next() < limits.next : --steps > 0) {
    TakenCode taken;
    const uint32_t symbol = bits.TakeWithExtra(mainTable_, quick, kMainExtraBits.bits,
                                               kSymbolShortMatch, &taken);
    // The distance code's entry is looked up before the literal test, for a match: when the
    // test went the wrong way (it goes whichever way the data go), the entry is then loaded
    // by the time the match path starts.
    uint32_t distanceQuick = bits.Quick<kDistanceQuickBits>(distanceTable_);
    KUB_COMPUTE_HERE(distanceQuick);
    if (symbol < 256) {
      window[wp] = uint8_t(symbol);
      wp = loose ? wp + 1 : (wp + 1) & kWindowMask;
      quick = bits.Quick(mainTable_);
      bits.Fill();
      continue;
    }
    // Most matches are long ones: they are told apart first, and the other kinds (with the
    // block end and filter records) are laid out of their way.
    if (KUB_SELDOM(symbol < uint32_t(kSymbolLongMatch)) &&
        symbol < uint32_t(kSymbolRepeatLast)) {  // block end or filter record
      special = symbol;
      break;
    }
    Match match;
    if (ReadMatch(symbol, taken, distanceQuick, bits, history, &match)) {
      const uint32_t src = (wp - match.distance) & kWindowMask;
      if (loose && KUB_USUALLY(src + match.length + kLooseOverrun <= kWindowSize)) {
        uint8_t* const end = window + wp + match.length;
        // Two halves rather than one array: the compiler keeps them in vector registers.
        static_assert(kLooseOverrun == 32, "the spill is kept in two 16-byte halves");
        uint8_t kept0[16], kept1[16];
        std::memcpy(kept0, end, 16);
        std::memcpy(kept1, end + 16, 16);
        CopyMatchLoose(window + wp, window + src, match.length, match.distance & kWindowMask);
        std::memcpy(end, kept0, 16);
        std::memcpy(end + 16, kept1, 16);
        wp += match.length;
      } else {
        assert(wp <= kWindowMask && state_.FlushedPos <= kWindowMask);
        if (guard && match.length >= free && free != kWindowSize) {
          bits.Save();
          state_.WritePos = wp;
          FlushWindow();
        }
        wp = CopyMatchInWindow(window, wp, match.length, match.distance);
      }
    }
    quick = bits.Quick(mainTable_);
    bits.Fill();
  }
  *bitsInOut = bits;
  *wpInOut = wp;
  history.StoreTo(state_);
  return special;
}

// The symbol loop of LZ blocks.
//
// Damaged data never make decoding fail here: every table decodes some symbol, every distance
// is taken modulo the window and every copy stays inside it, so a damaged stream only gives
// wrong bytes, and the caller's CRC check reports the file. The loop only stops when the input
// ends, a block cannot be read, or more than the expected size was delivered.
//
// The refill and flush checks run before every step as the format requires; since one step
// reads at most kMaxStepBits and writes at most kMaxLzMatchLength bytes, the loop works out
// how many steps must pass before either check can fire and runs that many without testing.
//
// Each symbol is written to the window as soon as it is decoded. Away from the window end,
// matches are copied in whole words that may spill past their end; the bytes there are read
// before the copy and put back after it, so the window never holds a wrong byte, even for a
// match whose source lies in that spill (one from almost a whole window back).
KUB_ALWAYS_INLINE LzDecoder::RunEnd LzDecoder::DecodeLzBlocks() {
  BitRegister bits(input_);
  uint32_t wp = 0;
  int32_t refillBits = 0;
  auto load = [&] {
    bits.Load();
    wp = state_.WritePos & kWindowMask;
    refillBits = (refillMark_ + 1) * 8;  // ReadPos > refillMark_  <=>  position >= refillBits
  };
  auto save = [&] {
    bits.Save();
    state_.WritePos = wp;
  };

  load();
  for (;;) {
    if (bits.Position() >= refillBits) {
      save();
      if (!RefillInput()) return RunEnd::Stop;
      load();
    }
    uint32_t ahead = (state_.FlushedPos - wp) & kWindowMask;
    if (ahead < kFlushMargin && ahead != 0) {
      save();
      FlushWindow();
      if (state_.DeliveredSize > state_.ExpectedSize) return RunEnd::Return;
      load();
      // A filter range not yet complete holds delivery back at its start.
      ahead = (state_.FlushedPos - wp) & kWindowMask;
    }
    // Free window bytes before undelivered data (all of it once everything is delivered).
    const uint32_t free = ahead == 0 ? kWindowSize : ahead;
    // Once the input is used up (a refill that brought nothing), every step refills again.
    const int32_t position = bits.Position();
    int32_t steps = position < refillBits ? (refillBits - 1 - position) / kMaxStepBits + 1 : 1;
    const int32_t windowSteps =
        free > kFlushMargin ? int32_t((free - kFlushMargin - 1) / kFlushMargin + 1) : 0;
    // With exactly kFlushMargin bytes free the format's check does not flush, yet a longest
    // match would then fill the window up to the undelivered data, and the positions could no
    // longer tell a full window from an empty one: that step delivers first.
    const bool guard = windowSteps == 0;
    if (windowSteps < steps) steps = windowSteps;
    if (guard) steps = 1;
    if (steps > kStepsPerCheck) steps = kStepsPerCheck;
    StepLimits limits{steps, 0, nullptr};
    // Word copies need room for their spill before the window end: none of these steps can
    // then cross it.
    const bool loose =
        !guard && wp + uint32_t(steps) * kMaxLzMatchLength + kLooseOverrun <= kWindowSize;

#ifdef __OPTIMIZE_SIZE__
    // A build made for size keeps one copy of the loop, which decides per match.
    const uint32_t special = DecodeSteps(&bits, &wp, limits, guard, free, loose);
#else
    // The same checks as bounds: a step starts below the flush margin and far enough from the
    // window end for a longest match and its spill; after a top-up at least kBitsHeldAtStep
    // bits lie before the register's next byte, so a step starts before refillBits while that
    // byte lies below the input bound.
    if (loose) {
      limits.wp = kWindowSize - kMaxLzMatchLength - kLooseOverrun + 1;
      if (free - kFlushMargin < limits.wp - wp) limits.wp = wp + (free - kFlushMargin);
      limits.next = bits.Buffer() + (refillBits + kBitsHeldAtStep + 7) / 8;
    }
    const uint32_t special =
        loose ? DecodeSteps(&bits, &wp, limits, guard, free, std::true_type{})
              : DecodeSteps(&bits, &wp, limits, guard, free, std::false_type{});
#endif

    if (special != 0) {
      save();
      if (special == uint32_t(kSymbolEndOfBlock)) {
        if (!FinishBlock()) return RunEnd::Stop;
        if (state_.BlockMode != BlockKind::Lz) return RunEnd::ModeChanged;
      } else if (!ReadFilterRecordFromBits()) {
        return RunEnd::Stop;
      }
      load();
    }
  }
}

LzDecoder::RunEnd LzDecoder::DecodeLzBlocksPortable() { return DecodeLzBlocks(); }

#ifdef KUB_BIT_MANIPULATION_LOOP
KUB_BIT_MANIPULATION_TARGET LzDecoder::RunEnd LzDecoder::DecodeLzBlocksBitManipulation() {
  return DecodeLzBlocks();
}
#else
// Never chosen in this build (CanUseSymbolLoop), and no second copy of the loop.
LzDecoder::RunEnd LzDecoder::DecodeLzBlocksBitManipulation() { return DecodeLzBlocksPortable(); }
#endif
