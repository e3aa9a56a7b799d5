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
  void ClearMask() {
    escCount_ = 1;
    std::memset(charMask_, 0, sizeof(charMask_));
  }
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
  // After a symbol was found: move on or update.
  void FinishSymbol() {
    uint32_t successor = Successor(foundState_);
    if (orderFall_ == 0 && successor > alloc_.text)
      minContext_ = maxContext_ = successor;
    else
      UpdateAndClear();
    // The next symbol starts with the context's statistics.
    if (minContext_ != 0 && NumStats(minContext_) != 1) KUB_PREFETCH(mem_ + Stats(minContext_));
  }
  void UpdateAndClear() {
    UpdateModel();
    if (escCount_ == 0) ClearMask();
  }

  template <class Coder>
  bool DecodeSymbol1(Coder& coder, uint32_t context);
  template <class Coder>
  bool DecodeBinSymbol(Coder& coder, uint32_t context);
  template <class Coder>
  bool DecodeSymbol2(Coder& coder, uint32_t context);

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
  uint8_t escCount_ = 0;
  uint32_t prevSuccess_ = 0;
  uint32_t hiBitsFlag_ = 0;
  uint32_t memoryRestarts_ = 0;
  uint8_t charMask_[256];
  uint8_t ns2Index_[256];
  uint8_t ns2BinIndex_[256];
  uint8_t hiBits2Flag_[256];
  uint16_t binSumm_[128][64];
  See2Context see2_[25][16];
  See2Context dummySee2_;
};

// ---- decoding -------------------------------------------------------------------------------

template <class Coder>
bool PpmContextModel::DecodeSymbol1(Coder& coder, uint32_t mc) {
  uint32_t summ = SummFreq(mc);
  uint32_t p = Stats(mc);
  // An escape and the update of new contexts go on with the suffix.
  KUB_PREFETCH(mem_ + Suffix(mc));
  uint32_t count = coder.GetCount(summ);
  if (count >= summ) return false;
  uint32_t hi = Freq(p);
  if (count < hi) {
    KUB_PREFETCH(mem_ + Successor(p));
    coder.Consume(0, hi);
    prevSuccess_ = 2 * hi > summ;
    runLength_ += int32_t(prevSuccess_);
    foundState_ = p;
    SetFreq(p, hi + 4);
    SetSummFreq(mc, summ + 4);
    if (hi + 4 > kMaxFreq) Rescale(mc);
    return true;
  }
  if (foundState_ == 0) return false;
  prevSuccess_ = 0;
  uint32_t left = NumStats(mc) - 1;
  for (;;) {
    p += kStateSize;
    hi += Freq(p);
    if (hi > count) break;
    if (--left == 0) {
      KUB_PREFETCH(mem_ + Suffix(mc));
      hiBitsFlag_ = hiBits2Flag_[Sym(foundState_)];
      coder.Consume(hi, summ - hi);
      uint32_t n = NumStats(mc);
      for (uint32_t s = Stats(mc), k = 0; k < n; k++, s += kStateSize)
        charMask_[Sym(s)] = escCount_;
      numMasked_ = n;
      foundState_ = 0;
      return true;
    }
  }
  KUB_PREFETCH(mem_ + Successor(p));
  coder.Consume(hi - Freq(p), Freq(p));
  Update1(mc, p);
  return true;
}

template <class Coder>
bool PpmContextModel::DecodeBinSymbol(Coder& coder, uint32_t mc) {
  if (foundState_ == 0) return false;
  uint16_t* bs = BinaryProbability(mc);
  if (bs == nullptr) return false;
  uint32_t rs = OneState(mc);
  uint32_t prob = *bs;
  if (coder.DecodeBit(prob)) {
    KUB_PREFETCH(mem_ + Successor(rs));
    foundState_ = rs;
    SetFreq(rs, Freq(rs) + (Freq(rs) < 128));
    *bs = uint16_t(prob + kInterval - ((prob + 32) >> 7));
    prevSuccess_ = 1;
    runLength_++;
  } else {
    KUB_PREFETCH(mem_ + Stats(Suffix(mc)));
    *bs = uint16_t(prob - ((prob + 32) >> 7));
    static const uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
    initEsc_ = kExpEscape[*bs >> 10];
    numMasked_ = 1;
    charMask_[Sym(rs)] = escCount_;
    prevSuccess_ = 0;
    foundState_ = 0;
  }
  return true;
}

