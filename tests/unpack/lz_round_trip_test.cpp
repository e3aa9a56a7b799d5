// Round trips through the packer's LZ encoder: whole files at every level, solid and not, and
// token fixtures that force each symbol kind and each table form.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pack/lz_encoder.h"
#include "support/lz_memory_decoder.h"
#include "support/test_bytes.h"
#include "unpack/lz_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds size bytes from the fixed fifteen-entry word list with the given seed through
// TextOfWords, so the encoder sees text made of many repeated short phrases.
Bytes TextLike(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"the ",     "archive ", "window ", "match ",  "of ",
                                       "decoder ", "table ",   "block ",  "solid ",  "and ",
                                       "length\n", "distance", ", ",      "file. ",  "code "};
  return TextOfWords(size, seed, kWords);
}

// Records with repeated structure and random fields, like an executable's tables.
Bytes BinaryLike(size_t size, uint32_t seed) {
  // Each record is 9 bytes: 0xE8, the low two bytes of a growing address, fixed bytes 0x40 0x00
  // 0x48 0x89, then two random choices. The address starts at 0x401000 and grows by 4 to 67 per
  // record. About one record in five gets a random extra byte, which shifts the record alignment.
  // The final resize trims the last record's overshoot.
  std::mt19937 random(seed);
  Bytes out;
  uint32_t address = 0x401000;
  while (out.size() < size) {
    address += 4 + random() % 64;
    const uint8_t record[] = {0xE8, uint8_t(address), uint8_t(address >> 8), 0x40, 0x00,
                              0x48, 0x89, uint8_t(0xC0 + random() % 8), uint8_t(random() % 4)};
    for (uint8_t byte : record) out.push_back(byte);
    if (random() % 5 == 0) out.push_back(uint8_t(random()));
  }
  out.resize(size);
  return out;
}

Bytes Noise(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out(size);
  // Only the low 8 bits of each generator output are kept, so the data is close to incompressible
  // and exercises the encoder's literal-only path.
  for (uint8_t& byte : out) byte = uint8_t(random());
  return out;
}

Bytes Runs(size_t size) {
  Bytes out;
  // Value v adds a run of 1 + v % 700 copies of byte uint8_t(v). For example, v = 0 gives one 0x00
  // and v = 699 gives 700 bytes of 0xBB. The byte wraps at 256 while the run length wraps at 700,
  // so byte values come back with different run lengths.
  for (int value = 0; out.size() < size; value++) out.insert(out.end(), 1 + value % 700, uint8_t(value));
  out.resize(size);
  return out;
}

struct Sample {
  const char* name;
  Bytes data;
};

std::vector<Sample> Samples() {
  std::vector<Sample> samples;
  // The empty and one-byte samples check that compression and decoding work with no data or almost
  // none.
  samples.push_back({"empty", {}});
  samples.push_back({"one byte", {0x42}});
  samples.push_back({"text", TextLike(120000, 1)});
  samples.push_back({"binary", BinaryLike(120000, 2)});
  samples.push_back({"noise", Noise(40000, 3)});
  samples.push_back({"runs", Runs(100000)});
  // Text followed by binary data, so the statistics of the input change halfway through the
  // sample.
  Bytes mixed = TextLike(50000, 4);
  Bytes binary = BinaryLike(50000, 5);
  mixed.insert(mixed.end(), binary.begin(), binary.end());
  mixed.insert(mixed.end(), mixed.begin(), mixed.begin() + 30000);
  samples.push_back({"mixed", mixed});
  return samples;
}

// For each level from 1 to 5, every sample is packed twice. The first pass uses a new encoder each
// time and is decoded as non-solid. The second pass uses one encoder and one decoder for all
// samples, with solid set from the second sample on (i > 0), so later samples may match into
// earlier ones.
TEST(LzRoundTripTest, EveryLevelSeparateAndSolid) {
  std::vector<Sample> samples = Samples();
  for (int level = 1; level <= 5; level++) {
    LzMemoryDecoder separate;
    LzMemoryDecoder solid;
    LzEncoder solidEncoder;
    for (size_t i = 0; i < samples.size(); i++) {
      const Bytes& data = samples[i].data;
      LzEncoder encoder;
      Bytes packed;
      ASSERT_TRUE(encoder.Compress(data.data(), data.size(), level, false, &packed));
      EXPECT_TRUE(separate.Decode(packed, data.size(), false) == data)
          << samples[i].name << " at level " << level;

      packed.clear();
      ASSERT_TRUE(solidEncoder.Compress(data.data(), data.size(), level, i > 0, &packed));
      EXPECT_TRUE(solid.Decode(packed, data.size(), i > 0) == data)
          << samples[i].name << " at level " << level << ", solid";
    }
  }
}

