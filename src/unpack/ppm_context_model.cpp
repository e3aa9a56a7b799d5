// The context model's start, restart and update: everything that does not touch the coder.
#include "unpack/ppm_context_model.h"

PpmContextModel::PpmContextModel() {
  ns2BinIndex_[0] = 0;
  ns2BinIndex_[1] = 2;
  for (int i = 2; i < 11; i++) ns2BinIndex_[i] = 4;
  for (int i = 11; i < 256; i++) ns2BinIndex_[i] = 6;
  int i = 0;
  for (; i < 3; i++) ns2Index_[i] = uint8_t(i);
  // After 0, 1, 2, the values from 3 on repeat in runs of 1, 2, 3, ... bytes, e.g. 3 once, 4
  // twice, 5 three times; runs 1 to 22 cover 253 entries, so the largest value is 24, the last row
  // of see2_.
  for (int m = i, k = 1, step = 1; i < 256; i++) {
    ns2Index_[i] = uint8_t(m);
    if (--k == 0) {
      k = ++step;
      m++;
    }
  }
  for (i = 0; i < 256; i++) hiBits2Flag_[i] = i < 0x40 ? 0 : 8;
  // A 0xFF entry marks a symbol as unmasked; EscapeTotals ANDs frequencies with it.
  std::memset(unmasked_, 0xFF, sizeof(unmasked_));
  dummySee2_.summ = 0;
  // A context holding all 256 symbols is given this estimator, with a scale of 1, by
  // EscapeEstimator.
  dummySee2_.shift = kPeriodBits;
  dummySee2_.count = 64;
}

void PpmContextModel::Release() {
  alloc_.Release();
  mem_ = nullptr;
  minContext_ = maxContext_ = foundState_ = 0;
}

void PpmContextModel::Start(int order) {
  maxOrder_ = order;
  memoryRestarts_ = 0;
  Restart();
}

void PpmContextModel::Restart() {
  mem_ = alloc_.Base();
  std::memset(unmasked_, 0xFF, sizeof(unmasked_));
  alloc_.Init();
  // The run-length start is the negated order, capped at 12, minus 1, e.g. order 6 gives −7 and
  // order 16 gives −13.
  initRL_ = -(maxOrder_ < 12 ? maxOrder_ : 12) - 1;
  uint32_t mc = alloc_.AllocContext();
  minContext_ = maxContext_ = mc;
  SetSuffix(mc, 0);
  orderFall_ = maxOrder_;
  SetNumStats(mc, 256);
  SetSummFreq(mc, 257);
  // 256 states take 128 units, so two states fill one unit; each symbol starts with frequency 1,
  // making the sum 256 + 1 for the escape.
  uint32_t stats = alloc_.AllocUnits(256 / 2);
  SetStats(mc, stats);
  foundState_ = stats;
  runLength_ = initRL_;
  prevSuccess_ = 0;
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t s = stats + i * kStateSize;
    mem_[s] = uint8_t(i);
    mem_[s + 1] = 1;
    SetSuccessor(s, 0);
  }
  static const uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                          0x64A1, 0x5ABC, 0x6632, 0x6051};
  // Each of the 128 rows repeats the eight initial escape values eight times, scaled down by the
  // row number + 2.
  for (int i = 0; i < 128; i++)
    for (int k = 0; k < 8; k++)
      for (int m = 0; m < 64; m += 8)
        binSumm_[i][k + m] = uint16_t(kBinScale - kInitBinEsc[k] / (i + 2));
  // Each row of see2_ starts from 5 × row + 10, e.g. 10, 15, 20.
  for (int i = 0; i < 25; i++)
    for (int k = 0; k < 16; k++) see2_[i][k].Init(5 * i + 10);
}

