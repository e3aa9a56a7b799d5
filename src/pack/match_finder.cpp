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

void MatchFinder::Configure(int chainDepth, uint32_t niceLength, bool binaryTree) {
  chainDepth_ = chainDepth;
  niceLength_ = niceLength > kMaxMatch ? kMaxMatch : niceLength;
  if (binaryTree != binaryTree_) {
    binaryTree_ = binaryTree;
    chain_.clear();
    chainSlots_ = 0;
    head_.clear();  // the next Append starts over
  }
}

void MatchFinder::Reset() {
  buffer_.clear();
  head_.assign(size_t(1) << kHashBits, -1);
  head3_.assign(size_t(1) << kHash3Bits, -1);
  // Chain slots are read only for positions inserted since, which wrote them first, so they
  // need no clearing.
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
  // The chain grows with the data up to one slot per window position; while it holds every
  // position, position p has slot p at every size.
  if (chainSlots_ < kWindowSize && buffer_.size() > chainSlots_) {
    size_t slots = 4096;
    while (slots < buffer_.size() && slots < kWindowSize) slots *= 2;
    chainSlots_ = slots;
    chainMask_ = slots - 1;
    chain_.resize(binaryTree_ ? 2 * slots : slots);
  }
  return start;
}

void MatchFinder::InsertUpTo(size_t pos) {
  const size_t size = buffer_.size();
  const uint8_t* base = buffer_.data();
  while (inserted_ < pos) {
    size_t p = inserted_++;
    if (p + 4 > size) continue;
    head3_[Hash3(base + p)] = static_cast<int32_t>(p);
    if (binaryTree_) {
      TreeInsert(p, nullptr, 0, 0);
      continue;
    }
    uint32_t h = Hash4(base + p);
    chain_[p & chainMask_] = head_[h];
    head_[h] = static_cast<int32_t>(p);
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
  if (c3 >= 0 && static_cast<size_t>(c3) < pos && pos - static_cast<size_t>(c3) < kLongerMatchDistance1) {
    const uint8_t* m = base + c3;
    if ((Read32(m) & 0xFFFFFF) == (Read32(cur) & 0xFFFFFF)) {
      uint32_t n = CommonLength(cur, m, 3, limit);
      best = n;
      out[count++] = {n, static_cast<uint32_t>(pos - static_cast<size_t>(c3))};
    }
  }

  if (binaryTree_) {
    inserted_ = pos + 1;
    return TreeInsert(pos, out, count, best);
  }
  const uint32_t h = Hash4(cur);
  int32_t candidate = head_[h];
  chain_[pos & chainMask_] = candidate;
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
      uint32_t n = CommonLength(cur, m, 4, limit);
      if (n > best) {
        best = n;
        out[count++] = {n, static_cast<uint32_t>(distance)};
        if (n >= nice) break;
      }
    }
    candidate = chain_[c & chainMask_];
  }
  return count;
}

// The tree of a hash holds its positions, newest at the root, ordered by the bytes that follow
// them (compared up to the nice length). Walking down from the root towards pos's place visits
// the candidates with the longest common prefixes; pos becomes the new root, and the walk
// splits the old tree into its smaller and larger subtrees.
int MatchFinder::TreeInsert(size_t pos, LzMatch* out, int count, uint32_t best) {
  const uint8_t* base = buffer_.data();
  const uint8_t* cur = base + pos;
  const uint32_t available = Limit(pos);
  const uint32_t limit = niceLength_ < available ? niceLength_ : available;
  const uint32_t h = Hash4(cur);
  int32_t candidate = head_[h];
  head_[h] = static_cast<int32_t>(pos);
  int32_t* smaller = &chain_[2 * (pos & chainMask_)];
  int32_t* larger = smaller + 1;
  for (int depth = chainDepth_;; depth--) {
    size_t c = static_cast<size_t>(candidate);
    if (candidate < 0 || c >= pos || pos - c >= kWindowSize || depth == 0) {
      *smaller = *larger = -1;
      break;
    }
    int32_t* pair = &chain_[2 * (c & chainMask_)];
    const uint8_t* m = base + c;
    // The prefix both bounds share with pos would let the comparison start further on; but a
    // position inserted near the end of the data then known was placed by fewer bytes than
    // arrived later, so the order below it is not to be trusted: compare from the start.
    uint32_t n = CommonLength(cur, m, 0, limit);
    if (out && n > best) {
      best = n;
      uint32_t full = n;
      if (n == limit) full = CommonLength(cur, m, n, available);  // beyond the nice length
      out[count++] = {full, static_cast<uint32_t>(pos - c)};
    }
    if (n == limit) {
      // Equal as far as the tree compares: pos takes c's place and c leaves the tree.
      *smaller = pair[0];
      *larger = pair[1];
      break;
    }
    if (m[n] < cur[n]) {
      *smaller = candidate;
      smaller = pair + 1;
      candidate = *smaller;
    } else {
      *larger = candidate;
      larger = pair;
      candidate = *larger;
    }
  }
  return count;
}
