// Hash chains, rows or trees of 4-byte prefixes plus a one-entry table of 3-byte prefixes for
// short matches.
#include "pack/match_finder.h"

#include <algorithm>
#include <cstring>

#include "unpack/lz_tables.h"

namespace {

inline uint32_t Read32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
constexpr uint32_t kHashMultiplier = 2654435761u;
inline uint32_t Hash4(const uint8_t* p) { return (Read32(p) * kHashMultiplier) >> (32 - 20); }
inline uint32_t Hash3(const uint8_t* p) {
  return (((Read32(p) & 0xFFFFFF) * 506832829u) >> (32 - 14));
}

}  // namespace

void MatchFinder::Configure(int chainDepth, uint32_t niceLength, MatchSearch search) {
  chainDepth_ = chainDepth;
  niceLength_ = niceLength > kMaxMatch ? kMaxMatch : niceLength;
  if (search != search_) {
    search_ = search;
    chain_.clear();
    chainSlots_ = 0;
    started_ = false;  // the next Append starts over
  }
  const uint32_t width = chainDepth > 16 ? 32 : 16;
  if (search_ == MatchSearch::Rows && width != rowWidth_) {
    rowWidth_ = width;
    rowShift_ = width == 32 ? 5 : 4;
    rowBits_ = 0;  // the next Append lays the rows out anew
  }
}

void MatchFinder::Reset() {
  buffer_.clear();
  if (search_ == MatchSearch::Rows)
    head_.clear();
  else
    head_.assign(size_t(1) << kHashBits, -1);
  rowBits_ = 0;
  head3_.assign(size_t(1) << kHash3Bits, -1);
  // Chain slots are read only for positions inserted since, which wrote them first, so they
  // need no clearing.
  inserted_ = 0;
  started_ = true;
}

size_t MatchFinder::Append(const uint8_t* data, size_t size) {
  if (!started_) Reset();
  if (buffer_.size() > kWindowSize) {
    size_t shift = (buffer_.size() - kWindowSize) / kWindowSize * kWindowSize;
    if (shift > 0) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(shift));
      const int32_t s = static_cast<int32_t>(shift);
      for (int32_t& v : head_) v = v >= s ? v - s : -1;
      for (int32_t& v : head3_) v = v >= s ? v - s : -1;
      for (int32_t& v : chain_) v = v >= s ? v - s : -1;
      for (uint32_t& v : rowStore_)
        v = v != kRowEmpty && (v & 0xFFFFFF) >= uint32_t(s) ? v - uint32_t(s) : kRowEmpty;
      inserted_ -= shift;
    }
  }
  size_t start = buffer_.size();
  buffer_.insert(buffer_.end(), data, data + size);
  if (search_ == MatchSearch::Rows) {
    SizeRows();
    return start;
  }
  // The chain grows with the data up to one slot per window position; while it holds every
  // position, position p has slot p at every size.
  if (chainSlots_ < kWindowSize && buffer_.size() > chainSlots_) {
    size_t slots = 4096;
    while (slots < buffer_.size() && slots < kWindowSize) slots *= 2;
    chainSlots_ = slots;
    chainMask_ = slots - 1;
    chain_.resize(search_ == MatchSearch::Tree ? 2 * slots : slots);
  }
  return start;
}

void MatchFinder::SizeRows() {
  // About one row slot per byte held, up to the window: small files need no large tables.
  size_t entries = 4096;
  while (entries < buffer_.size() && entries < kWindowSize) entries *= 2;
  if (rowBits_ != 0 && size_t(1) << (rowBits_ + rowShift_) >= entries) return;
  int bits = 0;
  while (size_t(1) << (bits + rowShift_) < entries) bits++;
  rowBits_ = bits;
  rowStore_.assign(entries + 16, kRowEmpty);
  const uintptr_t address = reinterpret_cast<uintptr_t>(rowStore_.data());
  rows_ = rowStore_.data() + ((64 - (address & 63)) & 63) / sizeof(uint32_t);
  // The positions already inserted go into the new rows, oldest first.
  const uint8_t* base = buffer_.data();
  for (size_t p = inserted_ > kWindowSize ? inserted_ - kWindowSize : 0; p < inserted_; p++)
    if (p + 4 <= buffer_.size()) RowInsert(p, Read32(base + p) * kHashMultiplier);
}

