// Lazy parsing: a lazy step defers a match by one byte when the next position offers a
// clearly better one.
#include "pack/lz_lazy_parser.h"

namespace {

// A candidate match at one position; a length of zero means nothing qualified, and the caller then
// emits a literal.
struct Candidate {
  uint32_t length = 0;
  uint32_t distance = 0;
  int score = 0;
};

}  // namespace

size_t LzLazyParser::Parse(size_t pos, size_t end, MatchFinder* finder,
                           LzRecentDistances* distances, std::vector<LzToken>* tokens) const {
  const uint8_t* data = finder->Data();
  LzMatch matches[MatchFinder::kMaxMatch + 2];
  // bestAt tries the recent distances first, then the finder's matches from last to first. Each
  // scores four per byte of length minus a HighBit penalty from the slot index or the distance.
  // Only a strictly higher score replaces the best, so ties keep the recent distance.
  auto bestAt = [&](size_t at, int depth) {
    Candidate best;
    const uint32_t limit = finder->Limit(at);
    for (int k = 0; k < kRecentDistanceCount; k++) {
      uint32_t d = distances->recent[k];
      if (d == 0 || d > at) continue;
      uint32_t len = finder->MatchLength(at, d, limit);
      if (len < kRecentMatchMinLength) continue;
      int score = static_cast<int>(len) * 4 - HighBit(static_cast<uint32_t>(k) + 1);
      if (score > best.score) best = {len, d, score};
    }
    int n = finder->Find(at, matches, depth);
    for (int i = n - 1; i >= 0; i--) {
      uint32_t len = matches[i].length, d = matches[i].distance;
      if (len < kLongMatchMinLength + LongMatchBonus(d)) continue;
      int score = static_cast<int>(len) * 4 - HighBit(d + 3);
      if (score > best.score) best = {len, d, score};
    }
    return best;
  };
  const int fullDepth = finder->ChainDepth();
  const int quarterDepth = fullDepth / 4 > 0 ? fullDepth / 4 : 1;
  while (pos < end) {
    Candidate best = bestAt(pos, fullDepth);
    if (best.length == 0) {
      tokens->push_back(LzToken::Literal(data[pos]));
      pos++;
      continue;
    }
    // Setting step to -1 after each deferral restarts the count. Deferral goes on while each next
    // position beats the held match by more than the margin and the held match stays shorter than
    // lazyBelow_.
    for (int step = 0; step < lazySteps_ && pos + 1 < end && best.length < lazyBelow_; step++) {
      Candidate next = bestAt(pos + 1, best.length >= goodLength_ ? quarterDepth : fullDepth);
      if (next.score <= best.score + (step == 0 ? 4 : 7)) break;
      tokens->push_back(LzToken::Literal(data[pos]));
      pos++;
      best = next;
      step = -1;
    }
    tokens->push_back(distances->Take(best.length, best.distance));
    if (sparseAfter_ != 0 && best.length > sparseAfter_) {
      finder->Skip(pos + 4);
      finder->Jump(pos + best.length - 4);
    }
    // The finder is brought up to the match's last byte before the next search starts at pos plus
    // length.
    finder->Skip(pos + best.length - 1);
    pos += best.length;
  }
  // The returned position can lie beyond end when the final match crosses it.
  return pos;
}
