// Writes the starting corpus of the PPM decoder's fuzz target: files packed as PPM blocks by
// the pack library (several orders, text, binary and noise), solid pairs that continue the
// model, and a file of LZ, PPM and LZ blocks. Same input layout as the target reads.
// Usage: ppm_seeds OUTPUT_FOLDER
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(size_t size, unsigned seed) {
  static const char* words[] = {"context ", "model ", "escape ", "symbol ", "order ",
                                "memory ",  "unit\n", "suffix ", "binary ", "range "};
  Bytes out;
  for (unsigned i = seed; out.size() < size; i = i * 7 + 3)
    for (const char* w = words[i % 10]; *w != 0 && out.size() < size; ++w)
      out.push_back(uint8_t(*w));
  return out;
}

Bytes Noise(size_t size, uint32_t seed) {
  Bytes out(size);
  for (uint8_t& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = uint8_t(seed >> 16);
  }
  return out;
}

void Put24(Bytes* out, size_t v) {
  for (int i = 0; i < 3; i++) out->push_back(uint8_t(v >> (8 * i)));
}

bool Write(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// One seed: a file, or a solid pair when second is given.
Bytes Seed(const Bytes& first, const Bytes& packed1, const Bytes* second, const Bytes* packed2) {
  Bytes seed{uint8_t(second != nullptr ? 1 : 0)};
  Put24(&seed, first.size());
  Put24(&seed, packed1.size());
  seed.insert(seed.end(), packed1.begin(), packed1.end());
  if (second != nullptr) {
    Put24(&seed, second->size());
    seed.insert(seed.end(), packed2->begin(), packed2->end());
  }
  return seed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ppm_seeds OUTPUT_FOLDER\n");
    return 2;
  }
  std::string folder = argv[1];
  mkdir(folder.c_str(), 0777);
  int count = 0;
  bool ok = true;
  auto emit = [&](const Bytes& seed) {
    ok = Write(folder + "/seed" + std::to_string(count++), seed) && ok;
  };
  const int orders[] = {2, 4, 6, 16, 25, 64};
  for (int order : orders) {
    for (int kind = 0; kind < 3; kind++) {
      Bytes data = kind == 0 ? Text(6000, unsigned(order)) : kind == 1 ? Noise(3000, 7) : Bytes{};
      if (kind == 2)
        for (int i = 0; i < 4000; i++) data.push_back(uint8_t((i * 13) ^ (i >> 5)));
      PpmEncoder encoder;
      encoder.Configure(order, 1);
      Bytes packed;
      if (!encoder.EncodeFile(data.data(), data.size(), false, &packed)) return 1;
      emit(Seed(data, packed, nullptr, nullptr));
    }
    // A solid pair: the second file continues the model (and may keep a changed escape).
    PpmEncoder encoder;
    encoder.Configure(order, 1);
    Bytes a = Text(3000, 1), b = Text(3000, 2);
    Bytes pa, pb;
    if (!encoder.EncodeFile(a.data(), a.size(), false, &pa) ||
        !encoder.EncodeFile(b.data(), b.size(), true, &pb))
      return 1;
    emit(Seed(a, pa, &b, &pb));
  }
  // LZ block, PPM block, LZ block in one file.
  Bytes lzText = Text(800, 3), ppmText = Text(1500, 4);
  std::vector<LzToken> tokens;
  for (uint8_t c : lzText) tokens.push_back(LzToken::Literal(c));
  LzEncoder lz;
  Bytes packed;
  LzBlockPlan plan{LzTableMode::Fresh, tokens.size()};
  if (!lz.EncodeTokens(tokens.data(), &plan, 1, nullptr, LzFileEnd::NextBlock, LzFileStart::Fresh,
                       &packed))
    return 1;
  PpmEncoder ppm;
  ppm.Configure(6, 1);
  ppm.BeginFile(false);
  if (!ppm.EncodeBlock(ppmText.data(), ppmText.size(), PpmBlockEnd::NextBlock, &packed)) return 1;
  std::vector<LzToken> tail = {LzToken::Literal('x'), LzToken::Match(40, 500)};
  LzBlockPlan tailPlan{LzTableMode::Fresh, tail.size()};
  Bytes rest;
  if (!lz.EncodeTokens(tail.data(), &tailPlan, 1, nullptr, LzFileEnd::KeepTables,
                       LzFileStart::Fresh, &rest))
    return 1;
  packed.insert(packed.end(), rest.begin(), rest.end());
  emit(Seed(Bytes(lzText.size() + ppmText.size() + 41), packed, nullptr, nullptr));
  std::printf("%d seeds in %s\n", count, folder.c_str());
  return ok ? 0 : 1;
}
