// Optimal parsing: every literal, every match length of every distance the finder reports and
// every recent-distance match is an edge priced from the statistics of the tokens so far; the
// recent distances are carried along the best path to each position.
#include "pack/lz_optimal_parser.h"

#include <algorithm>
#include <cmath>

namespace {

// Prices in 1/16 bit.
constexpr uint32_t kPriceScale = 16;
constexpr uint32_t kInfinitePrice = 0xFFFFFFFF;

// Price of a symbol from its count among total: -log2(f / total), for unseen symbols as if
// it had half a count.
uint32_t SymbolPrice(uint32_t f, uint32_t total) {
  double p = (f == 0 ? 0.5 : double(f)) / double(total + 1);
  double bits = -std::log2(p);
  if (bits > 15.0) bits = 15.0;
  return static_cast<uint32_t>(bits * kPriceScale + 0.5) + 1;
}

struct ParseNode {
  uint32_t price;
  uint32_t from;
  uint32_t length;  // 1 with distance 0: a literal
  uint32_t distance;
  LzRecentDistances state;
};

constexpr uint32_t kOptimalWindow = 4096;

}  // namespace

// Prices of every choice the parser weighs, from the statistics of recent tokens.
struct LzOptimalParser::Prices {
  uint32_t literal[256];
  uint32_t repeatLast;
  uint32_t recent[kRecentDistanceCount];
  uint32_t recentLength[MatchFinder::kMaxMatch + 1];  // repeat-length symbol and extra bits
  uint32_t matchLength[3][MatchFinder::kMaxMatch + 1];  // by the far-distance bonus
  uint32_t distanceSlot[kDistanceSymbols];
  uint32_t low[kLowDistanceSymbols];
  uint32_t shortMatch[257];

  void Build(const LzFrequencies& f) {
    uint32_t mainTotal = 0, distanceTotal = 0, lowTotal = 0, repeatTotal = 0;
    for (uint32_t v : f.main) mainTotal += v;
    for (uint32_t v : f.distance) distanceTotal += v;
    for (uint32_t v : f.low) lowTotal += v;
    for (uint32_t v : f.repeat) repeatTotal += v;
    uint32_t main[kMainSymbols];
    for (int i = 0; i < kMainSymbols; i++) main[i] = SymbolPrice(f.main[i], mainTotal);
    for (int i = 0; i < 256; i++) literal[i] = main[i];
    repeatLast = main[kSymbolRepeatLast];
    for (int k = 0; k < kRecentDistanceCount; k++) recent[k] = main[kSymbolRecentDistance + k];
    for (uint32_t len = kRecentMatchMinLength; len <= MatchFinder::kMaxMatch; len++) {
      int slot = kLengthSlots.slot[len - kRecentMatchMinLength];
      recentLength[len] = SymbolPrice(f.repeat[slot], repeatTotal) + LengthExtraBits[slot] * kPriceScale;
    }
    for (uint32_t bonus = 0; bonus < 3; bonus++) {
      for (uint32_t len = 0; len <= MatchFinder::kMaxMatch; len++) {
        if (len < kLongMatchMinLength + bonus) {
          matchLength[bonus][len] = kInfinitePrice;
          continue;
        }
        int slot = kLengthSlots.slot[len - kLongMatchMinLength - bonus];
        matchLength[bonus][len] = main[kSymbolLongMatch + slot] + LengthExtraBits[slot] * kPriceScale;
      }
    }
    for (int d = 0; d < kDistanceSymbols; d++) {
      int bits = DistanceExtraBits[d];
      distanceSlot[d] = SymbolPrice(f.distance[d], distanceTotal) +
                        (d >= kLowDistanceSlotMin ? bits - kLowDistanceBits : bits) * kPriceScale;
    }
    for (int i = 0; i < kLowDistanceSymbols; i++) low[i] = SymbolPrice(f.low[i], lowTotal);
    for (uint32_t d = 1; d <= 256; d++) {
      int k = ShortDistanceSlot(d);
      shortMatch[d] = main[kSymbolShortMatch + k] + ShortDistanceExtraBits[k] * kPriceScale;
    }
  }

  uint32_t Distance(uint32_t distance) const {
    int d = DistanceSlot(distance);
    uint32_t price = distanceSlot[d];
    if (d >= kLowDistanceSlotMin) price += low[(distance - 1 - DistanceBase[d]) & 15];
    return price;
  }
};

