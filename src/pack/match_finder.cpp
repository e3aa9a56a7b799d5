// Hash chains of 4-byte prefixes plus a one-entry table of 3-byte prefixes for short matches.
#include "pack/match_finder.h"

#include <cstring>

#include "unpack/lz_tables.h"

namespace {

inline uint32_t Read32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint32_t Hash4(const uint8_t* p) { return (Read32(p) * 2654435761u) >> (32 - 20); }
inline uint32_t Hash3(const uint8_t* p) {
  return (((Read32(p) & 0xFFFFFF) * 506832829u) >> (32 - 14));
}

}  // namespace

void MatchFinder::Configure(int chainDepth, uint32_t niceLength) {
  chainDepth_ = chainDepth;
  niceLength_ = niceLength > kMaxMatch ? kMaxMatch : niceLength;
}

void MatchFinder::Reset() {
  buffer_.clear();
  head_.assign(size_t(1) << kHashBits, -1);
  head3_.assign(size_t(1) << kHash3Bits, -1);
  if (chain_.size() != kWindowSize) chain_.assign(kWindowSize, -1);
  inserted_ = 0;
}

size_t MatchFinder::Append(const uint8_t* data, size_t size) {
  if (head_.empty()) Reset();
  if (buffer_.size() > kWindowSize) {
    size_t shift = (buffer_.size() - kWindowSize) / kWindowSize * kWindowSize;
    if (shift > 0) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(shift));
      const int32_t s = static_cast<int32_t>(shift);
      for (int32_t& v : head_) v = v >= s ? v - s : -1;
      for (int32_t& v : head3_) v = v >= s ? v - s : -1;
      for (int32_t& v : chain_) v = v >= s ? v - s : -1;
      inserted_ -= shift;
    }
  }
  size_t start = buffer_.size();
  buffer_.insert(buffer_.end(), data, data + size);
  return start;
}

void MatchFinder::InsertUpTo(size_t pos) {
  const size_t size = buffer_.size();
  const uint8_t* base = buffer_.data();
  while (inserted_ < pos) {
    size_t p = inserted_++;
    if (p + 4 > size) continue;
    uint32_t h = Hash4(base + p);
    chain_[p & kWindowMask] = head_[h];
    head_[h] = static_cast<int32_t>(p);
    head3_[Hash3(base + p)] = static_cast<int32_t>(p);
  }
}

void MatchFinder::Skip(size_t pos) { InsertUpTo(pos + 1); }

int MatchFinder::Find(size_t pos, LzMatch* out) {
  InsertUpTo(pos);
  const uint32_t limit = Limit(pos);
  if (limit < 4) {
    inserted_ = pos + 1;
    return 0;
  }
  const uint8_t* base = buffer_.data();
  const uint8_t* cur = base + pos;
  const uint32_t nice = niceLength_ < limit ? niceLength_ : limit;
  int count = 0;
  uint32_t best = 2;

  // The latest position with the same 3-byte prefix: the nearest candidate for a short match.
  const uint32_t h3 = Hash3(cur);
  int32_t c3 = head3_[h3];
  head3_[h3] = static_cast<int32_t>(pos);
  if (c3 >= 0 && pos - static_cast<size_t>(c3) < kLongerMatchDistance1) {
    const uint8_t* m = base + c3;
    if ((Read32(m) & 0xFFFFFF) == (Read32(cur) & 0xFFFFFF)) {
      uint32_t n = 3;
      while (n < limit && m[n] == cur[n]) n++;
      best = n;
      out[count++] = {n, static_cast<uint32_t>(pos - static_cast<size_t>(c3))};
    }
  }

  const uint32_t h = Hash4(cur);
  int32_t candidate = head_[h];
  chain_[pos & kWindowMask] = candidate;
  head_[h] = static_cast<int32_t>(pos);
  inserted_ = pos + 1;
  if (best >= nice) return count;

  const uint32_t first4 = Read32(cur);
  for (int depth = chainDepth_; depth > 0 && candidate >= 0; depth--) {
    size_t c = static_cast<size_t>(candidate);
    size_t distance = pos - c;
    if (c >= pos || distance >= kWindowSize) break;
    const uint8_t* m = base + c;
    if (m[best] == cur[best] && Read32(m) == first4) {
      uint32_t n = 4;
      while (n < limit && m[n] == cur[n]) n++;
      if (n > best) {
        best = n;
        out[count++] = {n, static_cast<uint32_t>(distance)};
        if (n >= nice) break;
      }
    }
    candidate = chain_[c & kWindowMask];
  }
  return count;
}
