// The LZ decoder of the current method (versions 29 and 36): Huffman-coded literals and matches
// over a 4 MiB window, code tables sent per block, solid continuation from file to file.
// Blocks coded with the context model go through a PpmSource; filter records queue filter runs
// that the window flush applies before delivery.
#pragma once

#include <cstdint>

#include "unpack/bit_reader.h"
#include "unpack/filter_queue.h"
#include "unpack/huffman_table.h"
#include "unpack/lz_tables.h"
#include "unpack/packed_stream.h"

class LzDecoder;

// The context model behind PPM blocks. It takes its bytes from the decoder's input through
// LzDecoder::ReadInputByte.
class PpmSource {
 public:
  virtual ~PpmSource() = default;
  // Reads a PPM block header at the current input byte; may replace *escape.
  virtual bool StartBlock(LzDecoder& decoder, int32_t* escape) = 0;
  // The next byte 0..255, or -1 when the data is inconsistent.
  virtual int32_t NextPpmByte() = 0;

  // Literal bytes written straight into the window, so that a byte costs no call of its own.
  struct LiteralRun {
    uint8_t* window;
    uint32_t writePos;  // where the next byte goes; moves on (inside the window) with each
    uint32_t count;     // bytes at most
    int32_t escape;     // the escape byte: it ends the run, taken from the model but not written
  };
  // What ended a run that neither met the escape byte nor failed: count bytes were written,
  // or the input needs a refill before the next byte. The first byte is always decoded: the
  // caller refills before a run.
  static constexpr int32_t kRunOpen = 256;
  // Decodes literals until the escape byte (returned), a failure (-1) or kRunOpen.
  virtual int32_t DecodeLiteralRun(LzDecoder& decoder, LiteralRun* run);
};

enum class BlockKind { Lz, Ppm };

// What the decoder carries from one file of a solid archive to the next, and where it stands.
struct LzDecoderState {
  bool TablesValid = false;
  uint32_t RecentDistances[kRecentDistanceCount] = {};
  uint32_t PrevMatchDistance = 0;
  uint32_t PrevMatchLength = 0;
  uint32_t RepeatedLowBits = 0;
  int32_t LowRepeatsLeft = 0;
  uint8_t PreviousLengths[kTableLengthsTotal] = {};
  BlockKind BlockMode = BlockKind::Lz;
  int32_t PpmEscape = 2;
  uint32_t WritePos = 0;    // next window byte to write
  uint32_t FlushedPos = 0;  // first window byte not yet delivered
  int64_t ExpectedSize = 0;
  int64_t DeliveredSize = 0;
};

class LzDecoder {
 public:
  // InitDecoder: the window and the input buffer are allocated here (failure is fatal).
  explicit LzDecoder(PackedStream* stream);
  ~LzDecoder();
  LzDecoder(const LzDecoder&) = delete;
  LzDecoder& operator=(const LzDecoder&) = delete;

  // Decodes one file or sub-block of expectedSize bytes into the stream; versions other than
  // 29 and 36 produce nothing. Damaged data never fail here: decoding stops or goes on inside
  // the window, and the caller judges the result by the stream's size and CRC.
  void DecodeFile(int32_t version, bool solid, int64_t expectedSize);

  // The symbol loops of this build: the portable one, and where the build has it, the same
  // loop compiled for processors with BMI1 and BMI2. A decoder starts with the fastest one the
  // processor runs; tests pick each in turn.
  enum class SymbolLoop { Portable, BitManipulation };
  static bool CanUseSymbolLoop(SymbolLoop loop);
  // Only a loop that CanUseSymbolLoop allows.
  void UseSymbolLoop(SymbolLoop loop) { symbolLoop_ = loop; }

  // The model behind PPM blocks; without one a PPM block stops the file.
  void SetContextModel(PpmSource* model) { contextModel_ = model; }
  // One input byte for the context model, refilling first near the buffer end; 0 once the
  // buffer is exhausted (only corrupt data gets there).
  uint32_t ReadInputByte() {
    if (input_.ReadPos <= kLastPlainInputByte) return input_.Buffer[input_.ReadPos++];
    return ReadInputByteNearEnd();
  }
  // The input must be refilled before the next step of a PPM block.
  bool InputNeedsRefill() const { return input_.ReadPos > refillMark_; }
  // Every byte read from the stream has been consumed.
  bool InputUsedUp() const { return input_.ReadPos >= inputFill_; }
  // Bits of the input buffer consumed, and bytes read into it.
  int32_t InputBitPosition() const { return input_.ReadPos * 8 + input_.BitPos; }
  int32_t InputFill() const { return inputFill_; }

  const LzDecoderState& State() const { return state_; }
  const uint8_t* Window() const { return window_; }
  FilterQueue& Filters() { return filters_; }

 private:
  enum class RunEnd { Stop, Return, ModeChanged };
  struct Match {
    uint32_t length;
    uint32_t distance;
  };
  class BitRegister;
  // The match state of LzDecoderState while the symbol loop runs, as named scalars: the
  // compiler keeps them in registers, where it must assume that the window's byte stores may
  // change the state's fields.
  struct MatchHistory {
    uint32_t recent0, recent1, recent2, recent3;
    uint32_t prevDistance, prevLength;
    uint32_t repeatedLowBits;
    int32_t lowRepeatsLeft;