void MatchFinder::InsertUpTo(size_t pos) {
  const size_t size = buffer_.size();
  const uint8_t* base = buffer_.data();
  while (inserted_ < pos) {
    size_t p = inserted_++;
    if (p + 4 > size) continue;
    head3_[Hash3(base + p)] = static_cast<int32_t>(p);
    if (search_ == MatchSearch::Rows) {
      RowInsert(p, Read32(base + p) * kHashMultiplier);
      continue;
    }
    if (search_ == MatchSearch::Tree) {
      TreeInsert(p, nullptr, 0, 0);
      continue;
    }
    uint32_t h = Hash4(base + p);
    chain_[p & chainMask_] = head_[h];
    head_[h] = static_cast<int32_t>(p);
  }
}

void MatchFinder::Skip(size_t pos) { InsertUpTo(pos + 1); }

int MatchFinder::Find(size_t pos, LzMatch* out, int chainDepth) {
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

  if (search_ == MatchSearch::Tree) {
    inserted_ = pos + 1;
    return TreeInsert(pos, out, count, best);
  }
  if (search_ == MatchSearch::Rows) {
    inserted_ = pos + 1;
    return FindInRow(pos, out, count, best, best >= nice ? 0 : chainDepth);
  }
  const uint32_t h = Hash4(cur);
  int32_t candidate = head_[h];
  chain_[pos & chainMask_] = candidate;
  head_[h] = static_cast<int32_t>(pos);
  inserted_ = pos + 1;
  if (best >= nice) return count;

  const uint32_t first4 = Read32(cur);
  for (int depth = chainDepth; depth > 0 && candidate >= 0; depth--) {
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

// A row lists its latest positions newest first, so the candidates come by increasing
// distance; those whose hash byte agrees are all fetched before any is compared.
int MatchFinder::FindInRow(size_t pos, LzMatch* out, int count, uint32_t best, int depth) {
  const uint8_t* base = buffer_.data();
  const uint8_t* cur = base + pos;
  const uint32_t limit = Limit(pos);
  const uint32_t nice = niceLength_ < limit ? niceLength_ : limit;
  const uint32_t first4 = Read32(cur);
  const uint32_t hash = first4 * kHashMultiplier;
  const uint32_t* row = RowOf(hash);
  const uint32_t tag = TagOf(hash);
  // The next position's row is wanted soon, by a lazy step or the next search.
  if (limit > 4) __builtin_prefetch(RowOf(Read32(cur + 1) * kHashMultiplier));
  int32_t candidates[32];
  int n = 0;
  const uint32_t visits = depth <= 0 ? 0 : std::min(static_cast<uint32_t>(depth), rowWidth_);
  for (uint32_t k = 0; k < visits; k++) {
    const uint32_t entry = row[k];
    if ((entry & 0xFF000000u) != tag) continue;
    if (entry == kRowEmpty) break;  // the rest of the row is empty too
    const size_t c = entry & 0xFFFFFF;
    if (c >= pos) continue;
    if (pos - c >= kWindowSize) break;  // older ones are further
    candidates[n++] = static_cast<int32_t>(c);
    __builtin_prefetch(base + c);
  }
  RowInsert(pos, hash);
  for (int i = 0; i < n; i++) {
    const size_t c = static_cast<size_t>(candidates[i]);
    const uint8_t* m = base + c;
    if (m[best] == cur[best] && Read32(m) == first4) {
      uint32_t len = CommonLength(cur, m, 4, limit);
      if (len > best) {
        best = len;
        out[count++] = {len, static_cast<uint32_t>(pos - c)};
        if (len >= nice) break;
      }
    }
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
