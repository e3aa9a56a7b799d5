// Match finder over the LZ method's 4 MiB window: hash chains, hash rows or binary trees. It
// keeps its own copy of the recent data so that a solid stream can match into earlier files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// How the candidates of a 4-byte hash are kept. Chain: every position links to the previous
// one with its hash (a deep search walks far, one cache miss per step). Rows: each hash row
// holds its latest positions side by side with a byte of further hash each, so a search reads
// one row and fetches all its candidates at once; a row keeps at most 32, and only positions
// below 2^24 (the encoder appends at most a window at a time, so its data stay below). Tree:
// each hash's positions sorted in a binary tree: slower to update, but a deep search visits
// far fewer.
enum class MatchSearch : uint8_t { Chain, Rows, Tree };

struct LzMatch {
  uint32_t length;
  uint32_t distance;
};

class MatchFinder {
 public:
  // Longest match the finder reports: the longest length every match kind can express.
  static constexpr uint32_t kMaxMatch = 257;

  // chainDepth: candidates visited per search; niceLength: a match this long ends the search.
  void Configure(int chainDepth, uint32_t niceLength, MatchSearch search = MatchSearch::Chain);
  // Forgets all history (a non-solid start).
  void Reset();
  // Appends bytes after the history, first dropping history older than the window (in whole
  // window units, so chain slots keep their places). Returns the index of the first new byte.
  size_t Append(const uint8_t* data, size_t size);

  const uint8_t* Data() const { return buffer_.data(); }
  size_t Size() const { return buffer_.size(); }

  // Positions enter the hash tables in order; Find and Skip insert the position they are given
  // (and any not yet inserted before it).
  // Matches at pos of increasing length (at least 3) and increasing distance; returns the count.
  int Find(size_t pos, LzMatch* out) { return Find(pos, out, chainDepth_); }
  // The same with another number of candidates to visit (chains and rows).
  int Find(size_t pos, LzMatch* out, int chainDepth);
  int ChainDepth() const { return chainDepth_; }
  void Skip(size_t pos);
  // Leaves the positions before pos out of the tables: they will not be found as match
  // sources. Faster than Skip inside long matches, at some cost in ratio.
  void Jump(size_t pos) {
    if (inserted_ < pos) inserted_ = pos;
  }
  // Length of the match at pos with the given distance, at most limit.
  uint32_t MatchLength(size_t pos, uint32_t distance, uint32_t limit) const {
    if (distance == 0 || distance > pos) return 0;
    const uint8_t* a = buffer_.data() + pos;
    return CommonLength(a, a - distance, 0, limit);
  }
  // Length of the common prefix of a and b, known to be at least from, at most limit.
  static uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t limit) {
    uint32_t n = from;
    while (n + 8 <= limit) {
      uint64_t x, y;
      std::memcpy(&x, a + n, 8);
      std::memcpy(&y, b + n, 8);
      if (x != y) return n + static_cast<uint32_t>(__builtin_ctzll(x ^ y) >> 3);
      n += 8;
    }
    while (n < limit && a[n] == b[n]) n++;
    return n;
  }
  // Bytes available for a match at pos.
  uint32_t Limit(size_t pos) const {
    size_t left = buffer_.size() - pos;
    return left < kMaxMatch ? static_cast<uint32_t>(left) : kMaxMatch;
  }

 private:
  void InsertUpTo(size_t pos);
  int FindInRow(size_t pos, LzMatch* out, int count, uint32_t best, int depth);
  // Sizes the rows for the data held (fresh, or larger after an Append) and fills them again.
  void SizeRows();
  uint32_t* RowOf(uint32_t hash) const {
    return rows_ + (static_cast<size_t>(hash >> (32 - rowBits_)) << rowShift_);
  }
  // The byte of the hash below the row number, in an entry's top byte.
  uint32_t TagOf(uint32_t hash) const { return ((hash >> (24 - rowBits_)) & 0xFF) << 24; }
  void RowInsert(size_t pos, uint32_t hash) {
    if (pos >= kRowPositionLimit) return;
    uint32_t* row = RowOf(hash);
    // Newest first: the row moves up by one entry, all within its cache line.
    if (rowWidth_ == 16)
      std::memmove(row + 1, row, 15 * sizeof(uint32_t));
    else
      std::memmove(row + 1, row, 31 * sizeof(uint32_t));
    row[0] = TagOf(hash) | static_cast<uint32_t>(pos);
  }
  // Inserts pos into its binary tree; reports matches when out is given.
  int TreeInsert(size_t pos, LzMatch* out, int count, uint32_t best);

  static constexpr int kHashBits = 20;
  static constexpr int kHash3Bits = 14;
  int chainDepth_ = 16;
  uint32_t niceLength_ = 64;
  MatchSearch search_ = MatchSearch::Chain;
  std::vector<uint8_t> buffer_;
  std::vector<int32_t> head_;   // 4-byte hash -> latest position, -1 none
  std::vector<int32_t> head3_;  // 3-byte hash -> latest position
  // Chain mode: position mod window -> previous position with its hash. Tree mode: two
  // entries per position, its smaller and larger subtrees.
  std::vector<int32_t> chain_;
  size_t chainSlots_ = 0;  // positions the chain holds: a power of two up to the window size
  size_t chainMask_ = 0;
  size_t inserted_ = 0;         // positions below this are in the tables
  bool started_ = false;        // Reset has laid out the tables
  // Rows mode: rows of rowWidth_ entries, newest first, each a position (low 24 bits) and a
  // byte of its hash (the top byte); kRowEmpty none. rows_ is rowStore_ aligned to 64 bytes.
  static constexpr uint32_t kRowEmpty = 0xFFFFFFFFu;
  static constexpr size_t kRowPositionLimit = 0xFFFFFF;
  std::vector<uint32_t> rowStore_;
  uint32_t* rows_ = nullptr;
  uint32_t rowWidth_ = 16;
  int rowShift_ = 4;  // log2 of rowWidth_
  int rowBits_ = 0;   // log2 of the row count; 0: not sized yet
};