TEST(LzRoundTripTest, MoreThanTheWindowSolidAcrossFiles) {
  // 3 MiB of text plus the 1 MiB binary part gives first a size of 4194304 bytes.
  Bytes first = TextLike(3 << 20, 6);  // with the binary part, more than the window
  Bytes binary = BinaryLike(1 << 20, 7);
  first.insert(first.end(), binary.begin(), binary.end());
  // The 599000 bytes copy first from byte 1000 on. As the next solid file, its start equals data
  // about 4193304 bytes back, near the far end of what file one left behind.
  Bytes second(first.begin() + 1000, first.begin() + 600000);  // far matches into file one
  // Only level 1 runs. The same encoder and decoder carry the history from the first file into the
  // second.
  for (int level : {1}) {
    LzEncoder encoder;
    LzMemoryDecoder decoder;
    Bytes packed;
    ASSERT_TRUE(encoder.Compress(first.data(), first.size(), level, false, &packed));
    EXPECT_TRUE(decoder.Decode(packed, first.size(), false) == first) << level;
    packed.clear();
    ASSERT_TRUE(encoder.Compress(second.data(), second.size(), level, true, &packed));
    EXPECT_TRUE(decoder.Decode(packed, second.size(), true) == second) << level;
  }
}

// The bytes a token list stands for.
Bytes Expand(const std::vector<LzToken>& tokens, Bytes history, uint32_t recent[4],
             uint32_t* prevLength, uint32_t* prevDistance) {
  // history is taken by value and holds any earlier output, so a solid continuation can copy from
  // it. start marks where this call's bytes begin, and only those bytes are returned.
  size_t start = history.size();
  auto copy = [&](uint32_t length, uint32_t distance) {
    // Copying one byte at a time lets a match overlap its own output. For example, distance 1 with
    // length 5 repeats the last byte five times.
    for (uint32_t i = 0; i < length; i++) history.push_back(history[history.size() - distance]);
  };
  auto remember = [&](uint32_t length, uint32_t distance) {
    // A new match distance enters the front of the four recent distances and pushes the oldest one
    // out.
    for (int j = 3; j > 0; j--) recent[j] = recent[j - 1];
    recent[0] = distance;
    *prevLength = length;
    *prevDistance = distance;
  };
  for (const LzToken& t : tokens) {
    switch (t.kind) {
      case LzTokenKind::Literal: history.push_back(uint8_t(t.value)); break;
      case LzTokenKind::Match:
      case LzTokenKind::ShortMatch:
        remember(t.length, t.distance);
        copy(t.length, t.distance);
        break;
      case LzTokenKind::RepeatLast:
        // A RepeatLast with no earlier match, where prevLength is 0, produces nothing. Otherwise
        // it reuses the last length and distance without changing the recent list.
        if (*prevLength) copy(*prevLength, *prevDistance);
        break;
      case LzTokenKind::RecentMatch: {
        uint32_t distance = recent[t.value];
        // The chosen entry moves to the front and the entries before it shift back one place. For
        // example, {10,20,30,40} with index 2 becomes {30,10,20,40}.
        for (uint32_t j = t.value; j > 0; j--) recent[j] = recent[j - 1];
        recent[0] = distance;
        *prevLength = t.length;
        *prevDistance = distance;
        copy(t.length, distance);
        break;
      }
      case LzTokenKind::FilterRecord: break;
    }
  }
  return Bytes(history.begin() + long(start), history.end());
}

