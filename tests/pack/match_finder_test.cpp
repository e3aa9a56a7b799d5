#include "pack/match_finder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "unpack/lz_tables.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Text over a small alphabet with copied stretches: many matches of every length.
Bytes Repetitive(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    if (b.size() > 300 && rng() % 3 == 0) {
      size_t from = rng() % (b.size() - 1);
      size_t len = 1 + rng() % 300;
      for (size_t i = 0; i < len; i++) b.push_back(b[from + i]);
    } else {
      b.push_back(uint8_t('a' + rng() % 4));
    }
  }
  b.resize(n);
  return b;
}

uint32_t Longest(const Bytes& b, size_t pos, uint32_t limit) {
  uint32_t best = 0;
  for (size_t c = 0; c < pos; c++) {
    uint32_t n = 0;
    while (n < limit && b[c + n] == b[pos + n]) n++;
    best = std::max(best, n);
  }
  return best;
}

void ExpectRealMatches(const MatchFinder& finder, size_t pos, const LzMatch* m, int n) {
  const uint8_t* d = finder.Data();
  for (int i = 0; i < n; i++) {
    ASSERT_GE(m[i].length, 3u);
    ASSERT_LE(m[i].length, finder.Limit(pos));
    ASSERT_GE(m[i].distance, 1u);
    ASSERT_LE(m[i].distance, pos);
    ASSERT_LT(m[i].distance, kWindowSize);
    if (i > 0) ASSERT_GT(m[i].length, m[i - 1].length);
    for (uint32_t k = 0; k < m[i].length; k++)
      ASSERT_EQ(d[pos + k], d[pos - m[i].distance + k]) << "pos " << pos << " match " << i;
  }
}

TEST(MatchFinderTest, ChainsAndTreesFindTheLongestMatchWhenSearchingDeeply) {
  const Bytes data = Repetitive(6000, 1);
  for (bool tree : {false, true}) {
    SCOPED_TRACE(tree ? "tree" : "chain");
    MatchFinder finder;
    finder.Configure(1 << 20, MatchFinder::kMaxMatch,
                     tree ? MatchSearch::Tree : MatchSearch::Chain);
    finder.Reset();
    size_t start = finder.Append(data.data(), data.size());
    ASSERT_EQ(start, 0u);
    LzMatch m[MatchFinder::kMaxMatch + 2];
    for (size_t pos = 0; pos < data.size(); pos++) {
      int n = finder.Find(pos, m);
      ExpectRealMatches(finder, pos, m, n);
      uint32_t longest = Longest(data, pos, finder.Limit(pos));
      if (longest >= 4) {
        ASSERT_GT(n, 0) << pos;
        ASSERT_EQ(m[n - 1].length, longest) << pos;
      }
    }
  }
}

// Random bytes with copied stretches: a 4-byte prefix recurs only through the copies.
Bytes RandomWithCopies(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    if (b.size() > 300 && rng() % 4 == 0) {
      size_t from = rng() % (b.size() - 1);
      size_t len = 4 + rng() % 200;
      for (size_t i = 0; i < len; i++) b.push_back(b[from + i]);
    } else {
      b.push_back(uint8_t(rng()));
    }
  }
  b.resize(n);
  return b;
}

TEST(MatchFinderTest, RowsFindTheLongestMatchOfRarePrefixes) {
  // A row keeps only its latest positions, so a prefix shared by many earlier positions may
  // lose its oldest ones; while the rows are far from full every longest match is found.
  const Bytes data = RandomWithCopies(1500, 3);
  MatchFinder finder;
  finder.Configure(32, MatchFinder::kMaxMatch, MatchSearch::Rows);
  finder.Reset();
  finder.Append(data.data(), data.size());
  LzMatch m[MatchFinder::kMaxMatch + 2];
  size_t wanted = 0, found = 0;
  for (size_t pos = 0; pos < data.size(); pos++) {
    int n = finder.Find(pos, m);
    ExpectRealMatches(finder, pos, m, n);
    uint32_t longest = Longest(data, pos, finder.Limit(pos));
    if (longest >= 4) {
      wanted++;
      if (n > 0 && m[n - 1].length == longest) found++;
    }
  }
  ASSERT_GT(wanted, 300u);
  EXPECT_EQ(found, wanted);
}

TEST(MatchFinderTest, RowsLaidOutAgainForMoreDataKeepTheEarlierPositions) {
  // Small pieces of random bytes first (small rows), then a copy of them that makes the rows
  // grow: the copy must still find the first pieces, at full length.
  std::mt19937 rng(4);
  Bytes first(2200);
  for (uint8_t& b : first) b = uint8_t(rng());
  MatchFinder finder;
  finder.Configure(32, MatchFinder::kMaxMatch, MatchSearch::Rows);
  finder.Reset();
  LzMatch m[MatchFinder::kMaxMatch + 2];
  for (size_t at = 0; at < first.size(); at += 550) {
    size_t start = finder.Append(first.data() + at, 550);
    for (size_t pos = start; pos < finder.Size(); pos++)
      ExpectRealMatches(finder, pos, m, finder.Find(pos, m));
  }
  const size_t copy = finder.Append(first.data(), first.size());
  ASSERT_EQ(copy, first.size());
  for (size_t pos = copy; pos < copy + 1900; pos += 97) {
    int n = finder.Find(pos, m);
    ExpectRealMatches(finder, pos, m, n);
    ASSERT_GT(n, 0) << pos;
    EXPECT_EQ(m[n - 1].length, MatchFinder::kMaxMatch) << pos;
    EXPECT_EQ(m[n - 1].distance, copy) << pos;
    for (size_t p = pos + 1; p < pos + 97; p++) finder.Skip(p);
  }
}

TEST(MatchFinderTest, MatchesStayRealAcrossAppendsAndWindowSlides) {
  // Ten pieces of 1 MiB of random bytes, each a slightly changed copy of the last: the history
  // is cut back in whole windows on the way, every match found must still point at equal bytes
  // within the window, and the matches into the previous piece are found throughout. Only the
  // sampled positions enter the tables.
  for (MatchSearch search : {MatchSearch::Chain, MatchSearch::Rows}) {
    SCOPED_TRACE(search == MatchSearch::Rows ? "rows" : "chain");
    MatchFinder finder;
    finder.Configure(16, 64, search);
    finder.Reset();
    Bytes block(1 << 20);
    std::mt19937 rng(2);
    for (uint8_t& b : block) b = uint8_t(rng());
    LzMatch m[MatchFinder::kMaxMatch + 2];
    size_t sampled = 0, long_matches = 0;
    for (int piece = 0; piece < 10; piece++) {
      block[piece * 1000] ^= 0x55;
      size_t start = finder.Append(block.data(), block.size());
      ASSERT_LE(finder.Size(), 3 * size_t(kWindowSize));
      for (size_t pos = start; pos < finder.Size(); pos += 64) {
        finder.Jump(pos);
        int n = finder.Find(pos, m);
        ExpectRealMatches(finder, pos, m, n);
        if (piece > 0 && pos + 64 < finder.Size()) {
          sampled++;
          if (n > 0 && m[n - 1].length >= 64) long_matches++;
        }
      }
    }
    EXPECT_GT(long_matches, sampled * 9 / 10);
  }
}

}  // namespace
