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
    finder.Configure(1 << 20, MatchFinder::kMaxMatch, tree);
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

TEST(MatchFinderTest, MatchesStayRealAcrossAppendsAndWindowSlides) {
  // Ten pieces of 1 MiB of random bytes, each a slightly changed copy of the last: the history
  // is cut back in whole windows on the way, every match found must still point at equal bytes
  // within the window, and the matches into the previous piece are found throughout. Only the
  // sampled positions enter the tables.
  MatchFinder finder;
  finder.Configure(16, 64, false);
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

}  // namespace
