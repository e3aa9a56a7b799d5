// The order-N context model of PPM blocks (PPMd variant H): contexts with binary and
// secondary escape estimation, its update and restart. The range coder is a template
// parameter, so the product decoder, the packer and test coders drive the same model code
// without a call through a table per symbol.
//
// A decoding coder offers GetCount(total), Consume(low, size) and DecodeBit(probability);
// an encoding coder Encode(low, size, total) and EncodeBit(probability, isSymbol). Both
// normalise after every Consume/Encode step themselves.
#pragma once

#include <cstdint>
#include <cstring>

#include "unpack/ppm_allocator.h"

// The next context is usually the found symbol's successor: asking for it early hides much of
// the cache miss that starts every symbol.
#if defined(__GNUC__)
#define KUB_PREFETCH(address) __builtin_prefetch(address)
#else
#define KUB_PREFETCH(address) ((void)0)
#endif

class PpmContextModel {
 public:
  static constexpr int kMaxOrder = 64;
  static constexpr uint32_t kBinScale = 1u << 14;

  PpmContextModel();

  // Makes the memory `size` bytes; false when it cannot be had.
  bool Reserve(uint32_t size) { return alloc_.Reserve(size); }
  void Release();
  bool HasMemory() const { return alloc_.Size() != 0; }
  uint32_t MemorySize() const { return alloc_.Size(); }
  const uint8_t* MemoryBlock() const { return alloc_.Base(); }
  bool HasContext() const { return minContext_ != 0; }
  // Starts the model from scratch with the given order (2 to 64).
  void Start(int order);

  // One symbol: 0 to 255, or -1 when the data does not fit the model.
  template <class Coder>
  int DecodeSymbol(Coder& coder);
  // Codes one symbol; false when the model cannot (only if it is in a damaged state).
  template <class Coder>
  bool EncodeSymbol(Coder& coder, uint8_t symbol);

  // Restarts because the memory was full, since the last Start.
  uint32_t MemoryRestarts() const { return memoryRestarts_; }

 private:
  struct See2Context {
    uint16_t summ;
    uint8_t shift;
    uint8_t count;
    void Init(uint32_t value) {
      shift = kPeriodBits - 4;
      summ = uint16_t(value << shift);
      count = 4;
    }
    uint32_t Mean() {
      uint32_t mean = summ >> shift;
      summ = uint16_t(summ - mean);
      return mean + (mean == 0);
    }
    void Update() {
      if (shift < kPeriodBits && --count == 0) {
        summ = uint16_t(summ + summ);
        count = uint8_t(3 << shift++);
      }
    }
  };
  static constexpr uint8_t kPeriodBits = 7;
  static constexpr uint32_t kInterval = 1u << kPeriodBits;
  static constexpr uint32_t kMaxFreq = 124;
  static constexpr uint32_t kStateSize = 6;

  static uint32_t Load16(const uint8_t* at) {
    uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
  }
  static uint32_t Load32(const uint8_t* at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
  }
  static void Store16(uint8_t* at, uint32_t v) {
    uint16_t w = uint16_t(v);
    std::memcpy(at, &w, 2);
  }

