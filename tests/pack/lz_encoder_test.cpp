// Round trips through the LZ encoder and the LZ decoder: token fixtures that force every
// symbol kind and block layout, and compression of generated data at every level.
#include "pack/lz_encoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <cstring>
#include <string>
#include <vector>

#include "crypt/crc32.h"
#include "support/lz_memory_decoder.h"
#include "unpack/lz_decoder.h"
#include "unpack/packed_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What the tokens mean, applied without any bit coding: the expectation for the fixtures.
struct Model {
  Bytes data;
  uint32_t recent[4] = {};
  uint32_t prevLength = 0, prevDistance = 0;
  void Copy(uint32_t length, uint32_t distance) {
    for (uint32_t i = 0; i < length; i++) data.push_back(data[data.size() - distance]);
  }
  void Push(uint32_t distance) {
    for (int j = 3; j > 0; j--) recent[j] = recent[j - 1];
    recent[0] = distance;
  }
  void Apply(const LzToken& t) {
    switch (t.kind) {
      case LzTokenKind::Literal:
        data.push_back(uint8_t(t.value));
        break;
      case LzTokenKind::Match:
      case LzTokenKind::ShortMatch:
        Push(t.distance);
        prevLength = t.length;
        prevDistance = t.distance;
        Copy(t.length, t.distance);
        break;
      case LzTokenKind::RepeatLast:
        if (prevLength) Copy(prevLength, prevDistance);
        break;
      case LzTokenKind::RecentMatch: {
        uint32_t d = recent[t.value];
        for (uint32_t j = t.value; j > 0; j--) recent[j] = recent[j - 1];
        recent[0] = d;
        prevLength = t.length;
        prevDistance = d;
        Copy(t.length, d);
        break;
      }
      case LzTokenKind::FilterRecord:
        break;
    }
  }
};

Bytes RandomBytes(size_t n, uint32_t seed, int alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = uint8_t(rng() % alphabet);
  return b;
}

void AddLiterals(std::vector<LzToken>* tokens, const Bytes& bytes) {
  for (uint8_t b : bytes) tokens->push_back(LzToken::Literal(b));
}

struct Fixture {
  const char* name;
  std::vector<LzToken> tokens;
  std::vector<LzBlockPlan> blocks;  // empty: one Auto block
  // Checks beyond the round trip.
  std::function<void(const LzEncodeStats&, const Bytes& decoded)> check;
};

