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
  void Configure(int lazySteps, uint32_t sparseAfter) {
    lazySteps_ = lazySteps;
    sparseAfter_ = sparseAfter;
  }

  // Parses the finder's data from pos to end into tokens, moving the parser's recent
  // distances along; returns where it stopped (a match may run past end).
  size_t Parse(size_t pos, size_t end, MatchFinder* finder, LzRecentDistances* distances,
               std::vector<LzToken>* tokens) const;

 private:
  int lazySteps_ = 0;
  uint32_t sparseAfter_ = 0;
};