  // Memory access. A context is NumStats (16), then SummFreq (16) and Stats (32) or its one
  // state inline, then Suffix (32). A state is Symbol (8), Freq (8), Successor (32).
  uint32_t Get32(uint32_t at) const {
    uint32_t v;
    std::memcpy(&v, mem_ + at, 4);
    return v;
  }
  void Set32(uint32_t at, uint32_t v) { std::memcpy(mem_ + at, &v, 4); }
  uint32_t Get16(uint32_t at) const {
    uint16_t v;
    std::memcpy(&v, mem_ + at, 2);
    return v;
  }
  void Set16(uint32_t at, uint32_t v) {
    uint16_t w = uint16_t(v);
    std::memcpy(mem_ + at, &w, 2);
  }
  uint32_t NumStats(uint32_t c) const { return Get16(c); }
  void SetNumStats(uint32_t c, uint32_t n) { Set16(c, n); }
  uint32_t SummFreq(uint32_t c) const { return Get16(c + 2); }
  void SetSummFreq(uint32_t c, uint32_t f) { Set16(c + 2, f); }
  uint32_t Stats(uint32_t c) const { return Get32(c + 4); }
  void SetStats(uint32_t c, uint32_t s) { Set32(c + 4, s); }
  uint32_t Suffix(uint32_t c) const { return Get32(c + 8); }
  void SetSuffix(uint32_t c, uint32_t s) { Set32(c + 8, s); }
  static uint32_t OneState(uint32_t c) { return c + 2; }
  uint32_t Sym(uint32_t s) const { return mem_[s]; }
  uint32_t Freq(uint32_t s) const { return mem_[s + 1]; }
  void SetFreq(uint32_t s, uint32_t f) { mem_[s + 1] = uint8_t(f); }
  uint32_t Successor(uint32_t s) const { return Get32(s + 2); }
  void SetSuccessor(uint32_t s, uint32_t c) { Set32(s + 2, c); }
  void CopyState(uint32_t to, uint32_t from) { std::memmove(mem_ + to, mem_ + from, kStateSize); }
  void SwapStates(uint32_t a, uint32_t b) {
    uint8_t t[kStateSize];
    std::memcpy(t, mem_ + a, kStateSize);
    std::memcpy(mem_ + a, mem_ + b, kStateSize);
    std::memcpy(mem_ + b, t, kStateSize);
  }
  // A context the data may lead to: in the unit area.
  bool ValidContext(uint32_t c) const { return c > alloc_.text && c <= alloc_.heapEnd; }

  void Restart();
  void Rescale(uint32_t context);
  uint32_t CreateSuccessors(bool skip, uint32_t suffixState);
  void UpdateModel();
  void Update1(uint32_t context, uint32_t state);
  void Update2(uint32_t context, uint32_t state);
  // The binary probability of the one-state context; null when the context has no suffix.
  uint16_t* BinaryProbability(uint32_t context) {
    uint32_t suffix = Suffix(context);
    if (suffix == 0) return nullptr;
    uint32_t rs = OneState(context);
    hiBitsFlag_ = hiBits2Flag_[Sym(foundState_)];
    uint32_t suffixStats = NumStats(suffix);
    if (suffixStats == 0 || suffixStats > 256 || Freq(rs) == 0) return nullptr;
    return &binSumm_[Freq(rs) - 1][prevSuccess_ + ns2BinIndex_[suffixStats - 1] + hiBitsFlag_ +
                                   2 * hiBits2Flag_[Sym(rs)] + ((runLength_ >> 26) & 0x20)];
  }
  See2Context* EscapeEstimator(uint32_t context, uint32_t unmasked, uint32_t* scale);
  // After a symbol was found: move on or update; the symbol. `text` is the text end before.
  int FinishSymbol(const uint8_t* mem, uint32_t text) {
    const uint8_t* const fs = mem + foundState_;
    const int symbol = fs[0];
    uint32_t next = Load32(fs + 2);
    if (orderFall_ == 0 && next > text) {
      minContext_ = maxContext_ = next;
    } else {
      UpdateModel();
      next = minContext_;
    }
    // The next symbol starts with the context's statistics; in a context of one symbol the
    // same field holds that symbol's successor, the likely context after it. Such a context
    // also reads its suffix.
    KUB_PREFETCH(mem + Load32(mem + next + 4));
    KUB_PREFETCH(mem + Load32(mem + next + 8));
    return symbol;
  }
  // An escape step's totals in a context after masked ones: the escape frequency and the sum
  // of the unmasked states; null when the data does not fit the model.
  See2Context* EscapeTotals(uint32_t context, uint32_t* escape, uint32_t* hi);