template <class Coder>
bool PpmContextModel::DecodeSymbol2(Coder& coder, uint32_t mc) {
  const uint32_t n = NumStats(mc);
  if (n > 256 || numMasked_ >= n) return false;
  uint32_t unmasked = n - numMasked_;
  uint32_t stats = Stats(mc);
  if (stats <= alloc_.text || stats > alloc_.heapEnd) return false;
  uint32_t scale;
  See2Context* see = EscapeEstimator(mc, unmasked, &scale);
  if (see == nullptr) return false;
  // The total of the symbols not masked yet; without branches on the mask, which the
  // processor cannot predict. A masked state adds nothing, in this sum and in the walk below.
  const uint8_t* const first = mem_ + stats;
  const uint8_t* const end = first + n * kStateSize;
  // The whole array is read: ask for all its cache lines at once.
  for (const uint8_t* line = first + 64; line < end; line += 64) KUB_PREFETCH(line);
  const uint8_t escCount = escCount_;
  uint32_t hi = 0;
  uint32_t found = 0;
  for (const uint8_t* s = first; s != end; s += kStateSize) {
    uint32_t keep = charMask_[s[0]] != escCount;
    hi += s[1] & (0u - keep);
    found += keep;
  }
  if (found != unmasked) return false;
  scale += hi;
  uint32_t count = coder.GetCount(scale);
  if (count >= scale) return false;
  if (count < hi) {
    // The sum passes the count on an unmasked state, before the end since hi > count.
    const uint8_t* s = first;
    uint32_t acc = s[1] & (0u - uint32_t(charMask_[s[0]] != escCount));
    while (acc <= count) {
      s += kStateSize;
      acc += s[1] & (0u - uint32_t(charMask_[s[0]] != escCount));
    }
    const uint32_t p = uint32_t(s - mem_);
    KUB_PREFETCH(mem_ + Successor(p));
    coder.Consume(acc - s[1], s[1]);
    see->Update();
    Update2(mc, p);
  } else {
    coder.Consume(hi, scale - hi);
    for (const uint8_t* s = first; s != end; s += kStateSize) charMask_[s[0]] = escCount;
    see->summ = uint16_t(see->summ + scale);
    numMasked_ = n;
  }
  return true;
}

template <class Coder>
int PpmContextModel::DecodeSymbol(Coder& coder) {
  uint32_t mc = minContext_;
  if (!ValidContext(mc)) return -1;
  if (NumStats(mc) != 1) {
    uint32_t stats = Stats(mc);
    if (stats <= alloc_.text || stats > alloc_.heapEnd) return -1;
    if (!DecodeSymbol1(coder, mc)) return -1;
  } else if (!DecodeBinSymbol(coder, mc)) {
    return -1;
  }
  while (foundState_ == 0) {
    do {
      orderFall_++;
      mc = Suffix(mc);
      if (!ValidContext(mc)) return -1;
    } while (NumStats(mc) == numMasked_);
    minContext_ = mc;
    if (!DecodeSymbol2(coder, mc)) return -1;
  }
  int symbol = int(Sym(foundState_));
  FinishSymbol();
  return symbol;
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
          for (uint32_t s = Stats(mc), k = 0; k < n; k++, s += kStateSize)
            charMask_[Sym(s)] = escCount_;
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
      charMask_[Sym(rs)] = escCount_;
      prevSuccess_ = 0;
      foundState_ = 0;
    }
  }
  while (foundState_ == 0) {
    do {
      orderFall_++;
      mc = Suffix(mc);
      if (mc == 0) return false;
    } while (NumStats(mc) == numMasked_);
    minContext_ = mc;
    const uint32_t n = NumStats(mc);
    uint32_t unmasked = n - numMasked_;
    uint32_t scale;
    See2Context* see = EscapeEstimator(mc, unmasked, &scale);
    if (see == nullptr) return false;
    uint32_t hi = 0;
    uint32_t low = 0;
    uint32_t found = 0;
    uint32_t p = Stats(mc);
    for (uint32_t k = 0; k < n; k++, p += kStateSize) {
      if (charMask_[Sym(p)] == escCount_) continue;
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
      for (uint32_t k = 0, s = Stats(mc); k < n; k++, s += kStateSize)
        charMask_[Sym(s)] = escCount_;
      see->summ = uint16_t(see->summ + scale + hi);
      numMasked_ = n;
    }
  }
  FinishSymbol();
  return true;
}
