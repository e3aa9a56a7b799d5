// Package-merge code-length construction and canonical code assignment.
#include "pack/huffman_encoder.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kMaxAlphabet = 512;

struct MergeItem {
  uint64_t weight;
  int leaf;  // symbol index for a leaf, -1 for a package of two items of the level below
};

}  // namespace

void BuildLengthLimitedLengths(const uint32_t* frequencies, int n, int maxLength,
                               uint8_t* lengths) {
  int used[kMaxAlphabet];
  int usedCount = 0;
  for (int i = 0; i < n; i++) {
    lengths[i] = 0;
    if (frequencies[i] != 0) used[usedCount++] = i;
  }
  if (usedCount == 0) return;
  if (usedCount == 1) {
    lengths[used[0]] = 1;
    return;
  }
  std::stable_sort(used, used + usedCount,
                   [&](int a, int b) { return frequencies[a] < frequencies[b]; });

  // levels[0] holds the leaves; levels[j] the leaves merged with the packages of levels[j-1].
  std::vector<std::vector<MergeItem>> levels(static_cast<size_t>(maxLength));
  std::vector<MergeItem>& leaves = levels[0];
  leaves.reserve(static_cast<size_t>(usedCount));
  for (int i = 0; i < usedCount; i++) leaves.push_back({frequencies[used[i]], used[i]});
  for (int j = 1; j < maxLength; j++) {
    const std::vector<MergeItem>& below = levels[static_cast<size_t>(j - 1)];
    std::vector<MergeItem>& level = levels[static_cast<size_t>(j)];
    level.reserve(static_cast<size_t>(usedCount) * 2);
    size_t leaf = 0, pair = 0;
    const size_t pairs = below.size() / 2;
    while (leaf < leaves.size() || pair < pairs) {
      uint64_t packageWeight = pair < pairs ? below[2 * pair].weight + below[2 * pair + 1].weight : 0;
      if (pair >= pairs || (leaf < leaves.size() && leaves[leaf].weight <= packageWeight)) {
        level.push_back(leaves[leaf++]);
      } else {
        level.push_back({packageWeight, -1});
        pair++;
      }
    }
  }
  // Take the cheapest 2n-2 items of the top level; every leaf among the items taken at any
  // level adds one to its length, and each package taken asks for its two items below.
  size_t take = static_cast<size_t>(2 * usedCount - 2);
  for (int j = maxLength - 1; j >= 0 && take > 0; j--) {
    const std::vector<MergeItem>& level = levels[static_cast<size_t>(j)];
    size_t packages = 0;
    for (size_t i = 0; i < take && i < level.size(); i++) {
      if (level[i].leaf >= 0)
        lengths[level[i].leaf]++;
      else
        packages++;
    }
    take = packages * 2;
  }
}

void MakeCanonicalCodes(const uint8_t* lengths, int n, uint16_t* codes) {
  int count[16] = {};
  for (int i = 0; i < n; i++) count[lengths[i] & 15]++;
  count[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int length = 1; length < 16; length++) {
    code = (code + static_cast<uint32_t>(count[length - 1])) << 1;
    next[length] = code;
  }
  for (int i = 0; i < n; i++) {
    int length = lengths[i] & 15;
    codes[i] = length == 0 ? 0 : static_cast<uint16_t>(next[length]++);
  }
}

void HuffmanEncoder::Build(const uint32_t* frequencies, int n, int maxLength) {
  count_ = n;
  BuildLengthLimitedLengths(frequencies, n, maxLength, lengths_);
  MakeCanonicalCodes(lengths_, n, codes_);
}

void HuffmanEncoder::SetLengths(const uint8_t* lengths, int n) {
  count_ = n;
  for (int i = 0; i < n; i++) lengths_[i] = lengths[i] & 15;
  MakeCanonicalCodes(lengths_, n, codes_);
}