  PpmAllocator alloc_;
  uint8_t* mem_ = nullptr;
  uint32_t minContext_ = 0;
  uint32_t maxContext_ = 0;
  uint32_t foundState_ = 0;
  uint32_t numMasked_ = 0;
  uint32_t initEsc_ = 0;
  int32_t orderFall_ = 0;
  int32_t maxOrder_ = 0;
  int32_t runLength_ = 0;
  int32_t initRL_ = 0;
  uint32_t prevSuccess_ = 0;
  uint32_t hiBitsFlag_ = 0;
  uint32_t memoryRestarts_ = 0;
  // 0xFF for a symbol still open in the escape steps of this symbol, 0 once masked.
  uint8_t unmasked_[256];
  uint8_t ns2Index_[256];
  uint8_t ns2BinIndex_[256];
  uint8_t hiBits2Flag_[256];
  uint16_t binSumm_[128][64];
  See2Context see2_[25][16];
  See2Context dummySee2_;
};

// ---- decoding -------------------------------------------------------------------------------
// The model's fields are read into locals first: every store into the model memory goes
// through a byte pointer, which could alias any member, so the compiler would load them again.

template <class Coder>
int PpmContextModel::DecodeSymbol(Coder& coder) {
  uint8_t* const mem = mem_;
  const uint32_t text = alloc_.text;
  const uint32_t heapEnd = alloc_.heapEnd;
  uint32_t mc = minContext_;
  if (mc <= text || mc > heapEnd) return -1;
  const uint32_t previous = foundState_;
  const uint32_t ns = Load16(mem + mc);
  if (ns != 1) {
    const uint32_t summ = Load16(mem + mc + 2);
    uint32_t p = Load32(mem + mc + 4);
    if (p <= text || p > heapEnd) return -1;
    // The first state is the most probable: its successor is asked for during the divisions.
    // An escape and the update of new contexts go on with the suffix.
    const uint32_t likely = Load32(mem + p + 2);
    KUB_PREFETCH(mem + likely);
    const uint32_t suffix = Load32(mem + mc + 8);
    KUB_PREFETCH(mem + suffix);
    // And the statistics of that context, which the next step needs first.
    KUB_PREFETCH(mem + Load32(mem + likely + 4));
    // When the model will be updated, it looks for the symbol in the suffix first.
    if (orderFall_ != 0 || likely <= text) KUB_PREFETCH(mem + Load32(mem + suffix + 4));
    const uint32_t count = coder.GetCount(summ);
    if (count >= summ) return -1;
    uint32_t hi = mem[p + 1];
    if (count < hi) {
      coder.Consume(0, hi);
      const uint32_t success = 2 * hi > summ;
      prevSuccess_ = success;
      runLength_ += int32_t(success);
      foundState_ = p;
      mem[p + 1] = uint8_t(hi + 4);
      Store16(mem + mc + 2, summ + 4);
      if (hi + 4 > kMaxFreq) Rescale(mc);
      return FinishSymbol(mem, text);
    }
    if (previous == 0) return -1;
    prevSuccess_ = 0;
    const uint32_t end = p + ns * kStateSize;
    for (;;) {
      p += kStateSize;
      if (p == end) break;
      const uint32_t f = mem[p + 1];
      hi += f;
      if (hi > count) {
        KUB_PREFETCH(mem + Load32(mem + p + 2));
        coder.Consume(hi - f, f);
        Update1(mc, p);
        return FinishSymbol(mem, text);
      }
    }
    hiBitsFlag_ = hiBits2Flag_[mem[previous]];
    coder.Consume(hi, summ - hi);
    for (uint32_t s = end - ns * kStateSize; s != end; s += kStateSize) unmasked_[mem[s]] = 0;
    numMasked_ = ns;
  } else {
    if (previous == 0) return -1;
    const uint32_t suffix = Load32(mem + mc + 8);
    if (suffix == 0) return -1;
    const uint32_t rs = mc + 2;
    const uint32_t symbol = mem[rs];
    const uint32_t freq = mem[rs + 1];
    const uint32_t hiBits = hiBits2Flag_[mem[previous]];
    hiBitsFlag_ = hiBits;
    const uint32_t suffixStats = Load16(mem + suffix);
    if (suffixStats - 1 >= 256 || freq == 0) return -1;
    uint16_t* const bs =
        &binSumm_[freq - 1][prevSuccess_ + ns2BinIndex_[suffixStats - 1] + hiBits +
                            2 * hiBits2Flag_[symbol] + ((uint32_t(runLength_) >> 26) & 0x20)];
    const uint32_t prob = *bs;
    const uint32_t likely = Load32(mem + rs + 2);
    KUB_PREFETCH(mem + likely);
    KUB_PREFETCH(mem + Load32(mem + likely + 4));
    if (orderFall_ != 0 || likely <= text) KUB_PREFETCH(mem + Load32(mem + suffix + 4));
    if (coder.DecodeBit(prob)) {
      foundState_ = rs;
      mem[rs + 1] = uint8_t(freq + (freq < 128));
      *bs = uint16_t(prob + kInterval - ((prob + 32) >> 7));
      prevSuccess_ = 1;
      runLength_++;
      return FinishSymbol(mem, text);
    }
    KUB_PREFETCH(mem + Load32(mem + suffix + 4));
    const uint32_t lowered = prob - ((prob + 32) >> 7);
    *bs = uint16_t(lowered);
    static const uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
    initEsc_ = kExpEscape[lowered >> 10];
    numMasked_ = 1;
    unmasked_[symbol] = 0;
    prevSuccess_ = 0;
  }
  foundState_ = 0;
  // Escapes: on with the shorter contexts that have symbols not seen yet.
  int result = -1;
  for (;;) {
    const uint32_t masked = numMasked_;
    do {
      orderFall_++;
      mc = Load32(mem + mc + 8);
      if (mc <= text || mc > heapEnd) goto done;
    } while (Load16(mem + mc) == masked);
    minContext_ = mc;
    uint32_t escape;
    uint32_t hi;
    See2Context* const see = EscapeTotals(mc, &escape, &hi);
    if (see == nullptr) goto done;
    const uint32_t scale = escape + hi;
    const uint32_t count = coder.GetCount(scale);
    if (count >= scale) goto done;
    const uint8_t* const first = mem + Load32(mem + mc + 4);
    if (count < hi) {
      // The sum passes the count on an unmasked state, before the end since hi > count.
      const uint8_t* const keep = unmasked_;
      const uint8_t* s = first;
      uint32_t acc = s[1] & keep[s[0]];
      while (acc <= count) {
        s += kStateSize;
        acc += s[1] & keep[s[0]];
      }
      KUB_PREFETCH(mem + Load32(s + 2));
      coder.Consume(acc - s[1], s[1]);
      see->Update();
      Update2(mc, uint32_t(s - mem));
      break;
    }
    coder.Consume(hi, escape);
    const uint8_t* const end = first + Load16(mem + mc) * kStateSize;
    for (const uint8_t* s = first; s != end; s += kStateSize) unmasked_[s[0]] = 0;
    see->summ = uint16_t(see->summ + scale);
    numMasked_ = Load16(mem + mc);
  }
  result = 0;
done:
  // Every symbol starts with nothing masked.
  std::memset(unmasked_, 0xFF, sizeof(unmasked_));
  return result < 0 ? result : FinishSymbol(mem, text);
}

