// A plain LZ decoder written straight from the format's rules, for comparison with LzDecoder:
// bit peeks of three bytes, the linear limit-table search, the refill and flush checks before
// every step, byte-by-byte copies. PPM blocks stop the file, as in LzDecoder without a context
// model; filter records are read plainly and handed to a filter queue of its own. The one rule
// beyond the plain form: a copy that would reach bytes not yet delivered delivers them first
// (a window filled to the last byte looks empty).
#pragma once

#include <cstdint>
#include <vector>

#include "unpack/filter_queue.h"
#include "unpack/lz_tables.h"
#include "unpack/packed_stream.h"

// Decodes one file into the ring buffer `window`: DecodeFile alternates refill and flush checks
// with Step, which decodes one main-table symbol. writePos is where the next byte goes and
// flushedPos is the first byte not yet delivered. Delivery runs through Flush, or through the
// filter queue when filters are pending.
class PlainLzDecoder {
 public:
  // buffer_ holds 0x8000 input bytes plus 64 spare, so the three-byte reads of Peek16 near fill_
  // stay inside the vector.
  explicit PlainLzDecoder(PackedStream* stream)
      : stream_(stream), buffer_(0x8000 + 64, 0), window(kWindowSize, 0) {}

  // Tables are rebuilt unless a solid file follows one that left them valid. Input is topped up
  // once readPos passes refillMark_, 30 bytes before the end of the loaded data. Output is flushed
  // once fewer than kMaxLzMatchLength free bytes remain before writing would overtake flushedPos.
  // The file stops as soon as more than expectedSize bytes have gone out.
  void DecodeFile(bool solid) {
    Reset(solid);
    if (!Refill()) return;
    if ((!solid || !tablesValid) && !BeginBlock()) return;
    for (;;) {
      writePos &= kWindowMask;
      if (readPos > refillMark_ && !Refill()) break;
      // This is the free room ahead of writePos, e.g. flushedPos 100 and writePos 50 give 50; 0
      // means all delivered.
      uint32_t ahead = (flushedPos - writePos) & kWindowMask;
      if (ahead < kMaxLzMatchLength && ahead != 0) {
        Flush();
        if (deliveredSize > expectedSize) return;
      }
      if (!Step()) break;
    }
    Flush();
  }

  // This is the output cap; Clipped trims writes beyond it, and Reset leaves it alone.
  int64_t expectedSize = 0;
  // Counts every byte handed to Clipped, trimmed or not, so it can exceed expectedSize.
  int64_t deliveredSize = 0;
  int32_t readPos = 0;
  // This is the bit offset within buffer_[readPos], kept in 0..7 by Skip.
  int32_t bitPos = 0;
  uint32_t writePos = 0;
  uint32_t flushedPos = 0;
  // Holds the last four match distances, newest first.
  uint32_t recent[4] = {};
  // Symbol 258 repeats the match held in prevDistance and prevLength.
  uint32_t prevDistance = 0;
  uint32_t prevLength = 0;
  // Tells whether the next solid file may keep the current tables.
  bool tablesValid = false;
  bool ppmBlock = false;
  std::vector<uint8_t> window;

 private:
  // limit[l] is the left-justified 16-bit end of all codes up to length l. first[l] is the index
  // in symbols of the first code of length l. symbols is sorted by length, then by symbol value.
  struct Table {
    uint32_t limit[16];
    uint32_t first[16];
    std::vector<uint32_t> symbols;
  };

  // Takes 24 bits big-endian from readPos and drops the bitPos bits already used, e.g. bitPos 3
  // shifts right by 5.
  uint32_t Peek16() const {
    uint32_t v = (uint32_t{buffer_[readPos]} << 16) | (uint32_t{buffer_[readPos + 1]} << 8) |
                 buffer_[readPos + 2];
    return (v >> (8 - bitPos)) & 0xFFFF;
  }
  // Worked case: bitPos 6 with n 5 gives 11, so readPos advances by 1 and bitPos becomes 3.
  void Skip(int n) {
    bitPos += n;
    readPos += bitPos / 8;
    bitPos %= 8;
  }
  // n is at most 16; Bits(0) returns 0, which the zero-extra-bit table entries rely on.
  uint32_t Bits(int n) {
    uint32_t v = Peek16() >> (16 - n);
    Skip(n);
    return v;
  }