struct LzOptimalParser::Scratch {
  Prices prices;
  std::vector<ParseNode> nodes;
  // Matches recorded by a first pass: per position from cacheStart, the index of its list in
  // cacheMatches (ended by a zero length), or -1 when it was not searched.
  size_t cacheStart = 0;
  std::vector<int32_t> cacheIndex;
  std::vector<LzMatch> cacheMatches;
  std::vector<LzToken> firstPass;
};

LzOptimalParser::LzOptimalParser() { SeedStatistics(); }

LzOptimalParser::~LzOptimalParser() = default;

void LzOptimalParser::SeedStatistics() {
  // A prior that makes matches worth trying before any statistics exist.
  LzFrequencies& f = statistics_;
  f.Clear();
  for (int i = 0; i < 256; i++) f.main[i] = 16;
  f.main[kSymbolRepeatLast] = 32;
  for (int k = 0; k < kRecentDistanceCount; k++) f.main[kSymbolRecentDistance + k] = 64 >> k;
  for (int k = 0; k < kShortDistanceSlots; k++) f.main[kSymbolShortMatch + k] = 8;
  for (int k = 0; k < kRepeatLengthSymbols; k++) {
    f.main[kSymbolLongMatch + k] = 64 >> (k / 4);
    f.repeat[k] = 64 >> (k / 4);
  }
  for (int d = 0; d < kDistanceSymbols; d++) f.distance[d] = 16;
  for (int i = 0; i < kLowDistanceSymbols; i++) f.low[i] = 16;
}

size_t LzOptimalParser::Parse(size_t pos, size_t end, MatchFinder* finder,
                              LzRecentDistances* distances, std::vector<LzToken>* tokens) {
  if (!scratch_) scratch_.reset(new Scratch);
  Scratch& scratch = *scratch_;
  if (!secondPass_) {
    scratch.prices.Build(statistics_);
    return Pass(pos, end, PassMode::Search, finder, distances, tokens);
  }
  // Parse twice: the first pass records the matches and gives statistics of this very data;
  // the second parses again with the prices they give and the recorded matches.
  const LzRecentDistances start = *distances;
  scratch.prices.Build(statistics_);
  scratch.cacheStart = pos;
  scratch.cacheIndex.clear();
  scratch.cacheMatches.clear();
  std::vector<LzToken>& first = scratch.firstPass;
  first.clear();
  const size_t stop = Pass(pos, end, PassMode::Record, finder, distances, &first);
  LzFrequencies statistics = statistics_;
  statistics.Halve();
  for (const LzToken& t : first) statistics.Count(t);
  scratch.prices.Build(statistics);
  *distances = start;
  return Pass(pos, stop, PassMode::Replay, finder, distances, tokens);
}