// ---- encoding -------------------------------------------------------------------------------

template <class Coder>
bool PpmContextModel::EncodeSymbol(Coder& coder, uint8_t symbol) {
  uint32_t mc = minContext_;
  if (mc == 0) return false;
  const uint32_t c = symbol;
  if (NumStats(mc) != 1) {
    uint32_t summ = SummFreq(mc);
    uint32_t p = Stats(mc);
    if (Sym(p) == c) {
      uint32_t hi = Freq(p);
      coder.Encode(0, hi, summ);
      prevSuccess_ = 2 * hi > summ;
      runLength_ += int32_t(prevSuccess_);
      foundState_ = p;
      SetFreq(p, hi + 4);
      SetSummFreq(mc, summ + 4);
      if (hi + 4 > kMaxFreq) Rescale(mc);
    } else {
      if (foundState_ == 0) return false;
      prevSuccess_ = 0;
      uint32_t low = Freq(p);
      uint32_t left = NumStats(mc) - 1;
      for (;;) {
        p += kStateSize;
        if (Sym(p) == c) {
          coder.Encode(low, Freq(p), summ);
          Update1(mc, p);
          break;
        }
        low += Freq(p);
        if (--left == 0) {
          hiBitsFlag_ = hiBits2Flag_[Sym(foundState_)];
          coder.Encode(low, summ - low, summ);
          uint32_t n = NumStats(mc);
          for (uint32_t s = Stats(mc), k = 0; k < n; k++, s += kStateSize) unmasked_[Sym(s)] = 0;
          numMasked_ = n;
          foundState_ = 0;
          break;
        }
      }
    }
  } else {
    if (foundState_ == 0) return false;
    uint16_t* bs = BinaryProbability(mc);
    if (bs == nullptr) return false;
    uint32_t rs = OneState(mc);
    uint32_t prob = *bs;
    if (Sym(rs) == c) {
      coder.EncodeBit(prob, true);
      foundState_ = rs;
      SetFreq(rs, Freq(rs) + (Freq(rs) < 128));
      *bs = uint16_t(prob + kInterval - ((prob + 32) >> 7));
      prevSuccess_ = 1;
      runLength_++;
    } else {
      coder.EncodeBit(prob, false);
      *bs = uint16_t(prob - ((prob + 32) >> 7));
      static const uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
      initEsc_ = kExpEscape[*bs >> 10];
      numMasked_ = 1;
      unmasked_[Sym(rs)] = 0;
      prevSuccess_ = 0;
      foundState_ = 0;
    }
  }
  const bool escaped = foundState_ == 0;
  while (foundState_ == 0) {
    do {
      orderFall_++;
      mc = Suffix(mc);
      if (mc == 0) {
        std::memset(unmasked_, 0xFF, sizeof(unmasked_));
        return false;
      }
    } while (NumStats(mc) == numMasked_);
    minContext_ = mc;
    const uint32_t n = NumStats(mc);
    uint32_t unmasked = n - numMasked_;
    uint32_t scale;
    See2Context* see = EscapeEstimator(mc, unmasked, &scale);
    if (see == nullptr) {
      std::memset(unmasked_, 0xFF, sizeof(unmasked_));
      return false;
    }
    uint32_t hi = 0;
    uint32_t low = 0;
    uint32_t found = 0;
    uint32_t p = Stats(mc);
    for (uint32_t k = 0; k < n; k++, p += kStateSize) {
      if (unmasked_[Sym(p)] == 0) continue;
      if (Sym(p) == c) {
        found = p;
        low = hi;
      }
      hi += Freq(p);
    }
    if (found != 0) {
      coder.Encode(low, Freq(found), scale + hi);
      see->Update();
      Update2(mc, found);
    } else {
      coder.Encode(hi, scale, scale + hi);
      for (uint32_t k = 0, s = Stats(mc); k < n; k++, s += kStateSize) unmasked_[Sym(s)] = 0;
      see->summ = uint16_t(see->summ + scale + hi);
      numMasked_ = n;
    }
  }
  if (escaped) std::memset(unmasked_, 0xFF, sizeof(unmasked_));
  FinishSymbol(mem_, alloc_.text);
  return true;
}
