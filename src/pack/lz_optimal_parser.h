// Price-driven parsing of the LZ encoder's strongest levels: a shortest path over the next
// positions, every literal and match priced from the statistics of the tokens so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/lz_token.h"
#include "pack/match_finder.h"

class LzOptimalParser {
 public:
  LzOptimalParser();
  ~LzOptimalParser();
  LzOptimalParser(const LzOptimalParser&) = delete;
  LzOptimalParser& operator=(const LzOptimalParser&) = delete;

  // niceLength: a match this long is taken as it stands. secondPass parses each piece twice,
  // the second time with prices from the first pass's tokens.
  void Configure(uint32_t niceLength, bool secondPass) {
    niceLength_ = niceLength;
    secondPass_ = secondPass;
  }
  // Starts the price statistics afresh (a file that does not continue a solid stream).
  void SeedStatistics();

  // Parses the finder's data from pos to end into tokens, moving the parser's recent
  // distances along; returns where it stopped (a match may run past end).
  size_t Parse(size_t pos, size_t end, MatchFinder* finder, LzRecentDistances* distances,
               std::vector<LzToken>* tokens);

 private:
  enum class PassMode : uint8_t { Search, Record, Replay };
  size_t Pass(size_t pos, size_t end, PassMode mode, MatchFinder* finder,
              LzRecentDistances* distances, std::vector<LzToken>* tokens);

  struct Prices;
  struct Scratch;
  LzFrequencies statistics_;          // of the recent tokens
  std::unique_ptr<Scratch> scratch_;  // prices and path nodes: large, made at first use
  uint32_t niceLength_ = 0;
  bool secondPass_ = false;
};
