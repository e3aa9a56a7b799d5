// Tokens of the LZ encoder (what the parsers produce and the block coder turns into bits), the
// symbol slots of their lengths and distances, and the recent distances that choose their kind.
#pragma once

#include <cstdint>

#include "unpack/lz_tables.h"

enum class LzTokenKind : uint8_t {
  Literal,       // value: the byte
  Match,         // length, distance: a long match (length counts the decoder's additions)
  ShortMatch,    // distance 1 to 256, length 2
  RepeatLast,    // the previous match again
  RecentMatch,   // value: index 0 to 3 of the recent distances; length 2 to 257
  FilterRecord,  // value: offset, length: size of a raw filter record in the filter bytes
};

struct LzToken {
  LzTokenKind kind;
  uint32_t value;
  uint32_t length;
  uint32_t distance;

  static LzToken Literal(uint8_t byte) { return {LzTokenKind::Literal, byte, 1, 0}; }
  static LzToken Match(uint32_t length, uint32_t distance) {
    return {LzTokenKind::Match, 0, length, distance};
  }
  static LzToken ShortMatch(uint32_t distance) {
    return {LzTokenKind::ShortMatch, 0, 2, distance};
  }
  static LzToken RepeatLast() { return {LzTokenKind::RepeatLast, 0, 0, 0}; }
  static LzToken Recent(int index, uint32_t length) {
    return {LzTokenKind::RecentMatch, static_cast<uint32_t>(index), length, 0};
  }
  static LzToken Filter(uint32_t offset, uint32_t size) {
    return {LzTokenKind::FilterRecord, offset, size, 0};
  }
};

// Length slot of value v (0 to 255) in LengthBase/LengthExtraBits.
struct LengthSlots {
  uint8_t slot[256];
};
constexpr LengthSlots MakeLengthSlots() {
  LengthSlots t{};
  int k = 0;
  for (int v = 0; v < 256; v++) {
    while (v >= LengthBase[k] + (1 << LengthExtraBits[k])) k++;
    t.slot[v] = static_cast<uint8_t>(k);
  }
  return t;
}
inline constexpr LengthSlots kLengthSlots = MakeLengthSlots();

inline int HighBit(uint32_t v) { return 31 - __builtin_clz(v | 1); }

// Slots 4 to 33 come in pairs per bit count, then 14 slots of 16 bits and 12 of 18 bits.
inline int DistanceSlot(uint32_t distance) {
  const uint32_t v = distance - 1;
  if (v < 4) return static_cast<int>(v);
  if (v < 0x20000) {
    int h = HighBit(v);
    return 2 * h + static_cast<int>((v >> (h - 1)) & 1);
  }
  if (v < 0x100000) return 34 + static_cast<int>((v - 0x20000) >> 16);
  return 48 + static_cast<int>((v - 0x100000) >> 18);
}

inline int ShortDistanceSlot(uint32_t distance) {
  const uint32_t v = distance - 1;
  int k = kShortDistanceSlots - 1;
  while (ShortDistanceBase[k] > v) k--;
  return k;
}

// Additions the decoder makes to long matches far away.
inline uint32_t LongMatchBonus(uint32_t distance) {
  return (distance >= kLongerMatchDistance1 ? 1u : 0u) +
         (distance >= kLongerMatchDistance2 ? 1u : 0u);
}