    static MatchHistory From(const LzDecoderState& s) {
      return MatchHistory{s.RecentDistances[0], s.RecentDistances[1], s.RecentDistances[2],
                          s.RecentDistances[3], s.PrevMatchDistance,  s.PrevMatchLength,
                          s.RepeatedLowBits,    s.LowRepeatsLeft};
    }
    void StoreTo(LzDecoderState& s) const {
      s.RecentDistances[0] = recent0;
      s.RecentDistances[1] = recent1;
      s.RecentDistances[2] = recent2;
      s.RecentDistances[3] = recent3;
      s.PrevMatchDistance = prevDistance;
      s.PrevMatchLength = prevLength;
      s.RepeatedLowBits = repeatedLowBits;
      s.LowRepeatsLeft = lowRepeatsLeft;
    }
    // Entry k of the recent distances moves to the front and the ones before it one place
    // back (selects, not a loop); k = kRecentDistanceCount puts a new distance in front.
    void MoveToFront(uint32_t k, uint32_t distance) {
      const uint32_t r0 = recent0, r1 = recent1, r2 = recent2;
      recent3 = k >= 3 ? r2 : recent3;
      recent2 = k >= 2 ? r1 : r2;
      recent1 = k >= 1 ? r0 : r1;
      recent0 = distance;
    }
  };
  // A code taken from a BitRegister with its extra bits: the register before it, and the bits
  // taken in all (code length plus extra bits).
  struct TakenCode {
    uint64_t before;
    uint32_t consumed;
  };
  // Hands the filter queue's flush the decoder's delivery.
  class Delivery : public FilterSink {
   public:
    explicit Delivery(LzDecoder& decoder) : decoder_(decoder) {}
    void DeliverRange(uint32_t start, uint32_t end) override { decoder_.DeliverRange(start, end); }
    void DeliverFiltered(const uint8_t* data, uint32_t size) override;
    int64_t DeliveredSize() const override { return decoder_.state_.DeliveredSize; }

   private:
    LzDecoder& decoder_;
  };

  // Input is refilled when fewer than this many bytes are left: one step needs less.
  static constexpr int32_t kRefillSlack = 30;
  // Input bytes up to here are read without looking at the buffer's fill.
  static constexpr int32_t kLastPlainInputByte = BitReader::kBufferSize - kRefillSlack;

  void ResetState(bool solid);
  uint32_t ReadInputByteNearEnd();
  bool RefillInput();
  bool BeginBlock();
  bool FinishBlock();
  void CopyMatch(uint32_t length, uint32_t distance);
  void DeliverRange(uint32_t start, uint32_t end);
  void DeliverClipped(const uint8_t* data, uint32_t size);
  void FlushWindow();
  RunEnd DecodeLzBlocks();
  RunEnd DecodeLzBlocksPortable();
  RunEnd DecodeLzBlocksBitManipulation();
  // How far DecodeSteps goes: a number of steps, or bounds on the write position and the
  // register's next input byte.
  struct StepLimits {
    int32_t steps;
    uint32_t wp;
    const uint8_t* next;
  };
  template <class Loose>
  uint32_t DecodeSteps(BitRegister* bits, uint32_t* wp, const StepLimits& limits, bool guard,
                       uint32_t free, Loose loose);
  bool ReadMatch(uint32_t symbol, const TakenCode& main, uint32_t distanceQuick, BitRegister& bits,
                 MatchHistory& history, Match* match);
  bool DecodePpmEscape();
  void CopyMatchDelivering(uint32_t length, uint32_t distance);
  void ReadLevelLengths(uint8_t* lengths);
  bool ReadFilterRecordFromBits();
  bool ReadFilterRecordFromPpm();
  bool AddFilterRecord(uint32_t first, uint32_t bodyLength);

  BitReader input_;
  PackedStream* stream_;
  PpmSource* contextModel_ = nullptr;
  HuffmanTable mainTable_;
  HuffmanTable distanceTable_;
  HuffmanTable lowDistanceTable_;
  HuffmanTable repeatLengthTable_;
  HuffmanTable levelTable_;
  int32_t inputFill_ = 0;
  int32_t refillMark_ = 0;
  uint8_t* window_ = nullptr;
  SymbolLoop symbolLoop_ = SymbolLoop::Portable;
  LzDecoderState state_;
  FilterQueue filters_;
  DynArray<uint8_t> recordBody_;  // body of the filter record being read
};

// The loop of DecodeLiteralRun, for a source whose next byte comes from `next`.
template <class NextByte>
int32_t DecodePpmLiterals(LzDecoder& decoder, PpmSource::LiteralRun* run, NextByte next) {
  uint32_t wp = run->writePos;
  int32_t end = PpmSource::kRunOpen;
  // The caller has seen to the input for the first byte.
  for (uint32_t n = run->count;;) {
    const int32_t c = next();
    if (c < 0 || c == run->escape) {
      end = c;
      break;
    }
    run->window[wp] = uint8_t(c);
    wp = (wp + 1) & kWindowMask;
    if (--n == 0 || decoder.InputNeedsRefill()) break;
  }
  run->writePos = wp;
  return end;
}
