// Byte strings for tests: from hexadecimal text, reproducible random bytes and word text.
#pragma once

#include <cstdio>
#include <random>
#include <string>
#include <vector>

inline std::vector<unsigned char> FromHex(const char* hex) {
  std::vector<unsigned char> bytes;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
    unsigned v;
    std::sscanf(hex + i, "%2x", &v);
    bytes.push_back(static_cast<unsigned char>(v));
  }
  return bytes;
}

inline std::vector<unsigned char> RandomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes(n);
  for (auto& b : bytes) b = static_cast<unsigned char>(random());
  return bytes;
}

// Text of words drawn from a random vocabulary of the given size (some end a sentence and a
// line): compressible the way prose is.
inline std::vector<unsigned char> WordText(size_t n, unsigned seed, int vocabulary) {
  std::mt19937 rng(seed);
  std::vector<std::string> words;
  for (int i = 0; i < vocabulary; i++) {
    std::string w;
    for (int k = 2 + int(rng() % 7); k > 0; k--) w += char('a' + rng() % 26);
    words.push_back(w + (rng() % 8 ? " " : ".\n"));
  }
  std::vector<unsigned char> b;
  while (b.size() < n) {
    const std::string& w = words[rng() % words.size()];
    b.insert(b.end(), w.begin(), w.end());
  }
  b.resize(n);
  return b;
}

// Text strung from the given words, drawn at random.
template <size_t N>
inline std::vector<unsigned char> TextOfWords(size_t size, unsigned seed,
                                              const char* const (&words)[N]) {
  std::mt19937 random(seed);
  std::vector<unsigned char> out;
  while (out.size() < size) {
    const char* word = words[random() % N];
    while (*word && out.size() < size) out.push_back(static_cast<unsigned char>(*word++));
  }
  return out;
}