// Symbol counts of the four code tables of one block.
struct LzFrequencies {
  uint32_t main[kMainSymbols];
  uint32_t distance[kDistanceSymbols];
  uint32_t low[kLowDistanceSymbols];
  uint32_t repeat[kRepeatLengthSymbols];
  void Clear() {
    for (uint32_t& v : main) v = 0;
    for (uint32_t& v : distance) v = 0;
    for (uint32_t& v : low) v = 0;
    for (uint32_t& v : repeat) v = 0;
  }
  void Add(const LzFrequencies& o) {
    for (int i = 0; i < kMainSymbols; i++) main[i] += o.main[i];
    for (int i = 0; i < kDistanceSymbols; i++) distance[i] += o.distance[i];
    for (int i = 0; i < kLowDistanceSymbols; i++) low[i] += o.low[i];
    for (int i = 0; i < kRepeatLengthSymbols; i++) repeat[i] += o.repeat[i];
  }
  void Halve() {
    for (uint32_t& v : main) v = (v + 1) / 2;
    for (uint32_t& v : distance) v = (v + 1) / 2;
    for (uint32_t& v : low) v = (v + 1) / 2;
    for (uint32_t& v : repeat) v = (v + 1) / 2;
  }
  // Counts a token's symbols without the low-distance repeat code (an estimate for splitting
  // and for prices).
  void Count(const LzToken& t) {
    switch (t.kind) {
      case LzTokenKind::Literal:
        main[t.value]++;
        break;
      case LzTokenKind::Match: {
        main[kSymbolLongMatch + kLengthSlots.slot[t.length - 3 - LongMatchBonus(t.distance)]]++;
        int d = DistanceSlot(t.distance);
        distance[d]++;
        if (d >= kLowDistanceSlotMin) low[(t.distance - 1 - DistanceBase[d]) & 15]++;
        break;
      }
      case LzTokenKind::ShortMatch:
        main[kSymbolShortMatch + ShortDistanceSlot(t.distance)]++;
        break;
      case LzTokenKind::RepeatLast:
        main[kSymbolRepeatLast]++;
        break;
      case LzTokenKind::RecentMatch:
        main[kSymbolRecentDistance + t.value]++;
        repeat[kLengthSlots.slot[t.length - 2]]++;
        break;
      case LzTokenKind::FilterRecord:
        main[kSymbolFilter]++;
        break;
    }
  }
};

// The recent distances and the last match, as the decoder keeps them. The block coder moves
// them token by token; a parser moves its own copy ahead of the coder to choose token kinds.
struct LzRecentDistances {
  uint32_t recent[kRecentDistanceCount];
  uint32_t prevLength, prevDistance;

  void Clear() {
    for (uint32_t& d : recent) d = 0;
    prevLength = prevDistance = 0;
  }
  int IndexOf(uint32_t distance) const {
    int k = 0;
    while (k < kRecentDistanceCount && recent[k] != distance) k++;
    return k;
  }
  // A new distance in front; the oldest drops out.
  void Push(uint32_t length, uint32_t distance) {
    MoveToFront(kRecentDistanceCount - 1, distance);
    prevLength = length;
    prevDistance = distance;
  }
  // The distance at index moves to the front.
  void Promote(int index, uint32_t length) {
    const uint32_t distance = recent[index];
    MoveToFront(index, distance);
    prevLength = length;
    prevDistance = distance;
  }
  // The cheapest token kind for a match (the previous match again, a recent distance, a short
  // or a long match), with the distances moved as the decoder will move them.
  LzToken Take(uint32_t length, uint32_t distance) {
    if (distance == prevDistance && length == prevLength) return LzToken::RepeatLast();
    const int k = IndexOf(distance);
    LzToken token;
    if (k < kRecentDistanceCount) {
      token = LzToken::Recent(k, length);
      Promote(k, length);
    } else {
      token = length == kShortMatchLength ? LzToken::ShortMatch(distance)
                                          : LzToken::Match(length, distance);
      Push(length, distance);
    }
    return token;
  }
  // The move of Take without the token.
  void Apply(uint32_t length, uint32_t distance) {
    if (distance == prevDistance && length == prevLength) return;
    const int k = IndexOf(distance);
    if (k < kRecentDistanceCount)
      Promote(k, length);
    else
      Push(length, distance);
  }

 private:
  void MoveToFront(int index, uint32_t distance) {
    for (int j = index; j > 0; j--) recent[j] = recent[j - 1];
    recent[0] = distance;
  }
};