  // Builds a canonical code. After length l, codes equals twice the end of the length-l codes in l
  // bits, so limit[l] is that end shifted to 16 bits. For example, lengths {1,1} give codes 4 and
  // a limit[1] of 0x10000, capped to 0xFFFF. Length 0 marks an unused symbol.
  static void Build(Table& t, const uint8_t* lengths, uint32_t n) {
    uint32_t count[16] = {};
    for (uint32_t s = 0; s < n; s++) count[lengths[s] & 15]++;
    count[0] = 0;
    t.symbols.assign(n, 0);
    t.limit[0] = t.first[0] = 0;
    uint32_t codes = 0;
    for (int l = 1; l <= 15; l++) {
      codes = 2 * (codes + count[l]);
      t.limit[l] = codes << (15 - l) > 0xFFFF ? 0xFFFF : codes << (15 - l);
      t.first[l] = t.first[l - 1] + count[l - 1];
    }
    uint32_t next[16];
    for (int l = 0; l < 16; l++) next[l] = t.first[l];
    for (uint32_t s = 0; s < n; s++) {
      if ((lengths[s] & 15) != 0) t.symbols[next[lengths[s] & 15]++] = s;
    }
  }
  // Searches lengths 1 to 14 for the first limit above w and otherwise takes 15. Clearing bit 0
  // keeps w below a limit capped at 0xFFFF. With lengths {1,1}, w 0x8000 gives index (0x8000 >>
  // 15) = 1, the second symbol. An index past the table yields symbols[0].
  uint32_t Decode(const Table& t) {
    uint32_t w = Peek16() & 0xFFFE;
    int l = 15;
    for (int k = 1; k <= 14; k++) {
      if (w < t.limit[k]) {
        l = k;
        break;
      }
    }
    Skip(l);
    uint32_t i = t.first[l] + ((w - t.limit[l - 1]) >> (16 - l));
    return t.symbols[i < t.symbols.size() ? i : 0];
  }

  // A solid file keeps the window, distances, delta lengths, tables and filters; the input
  // position always starts over.
  void Reset(bool solid) {
    if (!solid) {
      tablesValid = false;
      for (uint32_t& d : recent) d = 0;
      prevDistance = prevLength = 0;
      for (uint8_t& l : previous_) l = 0;
      writePos = flushedPos = 0;
      filters_.ClearFilters();
    }
    readPos = bitPos = 0;
    deliveredSize = 0;
    fill_ = refillMark_ = 0;
  }

  // Fails when readPos already ran past the loaded bytes, or when ReadPacked returns -1; a read of
  // 0 counts as success. Unread bytes move to the front only after readPos passes 0x4000. Each
  // read asks for a multiple of 16 bytes.
  bool Refill() {
    int32_t unread = fill_ - readPos;
    if (unread < 0) return false;
    if (readPos > 0x4000) {
      for (int32_t i = 0; i < unread; i++) buffer_[i] = buffer_[readPos + i];
      readPos = 0;
      fill_ = unread;
    }
    int32_t r = stream_->ReadPacked(buffer_.data() + fill_, uint32_t(0x8000 - fill_) & ~15u);
    if (r > 0) fill_ += r;
    refillMark_ = fill_ - 30;
    return r != -1;
  }