std::vector<Fixture> Fixtures() {
  std::vector<Fixture> list;
  {
    Fixture f{"distance one copies the last byte", {LzToken::Literal('a'), LzToken::Match(10, 1)}};
    f.check = [](const LzEncodeStats&, const Bytes& d) { EXPECT_EQ(d, Bytes(11, 'a')); };
    list.push_back(f);
  }
  {
    Fixture f{"repeat-last before any match does nothing",
              {LzToken::RepeatLast(), LzToken::Literal('x'), LzToken::RepeatLast(),
               LzToken::Literal('y'), LzToken::Match(3, 1), LzToken::RepeatLast()}};
    f.check = [](const LzEncodeStats& s, const Bytes& d) {
      EXPECT_EQ(std::string(d.begin(), d.end()), "xyyyyyyy");
      EXPECT_EQ(s.repeatLast, 3u);
    };
    list.push_back(f);
  }
  {
    // Recent distances (10, 20, 30, 40); index 1 picks 20 and leaves (20, 10, 30, 40), which
    // the following index-0 and index-1 matches confirm.
    Fixture f{"recent distances move to the front"};
    AddLiterals(&f.tokens, RandomBytes(64, 1));
    for (uint32_t d : {40u, 30u, 20u, 10u}) f.tokens.push_back(LzToken::Match(3, d));
    f.tokens.push_back(LzToken::Recent(1, 5));
    f.tokens.push_back(LzToken::Recent(0, 2));
    f.tokens.push_back(LzToken::Recent(1, 4));
    f.tokens.push_back(LzToken::Recent(3, 7));
    f.tokens.push_back(LzToken::Recent(2, 257));
    f.check = [](const LzEncodeStats& s, const Bytes&) {
      EXPECT_EQ(s.recent[0], 1u);
      EXPECT_EQ(s.recent[1], 2u);
      EXPECT_EQ(s.recent[2], 1u);
      EXPECT_EQ(s.recent[3], 1u);
    };
    list.push_back(f);
  }
  {
    Fixture f{"short matches in every slot"};
    AddLiterals(&f.tokens, RandomBytes(300, 2));
    for (uint32_t d : {1u, 4u, 5u, 8u, 9u, 16u, 17u, 32u, 33u, 64u, 65u, 128u, 129u, 192u, 193u,
                       255u, 256u})
      f.tokens.push_back(LzToken::ShortMatch(d));
    f.check = [](const LzEncodeStats& s, const Bytes&) { EXPECT_EQ(s.shortMatches, 17u); };
    list.push_back(f);
  }
  {
    // Every length slot, at distances that add 0, 1 and 2 to the coded length.
    Fixture f{"long matches: every length slot, near and far"};
    AddLiterals(&f.tokens, RandomBytes(4000, 3, 7));
    while (f.tokens.size() < 0x40200) f.tokens.push_back(f.tokens[f.tokens.size() - 3989]);
    for (uint32_t d : {1u, 9u, 100u, 0x1FFFu, 0x2000u, 0x3FFFFu, 0x40000u, 0x40123u}) {
      uint32_t bonus = (d >= 0x2000) + (d >= 0x40000);
      for (uint32_t len = 3 + bonus; len <= 258 + bonus; len += (len < 40 ? 1 : 13))
        f.tokens.push_back(LzToken::Match(len, d));
      f.tokens.push_back(LzToken::Match(258 + bonus, d));
    }
    list.push_back(f);
  }
  {
    // Distances across every slot, including those whose low bits go through their own
    // table. The 4 MiB of history repeat a random block of a prime length, so a wrong distance
    // copies other bytes.
    Fixture f{"distances in every slot"};
    const uint32_t period = 65521;
    AddLiterals(&f.tokens, RandomBytes(period, 4));
    for (uint32_t n = period; n < kWindowSize; n += 258) f.tokens.push_back(LzToken::Match(258, period));
    for (int slot = 0; slot < kDistanceSymbols; slot++) {
      uint32_t first = DistanceBase[slot] + 1;
      uint32_t last = DistanceBase[slot] + (1u << DistanceExtraBits[slot]);
      for (uint32_t d : {first, (first + last) / 2, last}) f.tokens.push_back(LzToken::Match(6, d));
    }
    list.push_back(f);
  }
  {
    // Twenty far matches whose distances share their low 4 bits: the repeat code covers 16.
    Fixture f{"low-distance repeat code"};
    AddLiterals(&f.tokens, RandomBytes(0x20000, 5, 4));
    for (uint32_t i = 0; i < 20; i++) f.tokens.push_back(LzToken::Match(8, 0x1000 + 0x350 * i + 7));
    f.tokens.push_back(LzToken::Match(8, 0x1234));
    f.check = [](const LzEncodeStats& s, const Bytes&) { EXPECT_GE(s.lowRepeatCodes, 1u); };
    list.push_back(f);
  }
  {
    // Several blocks: plain and delta headers, and tables forced to include a 15-bit code.
    Fixture f{"blocks with plain, delta and forced tables"};
    Bytes text = RandomBytes(5000, 6, 20);
    AddLiterals(&f.tokens, text);
    f.tokens.push_back(LzToken::Match(100, 4000));
    AddLiterals(&f.tokens, RandomBytes(3000, 7, 200));
    f.tokens.push_back(LzToken::Recent(0, 50));
    AddLiterals(&f.tokens, RandomBytes(3000, 8, 30));
    size_t n1 = 5000, n2 = 1 + 3000, n3 = 1 + 3000;
    f.blocks = {{LzTableMode::Fresh, n1}, {LzTableMode::Delta, n2}, {LzTableMode::Auto, n3}};
    f.check = [](const LzEncodeStats& s, const Bytes&) {
      EXPECT_EQ(s.blocks, 3u);
      EXPECT_GE(s.freshHeaders, 1u);
      EXPECT_GE(s.deltaHeaders, 1u);
    };
    list.push_back(f);
  }
  {
    // Forced tables: a complete code using every length 1 to 15, then an incomplete flat code
    // sent as changes to it.
    Fixture f{"forced deep and incomplete tables"};
    static uint8_t deep[kTableLengthsTotal], flat[kTableLengthsTotal];
    for (int s = 0; s < 15; s++) deep['a' + s] = uint8_t(s + 1);
    deep[kSymbolEndOfBlock] = 15;
    for (int s = 0; s <= kSymbolEndOfBlock; s++) flat[s] = 9;
    std::mt19937 rng(9);
    for (int i = 0; i < 3000; i++) {
      int s = 0;
      while (s < 14 && rng() % 2) s++;
      f.tokens.push_back(LzToken::Literal(uint8_t('a' + s)));
    }
    AddLiterals(&f.tokens, RandomBytes(2000, 10));
    f.blocks = {{LzTableMode::Fresh, 3000, true, deep}, {LzTableMode::Delta, 2000, true, flat}};
    list.push_back(f);
  }
  return list;
}

