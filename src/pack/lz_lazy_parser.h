// Greedy and lazy parsing of the LZ encoder's fast levels: at each position the best of the
// recent distances and the match finder's matches by a length-versus-distance-cost score.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/lz_token.h"
#include "pack/match_finder.h"

class LzLazyParser {
 public:
  // lazySteps: how many times a match may be deferred by one byte for a better one (0: greedy).
  // sparseAfter: inside a longer match only its start and end enter the finder (0: all of it).
  // lazyBelow: only a match shorter than this is worth a look one byte further.
  // goodLength: a look further for a match this long visits a quarter of the candidates.
  void Configure(int lazySteps, uint32_t sparseAfter,
                 uint32_t lazyBelow = MatchFinder::kMaxMatch + 1,
                 uint32_t goodLength = MatchFinder::kMaxMatch + 1) {
    lazySteps_ = lazySteps;
    sparseAfter_ = sparseAfter;
    lazyBelow_ = lazyBelow;
    goodLength_ = goodLength;
  }

  // Parses the finder's data from pos to end into tokens, moving the parser's recent
  // distances along; returns where it stopped (a match may run past end).
  size_t Parse(size_t pos, size_t end, MatchFinder* finder, LzRecentDistances* distances,
               std::vector<LzToken>* tokens) const;

 private:
  int lazySteps_ = 0;
  uint32_t sparseAfter_ = 0;
  uint32_t lazyBelow_ = MatchFinder::kMaxMatch + 1;
  uint32_t goodLength_ = MatchFinder::kMaxMatch + 1;
};