  bool BeginBlock() {
    if (readPos > fill_ - 25 && !Refill()) return false;
    // Moves to the next byte boundary and does nothing when already aligned.
    Skip((8 - bitPos) % 8);
    uint32_t w = Peek16();
    ppmBlock = (w & 0x8000) != 0;
    if (ppmBlock) return false;  // no context model here
    lowBits_ = 0;
    lowRepeats_ = 0;
    // With bit 0x4000 clear, the new lengths are deltas from zero rather than from the previous
    // block.
    if ((w & 0x4000) == 0) {
      for (uint8_t& l : previous_) l = 0;
    }
    Skip(2);
    uint8_t level[20];
    for (int i = 0; i < 20;) {
      uint32_t l = Bits(4);
      if (l == 15) {
        uint32_t z = Bits(4);
        if (z == 0) {
          level[i++] = 15;
        } else {
          // A 15 followed by z > 0 means z+2 zeros, e.g. z 3 gives 5, clipped at 20 entries.
          for (z += 2; z > 0 && i < 20; z--) level[i++] = 0;
        }
      } else {
        level[i++] = uint8_t(l);
      }
    }
    Build(level_, level, 20);
    uint8_t lengths[404];
    for (int i = 0; i < 404;) {
      if (readPos > fill_ - 5 && !Refill()) return false;
      uint32_t v = Decode(level_);
      if (v < 16) {
        // Level symbols 0 to 15 add to the previous block's length, modulo 16.
        lengths[i] = uint8_t((v + previous_[i]) & 15);
        i++;
      } else if (v < 18) {
        // A repeat needs an earlier length to copy.
        if (i == 0) return false;
        // Symbol 16 repeats the last length 3 to 10 times and 17 repeats it 11 to 138 times; 18
        // and 19 do the same with zeros.
        uint32_t n = v == 16 ? Bits(3) + 3 : Bits(7) + 11;
        for (; n > 0 && i < 404; n--, i++) lengths[i] = lengths[i - 1];
      } else {
        uint32_t n = v == 18 ? Bits(3) + 3 : Bits(7) + 11;
        for (; n > 0 && i < 404; n--) lengths[i++] = 0;
      }
    }
    tablesValid = true;
    if (readPos > fill_) return false;
    Build(main_, lengths, 299);
    Build(distance_, lengths + 299, 60);
    Build(low_, lengths + 359, 17);
    Build(repeat_, lengths + 376, 28);
    // Kept as the base for the next block's deltas.
    for (int i = 0; i < 404; i++) previous_[i] = lengths[i];
    return true;
  }

  // Runs after symbol 256. A set top bit means a new table header follows. Otherwise the second
  // bit, when clear, lets the next solid file keep the tables, and the file ends.
  bool FinishBlock() {
    uint32_t w = Peek16();
    if (w & 0x8000) {
      Skip(1);
      tablesValid = false;
      return BeginBlock();
    }
    tablesValid = (w & 0x4000) == 0;
    Skip(2);
    return false;
  }

  void Push(uint32_t distance) {
    recent[3] = recent[2];
    recent[2] = recent[1];
    recent[1] = recent[0];
    recent[0] = distance;
  }

  // Copies byte by byte, so a distance shorter than the length repeats a pattern; distance 1 with
  // length 5 writes the last byte five times.
  void Copy(uint32_t length, uint32_t distance) {
    uint32_t ahead = (flushedPos - writePos) & kWindowMask;
    if (ahead != 0 && length >= ahead) Flush();
    for (uint32_t i = 0; i < length; i++) {
      window[writePos] = window[(writePos - distance) & kWindowMask];
      writePos = (writePos + 1) & kWindowMask;
    }
  }

  // Main symbols are split as follows: below 256 literal, 256 block end, 257 filter record, 258
  // last match again. 259 to 262 reuse a recent distance, 263 to 270 are length-2 matches, and 271
  // and up are new matches.
  bool Step() {
    uint32_t s = Decode(main_);
    if (s < 256) {
      window[writePos] = uint8_t(s);
      writePos = (writePos + 1) & kWindowMask;
      return true;
    }
    if (s >= 271) {
      uint32_t k = s - 271;
      uint32_t length = LengthBase[k] + 3 + Bits(LengthExtraBits[k]);
      uint32_t d = Decode(distance_);
      uint32_t distance = DistanceBase[d] + 1;
      uint32_t b = DistanceExtraBits[d];
      // For distance slots above 9, bits beyond four are read directly and shifted up by 4, e.g. b
      // 6 reads 2 bits. The low four bits come from low_, where symbol 16 reuses lowBits_ now and
      // for 15 more matches.
      if (b > 0 && d > 9) {
        if (b > 4) distance += Bits(int(b) - 4) << 4;
        if (lowRepeats_ > 0) {
          lowRepeats_--;
          distance += lowBits_;
        } else {
          uint32_t l = Decode(low_);
          if (l == 16) {
            lowRepeats_ = 15;
            distance += lowBits_;
          } else {
            distance += l;
            lowBits_ = l;
          }
        }
      } else if (b > 0) {
        distance += Bits(int(b));
      }
      // Worked case: a decoded length 3 at distance 0x50000 becomes 5.
      if (distance >= 0x2000) length++;
      if (distance >= 0x40000) length++;
      Push(distance);
      prevDistance = distance;
      prevLength = length;
      Copy(length, distance);
      return true;
    }
    if (s >= 263) {
      uint32_t k = s - 263;
      uint32_t distance = ShortDistanceBase[k] + 1 + Bits(ShortDistanceExtraBits[k]);
      Push(distance);
      prevDistance = distance;
      prevLength = 2;
      Copy(2, distance);
      return true;
    }
    if (s >= 259) {
      uint32_t k = s - 259;
      uint32_t distance = recent[k];
      // Moves the chosen distance to the front, e.g. k 2 turns {a,b,c,d} into {c,a,b,d}.
      for (uint32_t j = k; j > 0; j--) recent[j] = recent[j - 1];
      recent[0] = distance;
      uint32_t r = Decode(repeat_);
      uint32_t length = LengthBase[r] + 2 + Bits(LengthExtraBits[r]);
      prevDistance = distance;
      prevLength = length;
      Copy(length, distance);
      return true;
    }
    if (s == 258) {
      // Does nothing until a first match has set prevLength.
      if (prevLength != 0) Copy(prevLength, prevDistance);
      return true;
    }
    if (s == 256) return FinishBlock();
    return FilterRecord();
  }