TEST(LzEncoderTest, FixturesRoundTripThroughTheDecoder) {
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    Model model;
    for (const LzToken& t : f.tokens) model.Apply(t);
    std::vector<LzBlockPlan> blocks = f.blocks;
    if (blocks.empty()) blocks.push_back({LzTableMode::Auto, f.tokens.size()});
    LzEncoder encoder;
    Bytes packed;
    ASSERT_TRUE(encoder.EncodeTokens(f.tokens.data(), blocks.data(), blocks.size(), nullptr,
                                     LzFileEnd::NewTables, LzFileStart::Fresh, &packed));
    LzMemoryDecoder decoder;
    Bytes decoded = decoder.Decode(packed, model.data.size(), false);
    EXPECT_EQ(decoder.written(), model.data.size());
    EXPECT_TRUE(decoded == model.data);
    if (f.check) f.check(encoder.Stats(), decoded);
  }
}

}  // namespace

namespace {

// Inputs with different kinds of redundancy.
Bytes TextLike(size_t n, uint32_t seed) {
  static const char* words[] = {"the ",     "archive ", "window ",  "match ",  "decoder ",
                                "length ",  "of ",      "a ",       "table\n", "symbol, ",
                                "bits ",    "stream ",  "solid. ",  "Huffman ", "{\n  int ",
                                "return ",  "0x1F; ",   "distance", "(void)",  "\t"};
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    const char* w = words[rng() % 20];
    b.insert(b.end(), w, w + strlen(w));
  }
  b.resize(n);
  return b;
}

Bytes Structured(size_t n, uint32_t seed) {
  // Records of 24 bytes with slowly changing fields: far repeats with shared low bits.
  std::mt19937 rng(seed);
  Bytes b;
  uint32_t counter = 0;
  while (b.size() < n) {
    counter += rng() % 3;
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(counter >> (8 * i)));
    for (int i = 0; i < 16; i++) b.push_back(uint8_t(i * 7));
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(rng() % 4));
  }
  b.resize(n);
  return b;
}

struct Input {
  const char* name;
  Bytes data;
};

std::vector<Input> Inputs() {
  std::vector<Input> in;
  in.push_back({"empty", {}});
  in.push_back({"one byte", {0x42}});
  in.push_back({"zeros", Bytes(70000, 0)});
  in.push_back({"random", RandomBytes(20000, 21)});
  in.push_back({"text", TextLike(60000, 22)});
  in.push_back({"structured", Structured(50000, 23)});
  Bytes mixed = TextLike(20000, 24);
  Bytes r = RandomBytes(10000, 25);
  mixed.insert(mixed.end(), r.begin(), r.end());
  Bytes s = Structured(20000, 26);
  mixed.insert(mixed.end(), s.begin(), s.end());
  mixed.insert(mixed.end(), mixed.begin(), mixed.begin() + 30000);
  in.push_back({"mixed", mixed});
  return in;
}

TEST(LzEncoderTest, CompressRoundTripsAtEveryLevel) {
  std::vector<Input> inputs = Inputs();
  for (int level = 1; level <= 5; level++) {
    for (const Input& input : inputs) {
      SCOPED_TRACE(std::string(input.name) + " level " + std::to_string(level));
      LzEncoder encoder;
      Bytes packed;
      ASSERT_TRUE(encoder.Compress(input.data.data(), input.data.size(), level, false, &packed));
      LzMemoryDecoder decoder;
      Bytes decoded = decoder.Decode(packed, input.data.size(), false);
      EXPECT_EQ(decoder.written(), input.data.size());
      ASSERT_TRUE(decoded == input.data);
      if (input.data.size() > 1000 && std::string(input.name) != "random") {
        EXPECT_LT(packed.size(), input.data.size() / 2);
      }
    }
  }
}