void PpmContextModel::Rescale(uint32_t mc) {
  const uint32_t oldNs = NumStats(mc);
  const uint32_t stats = Stats(mc);
  // The found symbol moves to the front.
  for (uint32_t p = foundState_; p != stats; p -= kStateSize) SwapStates(p, p - kStateSize);
  SetFreq(stats, Freq(stats) + 4);
  uint32_t summ = SummFreq(mc) + 4;
  // escFreq starts as the sum minus the first frequency; after every other frequency is
  // subtracted, only the escape's share is left.
  int32_t escFreq = int32_t(summ) - int32_t(Freq(stats));
  // Halving adds 1 first when orderFall_ is nonzero, so a frequency of 1 survives; otherwise 1
  // halves to 0 and the state is dropped, e.g. 5 becomes 3 or 2.
  const uint32_t adder = orderFall_ != 0;
  SetFreq(stats, (Freq(stats) + adder) >> 1);
  summ = Freq(stats);
  uint32_t p = stats;
  for (uint32_t i = oldNs - 1; i > 0; i--) {
    p += kStateSize;
    escFreq -= int32_t(Freq(p));
    SetFreq(p, (Freq(p) + adder) >> 1);
    summ += Freq(p);
    // Insertion sort keeps the states in falling frequency order after halving.
    if (Freq(p) > Freq(p - kStateSize)) {
      uint8_t moving[kStateSize];
      std::memcpy(moving, mem_ + p, kStateSize);
      uint32_t q = p;
      do {
        CopyState(q, q - kStateSize);
        q -= kStateSize;
      } while (q != stats && moving[1] > Freq(q - kStateSize));
      std::memcpy(mem_ + q, moving, kStateSize);
    }
  }
  uint32_t ns = oldNs;
  // Sorting puts the zero-frequency states at the end; they are dropped and their count goes to
  // the escape.
  if (Freq(p) == 0) {
    uint32_t zeros = 0;
    do {
      zeros++;
      p -= kStateSize;
    } while (Freq(p) == 0);
    escFreq += int32_t(zeros);
    ns -= zeros;
    SetNumStats(mc, ns);
    // A single survivor turns the context into its one-state form: the stats block is freed and
    // the state's frequency is halved, rounding up, once per halving of the escape down to 1.
    if (ns == 1) {
      uint8_t first[kStateSize];
      std::memcpy(first, mem_ + stats, kStateSize);
      do {
        first[1] = uint8_t(first[1] - (first[1] >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      alloc_.FreeUnits(stats, (oldNs + 1) >> 1);
      std::memcpy(mem_ + OneState(mc), first, kStateSize);
      foundState_ = OneState(mc);
      return;
    }
  }
  escFreq -= escFreq >> 1;
  summ += uint32_t(escFreq);
  SetSummFreq(mc, summ);
  uint32_t n0 = (oldNs + 1) >> 1;
  uint32_t n1 = (ns + 1) >> 1;
  // The stats block shrinks when the state pairs drop, e.g. 9 states in 5 units cut to 4 states
  // need 2 units.
  if (n0 != n1) SetStats(mc, alloc_.ShrinkUnits(stats, n0, n1));
  foundState_ = Stats(mc);
}

uint32_t PpmContextModel::CreateSuccessors(bool skip, uint32_t suffixState) {
  uint32_t pc = minContext_;
  const uint32_t upBranch = Successor(foundState_);
  const uint32_t symbol = Sym(foundState_);
  uint32_t ps[kMaxOrder];
  uint32_t count = 0;
  bool walk = true;
  // The found state itself is included only when skip is false; the walk then stops at once if
  // minContext_ is the root.
  if (!skip) {
    ps[count++] = foundState_;
    if (Suffix(pc) == 0) walk = false;
  }
  if (walk) {
    uint32_t p = 0;
    // A suffix state already found by UpdateModel saves the first search in the suffix context.
    if (suffixState != 0) {
      p = suffixState;
      pc = Suffix(pc);
    }
    for (;;) {
      if (p == 0) {
        pc = Suffix(pc);
        if (pc == 0) return 0;
        if (NumStats(pc) != 1) {
          p = Stats(pc);
          uint32_t end = p + NumStats(pc) * kStateSize;
          while (Sym(p) != symbol) {
            p += kStateSize;
            if (p >= end) return 0;
          }
        } else {
          p = OneState(pc);
        }
      }
      // Walking down the suffixes collects each state that still points to the same text position;
      // the first one with another successor gives the context to build on.
      if (Successor(p) != upBranch) {
        pc = Successor(p);
        break;
      }
      if (count >= uint32_t(kMaxOrder)) return 0;
      ps[count++] = p;
      p = 0;
      if (Suffix(pc) == 0) break;
    }
  }
  if (count == 0) return pc;
  // upBranch is a text offset: the new contexts predict the symbol stored there, with successor
  // upBranch + 1.
  if (upBranch >= alloc_.Size()) return 0;
  uint8_t up[kStateSize];
  up[0] = mem_[upBranch];
  uint32_t upSuccessor = upBranch + 1;
  std::memcpy(up + 2, &upSuccessor, 4);
  if (NumStats(pc) != 1) {
    if (pc <= alloc_.text) return 0;
    uint32_t p = Stats(pc);
    uint32_t end = p + NumStats(pc) * kStateSize;
    while (Sym(p) != up[0]) {
      p += kStateSize;
      if (p >= end) return 0;
    }
    // The new symbol's frequency grows with its share in pc, e.g. cf 2 against s0 10 gives 1, cf 6
    // against s0 4 gives 1 + 23 / 8 = 3; s0 of 0 with a large cf gives up instead of dividing by
    // it.
    uint32_t cf = Freq(p) - 1;
    uint32_t s0 = SummFreq(pc) - NumStats(pc) - cf;
    if (2 * cf > s0 && s0 == 0) return 0;
    up[1] = uint8_t(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
  } else {
    up[1] = uint8_t(Freq(OneState(pc)));
  }
  // Contexts are built from the shortest order upwards, each new one the suffix of the next and
  // the successor of its collected state; the longest one is returned.
  do {
    uint32_t child = alloc_.AllocContext();
    if (child == 0) return 0;
    SetNumStats(child, 1);
    std::memcpy(mem_ + OneState(child), up, kStateSize);
    SetSuffix(child, pc);
    SetSuccessor(ps[--count], child);
    pc = child;
  } while (count != 0);
  return pc;
}

void PpmContextModel::UpdateModel() {
  uint8_t fs[kStateSize];
  std::memcpy(fs, mem_ + foundState_, kStateSize);
  const uint32_t fsSymbol = fs[0];
  const uint32_t fsFreq = fs[1];
  uint32_t fsSuccessor;
  std::memcpy(&fsSuccessor, fs + 2, 4);
  uint32_t p = 0;
  uint32_t pc;
  // A rare symbol is also made more likely in the suffix context, by 2 (moving it one place
  // forward if it passes its neighbour) or, in a one-state context, by 1 up to 32; a symbol
  // missing there restarts the model.
  if (fsFreq < kMaxFreq / 4 && (pc = Suffix(minContext_)) != 0) {
    if (NumStats(pc) != 1) {
      p = Stats(pc);
      if (Sym(p) != fsSymbol) {
        uint32_t end = p + NumStats(pc) * kStateSize;
        do {
          p += kStateSize;
          if (p >= end) goto restart;
        } while (Sym(p) != fsSymbol);
        if (Freq(p) >= Freq(p - kStateSize)) {
          SwapStates(p, p - kStateSize);
          p -= kStateSize;
        }
      }
      if (Freq(p) < kMaxFreq - 9) {
        SetFreq(p, Freq(p) + 2);
        SetSummFreq(pc, SummFreq(pc) + 2);
      }
    } else {
      p = OneState(pc);
      SetFreq(p, Freq(p) + (Freq(p) < 32));
    }
  }
  // At the maximum order the successors are built at once, without the found state, and a failure
  // restarts the model.
  if (orderFall_ == 0) {
    uint32_t c = CreateSuccessors(true, p);
    SetSuccessor(foundState_, c);
    minContext_ = maxContext_ = c;
    if (c == 0) goto restart;
    return;
  }
  {
    // Otherwise the symbol goes to the text, and the new states point to the text just past it
    // until a real context exists.
    mem_[alloc_.text++] = uint8_t(fsSymbol);
    uint32_t successor = alloc_.text;
    if (alloc_.text >= alloc_.unitsStart) goto restart;
    if (fsSuccessor != 0) {
      // A successor at or below the text end is still a text position, not a context, so the
      // contexts are built now.
      if (fsSuccessor <= alloc_.text) {
        fsSuccessor = CreateSuccessors(false, p);
        if (fsSuccessor == 0) goto restart;
      }
      // orderFall_ counts down to the maximum order; reaching it makes the new states point to the
      // real context and takes the text byte back when contexts were skipped.
      if (--orderFall_ == 0) {
        successor = fsSuccessor;
        alloc_.text -= maxContext_ != minContext_;
      }
    } else {
      SetSuccessor(foundState_, successor);
      fsSuccessor = minContext_;
    }
    const uint32_t ns = NumStats(minContext_);
    // s0 is minContext_'s escape share: the sum without the found symbol's frequency and one per
    // state.
    const uint32_t s0 = SummFreq(minContext_) - ns - (fsFreq - 1);
    // Every context from maxContext_ down to minContext_ escaped past the symbol, so each gets it
    // as a new state.
    for (pc = maxContext_; pc != minContext_; pc = Suffix(pc)) {
      uint32_t ns1 = NumStats(pc);
      if (ns1 != 1) {
        // An even count fills its units, two states each, so the block grows by one unit, e.g. 4
        // states in 2 units move to 3.
        if ((ns1 & 1) == 0) {
          uint32_t grown = alloc_.ExpandUnits(Stats(pc), ns1 >> 1);
          if (grown == 0) goto restart;
          SetStats(pc, grown);
        }
        uint32_t sf = SummFreq(pc);
        SetSummFreq(pc, sf + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (sf <= 8 * ns1)));
      } else {
        p = alloc_.AllocUnits(1);
        if (p == 0) goto restart;
        CopyState(p, OneState(pc));
        SetStats(pc, p);
        uint32_t f = Freq(p);
        SetFreq(p, f < kMaxFreq / 4 - 1 ? f + f : kMaxFreq - 4);
        SetSummFreq(pc, Freq(p) + initEsc_ + (ns > 3));
      }
      // The new state's frequency is set by the found frequency against both sums, e.g. fsFreq 1,
      // sum 10, s0 20 give cf 32 against sf 30, so frequency 2 and the sum grows by 3.
      uint32_t cf = 2 * fsFreq * (SummFreq(pc) + 6);
      uint32_t sf = s0 + SummFreq(pc);
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf) + (cf >= 4 * sf);
        SetSummFreq(pc, SummFreq(pc) + 3);
      } else {
        cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
        SetSummFreq(pc, SummFreq(pc) + cf);
      }
      p = Stats(pc) + ns1 * kStateSize;
      SetSuccessor(p, successor);
      mem_[p] = uint8_t(fsSymbol);
      SetFreq(p, cf);
      SetNumStats(pc, ns1 + 1);
    }
    maxContext_ = minContext_ = fsSuccessor;
    return;
  }
// Any memory failure restarts the model from scratch; memoryRestarts_ counts how often.
restart:
  Restart();
  memoryRestarts_++;
}

void PpmContextModel::Update1(uint32_t mc, uint32_t p) {
  foundState_ = p;
  SetFreq(p, Freq(p) + 4);
  SetSummFreq(mc, SummFreq(mc) + 4);
  // The state moves one place forward when it passes its predecessor, and only then is a rescale
  // checked.
  if (Freq(p) > Freq(p - kStateSize)) {
    SwapStates(p, p - kStateSize);
    foundState_ = p - kStateSize;
    if (Freq(foundState_) > kMaxFreq) Rescale(mc);
  }
}

void PpmContextModel::Update2(uint32_t mc, uint32_t p) {
  foundState_ = p;
  SetFreq(p, Freq(p) + 4);
  SetSummFreq(mc, SummFreq(mc) + 4);
  if (Freq(p) > kMaxFreq) Rescale(mc);
  // Update2 never reorders, and it resets the run length to its start.
  runLength_ = initRL_;
}

PpmContextModel::See2Context* PpmContextModel::EscapeEstimator(uint32_t mc, uint32_t unmasked,
                                                               uint32_t* scale) {
  uint32_t n = NumStats(mc);
  // All 256 symbols present: the fixed estimator with scale 1 is used.
  if (n == 256) {
    *scale = 1;
    return &dummySee2_;
  }
  uint32_t suffix = Suffix(mc);
  // No suffix, no unmasked symbols or more than 256 give no estimator, which the caller takes as
  // failure.
  if (suffix == 0 || unmasked == 0 || unmasked > 256) return nullptr;
  // The row comes from the unmasked count; the column adds 1 when fewer symbols are unmasked than
  // the suffix has beyond this context, 2 for a small sum, 4 when more are masked than unmasked,
  // plus the high-bits flag.
  See2Context* see = &see2_[ns2Index_[unmasked - 1]][0] +
                     (int32_t(unmasked) < int32_t(NumStats(suffix)) - int32_t(n)) +
                     2 * (SummFreq(mc) < 11 * n) + 4 * (numMasked_ > unmasked) + hiBitsFlag_;
  *scale = see->Mean();
  return see;
}

PpmContextModel::See2Context* PpmContextModel::EscapeTotals(uint32_t mc, uint32_t* escape,
                                                            uint32_t* hi) {
  const uint8_t* const mem = mem_;
  const uint32_t n = Load16(mem + mc);
  const uint32_t masked = numMasked_;
  // The count and the stats offset are read straight from the context and checked against the
  // block before they are used.
  if (n > 256 || masked >= n) return nullptr;
  const uint32_t unmasked = n - masked;
  const uint32_t stats = Load32(mem + mc + 4);
  if (stats <= alloc_.text || stats > alloc_.heapEnd) return nullptr;
  See2Context* see = EscapeEstimator(mc, unmasked, escape);
  if (see == nullptr) return nullptr;
  // Without branches on the mask, which the processor cannot predict: a masked state adds
  // nothing, here and in the walk to the symbol.
  const uint8_t* const keep = unmasked_;
  const uint8_t* const first = mem + stats;
  const uint8_t* const end = first + n * kStateSize;
  // The whole array is read: ask for all its cache lines at once.
  for (const uint8_t* line = first + 64; line < end; line += 64) KUB_PREFETCH(line);
  uint32_t sum = 0;
  uint32_t open = 0;  // 0xFF for each unmasked state
  const uint8_t* s = first;
  // An odd count handles its first state alone, so the loop can take pairs.
  if (n & 1) {
    open = keep[s[0]];
    sum = s[1] & open;
    s += kStateSize;
  }
  // Two states a pass.
  for (; s != end; s += 2 * kStateSize) {
    const uint32_t k0 = keep[s[0]];
    const uint32_t k1 = keep[s[kStateSize]];
    sum += (s[1] & k0) + (s[kStateSize + 1] & k1);
    open += k0 + k1;
  }
  // open must be 0xFF times the unmasked count, e.g. 5 states with 2 masked give 765; any other
  // value means the mask and numMasked_ disagree, and no totals are returned.
  if (open != unmasked * 0xFF) return nullptr;
  *hi = sum;
  return see;
}