  // The low three bits of the first byte give a body length of 1 to 6. A value of 7 reads a byte
  // and adds 7, and a value of 8 reads 16 bits. The record is queued with the current writePos and
  // flushedPos.
  bool FilterRecord() {
    uint32_t first = Bits(8);
    uint32_t length = (first & 7) + 1;
    if (length == 7) length = Bits(8) + 7;
    else if (length == 8) length = Bits(16);
    std::vector<uint8_t> body(length);
    for (uint32_t i = 0; i < length; i++) {
      // Failure to refill is ignored only for the last body byte.
      if (readPos >= fill_ - 1 && !Refill() && i < length - 1) return false;
      body[i] = uint8_t(Bits(8));
    }
    return filters_.AddFilter(uint8_t(first), body.data(), length, writePos, flushedPos);
  }

  // Lets the filter queue deliver window ranges and filtered bytes through this decoder's clipping
  // and counting.
  class Sink : public FilterSink {
   public:
    explicit Sink(PlainLzDecoder& d) : d_(d) {}
    void DeliverRange(uint32_t start, uint32_t end) override { d_.Range(start, end); }
    void DeliverFiltered(const uint8_t* data, uint32_t size) override { d_.Clipped(data, size); }
    int64_t DeliveredSize() const override { return d_.deliveredSize; }

   private:
    PlainLzDecoder& d_;
  };

  // Worked case: expected 100, delivered 90 and size 30 write 10 bytes and leave deliveredSize at
  // 120.
  void Clipped(const uint8_t* data, uint32_t size) {
    if (deliveredSize >= expectedSize) return;
    int64_t left = expectedSize - deliveredSize;
    stream_->WriteUnpacked(data, size <= left ? size : uint32_t(left));
    deliveredSize += size;
  }
  // end below start means the range wraps past the window end; equal values deliver nothing.
  void Range(uint32_t start, uint32_t end) {
    if (end < start) {
      Clipped(window.data() + start, kWindowSize - start);
      Clipped(window.data(), end);
    } else {
      Clipped(window.data() + start, end - start);
    }
  }
  // With pending filters, the queue chooses what goes out and advances flushedPos itself.
  void Flush() {
    if (filters_.HasPending()) {
      Sink sink(*this);
      filters_.FlushWindow(window.data(), writePos, &flushedPos, sink);
      return;
    }
    Range(flushedPos, writePos);
    flushedPos = writePos;
  }

  PackedStream* stream_;
  std::vector<uint8_t> buffer_;
  // fill_ is the number of valid bytes in buffer_.
  int32_t fill_ = 0;
  int32_t refillMark_ = 0;
  // Holds the previous block's 404 code lengths, the base for delta headers.
  uint8_t previous_[404] = {};
  uint32_t lowBits_ = 0;
  int32_t lowRepeats_ = 0;
  Table main_, distance_, low_, repeat_, level_;
  FilterQueue filters_;
};