// A fresh encoder asked to go on solid has nothing to go on from: its first file packs as a
// file of its own would, at every level (the price statistics start from the same seed).
TEST(LzEncoderTest, SolidFirstFileOfAFreshEncoderPacksAsANewOne) {
  const Bytes data = TextLike(30000, 27);
  for (int level = 1; level <= 5; level++) {
    LzEncoder separate, solid;
    Bytes expected, packed;
    ASSERT_TRUE(separate.Compress(data.data(), data.size(), level, false, &expected));
    ASSERT_TRUE(solid.Compress(data.data(), data.size(), level, true, &packed));
    EXPECT_TRUE(packed == expected) << "level " << level;
  }
}

TEST(LzEncoderTest, SolidStreamRoundTripsAndMatchesIntoEarlierFiles) {
  std::vector<Input> inputs = Inputs();
  for (int level : {1, 5}) {
    SCOPED_TRACE("level " + std::to_string(level));
    LzEncoder encoder;
    LzMemoryDecoder decoder;
    size_t solidTotal = 0, separateTotal = 0;
    for (int round = 0; round < 2; round++) {
      for (size_t i = 0; i < inputs.size(); i++) {
        const Bytes& data = inputs[i].data;
        Bytes packed;
        bool solid = round > 0 || i > 0;
        ASSERT_TRUE(encoder.Compress(data.data(), data.size(), level, solid, &packed));
        Bytes decoded = decoder.Decode(packed, data.size(), solid);
        ASSERT_TRUE(decoded == data) << inputs[i].name << " round " << round;
        solidTotal += packed.size();
        LzEncoder alone;
        alone.Compress(data.data(), data.size(), level, false, &packed);
        separateTotal += packed.size();
      }
    }
    // The second round finds every file in the window.
    EXPECT_LT(solidTotal * 2, separateTotal + separateTotal / 4);
  }
}

TEST(LzEncoderTest, FastLevelsRoundTripLongInputsInManyBlocksAndRepeatThemselves) {
  // Over a megabyte of text, noise and records: far more tokens than one block takes, so the
  // blocks end where the tables would still do. The same encoder packing another file and then
  // the first one again must give the first bytes again.
  Bytes data = TextLike(500000, 31);
  Bytes noise = RandomBytes(120000, 32);
  data.insert(data.end(), noise.begin(), noise.end());
  Bytes records = Structured(300000, 33);
  data.insert(data.end(), records.begin(), records.end());
  data.insert(data.end(), data.begin() + 1000, data.begin() + 201000);
  const Bytes other = TextLike(70000, 34);
  for (int level = 1; level <= 3; level++) {
    SCOPED_TRACE("level " + std::to_string(level));
    LzEncoder encoder;
    Bytes first, between, again;
    ASSERT_TRUE(encoder.Compress(data.data(), data.size(), level, false, &first));
    EXPECT_GE(encoder.Stats().blocks, 6u);
    LzMemoryDecoder decoder;
    ASSERT_TRUE(decoder.Decode(first, data.size(), false) == data);
    EXPECT_LT(first.size(), data.size() / 2);
    ASSERT_TRUE(encoder.Compress(other.data(), other.size(), level, false, &between));
    ASSERT_TRUE(encoder.Compress(data.data(), data.size(), level, false, &again));
    EXPECT_TRUE(again == first);
  }
}

TEST(LzEncoderTest, LongSolidStreamsSlideTheWindow) {
  // 11 MiB in five files: the encoder's history is cut back and the decoder's window wraps
  // around; every file after the first is mostly the one before, with small changes.
  LzEncoder encoder;
  LzMemoryDecoder decoder;
  Bytes data = RandomBytes(1 << 20, 41);
  for (int file = 0; file < 5; file++) {
    if (file > 0) {
      Bytes next(data.begin(), data.end());
      next.insert(next.end(), data.begin(), data.begin() + std::min<size_t>(data.size(), 1500000));
      next.resize(2621440);
      for (size_t i = file; i < next.size(); i += 40009) next[i] = uint8_t(next[i] + 1);
      data.swap(next);
    }
    Bytes packed;
    ASSERT_TRUE(encoder.Compress(data.data(), data.size(), 1, file > 0, &packed));
    ASSERT_TRUE(decoder.Decode(packed, data.size(), file > 0) == data) << "file " << file;
  }
}