TEST(LzRoundTripTest, TokenFixturesReachEverySymbolKindAndTableForm) {
  std::mt19937 random(11);
  std::vector<LzToken> tokens;
  // Opens with 3000 printable literals (32..121), so every later match distance, at most 2900,
  // stays inside the history.
  for (int i = 0; i < 3000; i++) tokens.push_back(LzToken::Literal(uint8_t(random() % 90 + 32)));
  // Four matches at distinct distances fill all four recent slots before any Recent token uses
  // them.
  for (uint32_t d : {100u, 200u, 300u, 400u}) tokens.push_back(LzToken::Match(5, d));
  for (int i = 0; i < 400; i++) {
    switch (i % 8) {
      case 0: tokens.push_back(LzToken::Match(3 + random() % 255, 1 + random() % 2900)); break;
      case 1: tokens.push_back(LzToken::ShortMatch(1 + random() % 256)); break;
      case 2: tokens.push_back(LzToken::RepeatLast()); break;
      case 3: tokens.push_back(LzToken::Recent(int(random() % 4), 2 + random() % 200)); break;
      case 4:  // long distances sharing their low bits
        // Distances 0x107 + 16k all have low 4 bits 7, and the stats check below expects
        // lowRepeatCodes from them. The largest is 0x107 + 16 * 99 = 1847.
        for (int k = 0; k < 20; k++) tokens.push_back(LzToken::Match(4, 0x107 + 16 * (random() % 100)));
        break;
      default: tokens.push_back(LzToken::Literal(uint8_t(random()))); break;
    }
  }
  const size_t half = tokens.size() / 2;
  // The three counts add up to every token. For example, 9001 tokens give half 4500 and blocks of
  // 2250 fresh, 2250 delta against the first tables, and 4501 fresh.
  LzBlockPlan blocks[3] = {{LzTableMode::Fresh, half / 2}, {LzTableMode::Delta, half / 2},
                           {LzTableMode::Fresh, tokens.size() - half / 2 * 2}};

  LzEncoder encoder;
  Bytes packed;
  ASSERT_TRUE(encoder.EncodeTokens(tokens.data(), blocks, 3, nullptr, LzFileEnd::KeepTables,
                                   LzFileStart::Fresh, &packed));
  // The counters show that every token kind, each of the four recent slots, low-distance repeats
  // and a delta header actually reached the stream.
  const LzEncodeStats& stats = encoder.Stats();
  EXPECT_GT(stats.literals, 0u);
  EXPECT_GT(stats.matches, 0u);
  EXPECT_GT(stats.shortMatches, 0u);
  EXPECT_GT(stats.repeatLast, 0u);
  for (uint64_t n : stats.recent) EXPECT_GT(n, 0u);
  EXPECT_GT(stats.lowRepeatCodes, 0u);
  EXPECT_GT(stats.deltaHeaders, 0u);

  // Expansion starts with zeroed recent distances and no previous match, the state the test
  // expects a fresh file to begin with.
  uint32_t recent[4] = {};
  uint32_t prevLength = 0, prevDistance = 0;
  Bytes expected = Expand(tokens, {}, recent, &prevLength, &prevDistance);
  LzMemoryDecoder decoder;
  EXPECT_TRUE(decoder.Decode(packed, expected.size(), false) == expected);

  // The next solid file keeps the tables: no header at all.
  std::vector<LzToken> more(tokens.begin() + 3000, tokens.begin() + 3200);
  // A single Keep block sends no table header, so the 200 reused tokens must be coded with the
  // tables left by the third block.
  LzBlockPlan keep[1] = {{LzTableMode::Keep, more.size()}};
  packed.clear();
  ASSERT_TRUE(encoder.EncodeTokens(more.data(), keep, 1, nullptr, LzFileEnd::NewTables,
                                   LzFileStart::Solid, &packed));
  EXPECT_GT(encoder.Stats().keptTables, 0u);
  // Expansion continues from the first file's output and from the recent and previous-match state
  // left by the first call, so matches can reach back into that output as the solid decoder's
  // matches do.
  Bytes moreExpected = Expand(more, expected, recent, &prevLength, &prevDistance);
  EXPECT_TRUE(decoder.Decode(packed, moreExpected.size(), true) == moreExpected);
}

}  // namespace