size_t LzOptimalParser::Pass(size_t pos, size_t end, PassMode mode, MatchFinder* finder,
                             LzRecentDistances* distances, std::vector<LzToken>* tokens) {
  Scratch& scratch = *scratch_;
  const Prices& price = scratch.prices;
  const uint8_t* data = finder->Data();
  LzMatch matches[MatchFinder::kMaxMatch + 2];
  std::vector<ParseNode>& nodes = scratch.nodes;
  nodes.resize(kOptimalWindow + MatchFinder::kMaxMatch + 2);
  const size_t firstToken = tokens->size();
  // The finder's matches at a position; a replay takes them from the record (a position the
  // first pass never searched has none).
  auto findAt = [&](size_t at) -> int {
    if (mode == PassMode::Replay) {
      size_t k = at - scratch.cacheStart;
      if (k >= scratch.cacheIndex.size() || scratch.cacheIndex[k] < 0) return 0;
      const int32_t first = scratch.cacheIndex[k];
      int n = 0;
      for (size_t j = static_cast<size_t>(first);
           j < scratch.cacheMatches.size() && scratch.cacheMatches[j].length != 0; j++)
        matches[n++] = scratch.cacheMatches[j];
      return n;
    }
    int n = finder->Find(at, matches);
    if (mode == PassMode::Record) {
      size_t k = at - scratch.cacheStart;
      if (scratch.cacheIndex.size() <= k) scratch.cacheIndex.resize(k + 1, -1);
      scratch.cacheIndex[k] = static_cast<int32_t>(scratch.cacheMatches.size());
      scratch.cacheMatches.insert(scratch.cacheMatches.end(), matches, matches + n);
      scratch.cacheMatches.push_back({0, 0});  // end of this position's list
    }
    return n;
  };

  while (pos < end) {
    nodes[0].price = 0;
    nodes[0].state = *distances;
    uint32_t reach = 0;  // nodes up to here hold prices
    uint32_t i = 0;
    uint32_t final = 0;
    auto relax = [&](uint32_t to, uint32_t p, uint32_t length, uint32_t distance,
                     const LzRecentDistances& from) {
      while (reach < to) nodes[++reach].price = kInfinitePrice;
      ParseNode& node = nodes[to];
      if (p < node.price) {
        node.price = p;
        node.from = to - length;
        node.length = length;
        node.distance = distance;
        node.state = from;
        if (distance) node.state.Apply(length, distance);
      }
    };
    for (;; i++) {
      if (i > 0 && i >= reach) {
        final = i;
        break;
      }
      const size_t at = pos + i;
      const uint32_t limit = finder->Limit(at);
      if (limit == 0 || i >= kOptimalWindow || (mode == PassMode::Replay && at >= end)) {
        final = i;
        break;
      }
      const LzRecentDistances state = nodes[i].state;
      const uint32_t base = nodes[i].price;
      relax(i + 1, base + price.literal[data[at]], 1, 0, state);

      uint32_t longest = 0, longestDistance = 0;
      for (int k = 0; k < kRecentDistanceCount; k++) {
        uint32_t d = state.recent[k];
        if (d == 0 || d > at) continue;
        bool seen = false;
        for (int j = 0; j < k; j++) seen |= state.recent[j] == d;
        if (seen) continue;
        uint32_t len = finder->MatchLength(at, d, limit);
        if (len < kRecentMatchMinLength) continue;
        if (d == state.prevDistance && state.prevLength <= len && state.prevLength > 0)
          relax(i + state.prevLength, base + price.repeatLast, state.prevLength, d, state);
        const uint32_t symbol = base + price.recent[k];
        for (uint32_t l = kRecentMatchMinLength; l <= len; l++)
          relax(i + l, symbol + price.recentLength[l], l, d, state);
        if (len > longest) {
          longest = len;
          longestDistance = d;
        }
      }

      int n = findAt(at);
      uint32_t from = kShortMatchLength;
      for (int m = 0; m < n; m++) {
        const uint32_t d = matches[m].distance;
        const uint32_t len = matches[m].length;
        bool recent = false;
        for (uint32_t r : state.recent) recent |= r == d;
        if (!recent) {
          const uint32_t distancePrice = base + price.Distance(d);
          const uint32_t* lengthPrice = price.matchLength[LongMatchBonus(d)];
          for (uint32_t l = from; l <= len; l++) {
            if (l == kShortMatchLength) {
              if (d <= 256) relax(i + l, base + price.shortMatch[d], l, d, state);
              continue;
            }
            if (lengthPrice[l] != kInfinitePrice)
              relax(i + l, distancePrice + lengthPrice[l], l, d, state);
          }
        }
        from = len + 1;
        if (len > longest) {
          longest = len;
          longestDistance = d;
        }
      }
      // A match this long is taken as it stands: parsing inside it gains too little.
      if (longest >= niceLength_) {
        if (i == 0) {
          nodes[longest].from = 0;
          nodes[longest].length = longest;
          nodes[longest].distance = longestDistance;
          final = longest;
        } else {
          final = i + longest;
          while (reach < final) nodes[++reach].price = kInfinitePrice;
          nodes[final].from = i;
          nodes[final].length = longest;
          nodes[final].distance = longestDistance;
        }
        if (mode != PassMode::Replay) finder->Skip(pos + final - 1);
        break;
      }
    }

    // Walk the best path back, then emit it forwards.
    size_t mark = tokens->size();
    for (uint32_t at = final; at > 0; at = nodes[at].from)
      tokens->push_back(LzToken::Match(nodes[at].length, nodes[at].distance));
    std::reverse(tokens->begin() + static_cast<ptrdiff_t>(mark), tokens->end());
    size_t write = mark;
    size_t bytePos = pos;
    for (size_t t = mark; t < tokens->size(); t++) {
      LzToken step = (*tokens)[t];
      if (step.distance == 0) {
        (*tokens)[write++] = LzToken::Literal(data[bytePos]);
      } else {
        (*tokens)[write++] = distances->Take(step.length, step.distance);
      }
      bytePos += step.length;
    }
    pos = bytePos;
  }
  if (mode == PassMode::Record) return pos;
  for (size_t t = firstToken; t < tokens->size(); t++) statistics_.Count((*tokens)[t]);
  // Older statistics fade so that prices follow the data.
  uint32_t total = 0;
  for (uint32_t v : statistics_.main) total += v;
  if (total > 0x20000) statistics_.Halve();
  return pos;
}