TEST(LzEncoderTest, ManySmallSolidFilesOfFewSymbols) {
  // Every file ends where the match finder could only compare a few bytes ahead; the next file
  // brings the bytes that decide. Few symbols make long shared prefixes everywhere.
  for (int level : {1, 3, 4, 5}) {
    SCOPED_TRACE("level " + std::to_string(level));
    LzEncoder encoder;
    LzMemoryDecoder decoder;
    std::mt19937 rng(level);
    for (int file = 0; file < 80; file++) {
      Bytes data = RandomBytes(50 + rng() % 400, rng(), 2 + file % 3);
      Bytes packed;
      ASSERT_TRUE(encoder.Compress(data.data(), data.size(), level, file > 0, &packed));
      ASSERT_TRUE(decoder.Decode(packed, data.size(), file > 0) == data) << "file " << file;
    }
  }
}

TEST(LzEncoderTest, SolidFilesMayKeepOrReplaceTheTables) {
  // File 1 keeps its tables; file 2 goes on with them; file 3 starts new ones at once.
  Bytes text = TextLike(20000, 31);
  std::vector<LzToken> t1, t2, t3;
  AddLiterals(&t1, Bytes(text.begin(), text.begin() + 10000));
  AddLiterals(&t2, Bytes(text.begin() + 10000, text.end()));
  t2.push_back(LzToken::Match(200, 10000));
  AddLiterals(&t3, RandomBytes(500, 32));
  t3.push_back(LzToken::Match(40, 20000));
  Model model;
  for (auto* t : {&t1, &t2, &t3})
    for (const LzToken& token : *t) model.Apply(token);

  LzEncoder encoder;
  LzMemoryDecoder decoder;
  Bytes packed, decoded;
  size_t at = 0;
  auto file = [&](std::vector<LzToken>& tokens, LzTableMode mode, bool solid) {
    LzBlockPlan plan{mode, tokens.size()};
    size_t before = at;
    for (const LzToken& t : tokens) at += t.kind == LzTokenKind::Literal ? 1 : t.length;
    ASSERT_TRUE(encoder.EncodeTokens(tokens.data(), &plan, 1, nullptr, LzFileEnd::KeepTables,
                                     solid ? LzFileStart::Solid : LzFileStart::Fresh, &packed));
    decoded = decoder.Decode(packed, at - before, solid);
    EXPECT_TRUE(decoded == Bytes(model.data.begin() + before, model.data.begin() + at));
  };
  file(t1, LzTableMode::Auto, false);
  uint64_t headers = encoder.Stats().freshHeaders + encoder.Stats().deltaHeaders;
  // Symbols of file 2 all have codes in file 1's tables except the match: give it its own.
  std::vector<LzToken> t2text(t2.begin(), t2.end() - 1);
  file(t2text, LzTableMode::Keep, true);
  EXPECT_EQ(encoder.Stats().keptTables, 1u);
  EXPECT_EQ(encoder.Stats().freshHeaders + encoder.Stats().deltaHeaders, headers);
  std::vector<LzToken> match(t2.end() - 1, t2.end());
  file(match, LzTableMode::Delta, true);  // leaves the kept tables at once
  file(t3, LzTableMode::Auto, true);
  EXPECT_EQ(encoder.Stats().keptTables, 3u);
}

TEST(LzEncoderTest, RefusesTokensTheFormatCannotExpress) {
  struct Case {
    const char* name;
    LzToken token;
  } cases[] = {
      {"match too short for its distance", LzToken::Match(3, 0x2000)},
      {"match too short far away", LzToken::Match(4, 0x40000)},
      {"match too long", LzToken::Match(259, 100)},
      {"distance beyond the window", LzToken::Match(10, kWindowSize + 1)},
      {"short match too far", LzToken::ShortMatch(257)},
      {"recent index", LzToken::Recent(4, 10)},
      {"recent length", LzToken::Recent(0, 258)},
  };
  for (const Case& c : cases) {
    LzEncoder encoder;
    LzBlockPlan plan{LzTableMode::Auto, 1};
    Bytes packed;
    EXPECT_FALSE(encoder.EncodeTokens(&c.token, &plan, 1, nullptr, LzFileEnd::NewTables,
                                      LzFileStart::Fresh, &packed))
        << c.name;
  }
}

}  // namespace
