// SHA-1: standard digests in both modes, and exactly which caller bytes get rewritten.
#include "crypt/sha1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/sha1_schedule.h"

#include "support/test_bytes.h"

namespace {

std::string Hex(const uint32_t digest[5]) {
  char text[41];
  for (int i = 0; i < 5; i++) std::snprintf(text + 8 * i, 9, "%08x", digest[i]);
  return text;
}

// Feeds a copy of data in pieces of the given sizes (cycled) and returns the digest.
std::string Digest(std::vector<unsigned char> data, bool preserveInput,
                   std::vector<size_t> pieces = {}) {
  Sha1Context context;
  Sha1Init(context);
  size_t pos = 0;
  for (size_t k = 0; pos < data.size(); k++) {
    size_t n = pieces.empty() ? data.size() : std::min(pieces[k % pieces.size()], data.size() - pos);
    Sha1Update(context, data.data() + pos, static_cast<uint32_t>(n), preserveInput);
    pos += n;
  }
  uint32_t digest[5];
  Sha1Final(context, digest, preserveInput);
  return Hex(digest);
}

std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint32_t> LittleEndianWords(const unsigned char* p) {
  std::vector<uint32_t> words(16);
  for (int i = 0; i < 16; i++)
    words[i] = p[4 * i] | (p[4 * i + 1] << 8) | (p[4 * i + 2] << 16) | (uint32_t(p[4 * i + 3]) << 24);
  return words;
}

TEST(Sha1Test, StandardDigestsInBothModes) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case& c : cases) {
    for (bool preserve : {true, false}) {
      EXPECT_EQ(Digest(Bytes(c.input), preserve), c.digest) << c.input.size() << " bytes";
      EXPECT_EQ(Digest(Bytes(c.input), preserve, {1, 63, 64, 7, 200}), c.digest) << c.input.size();
    }
  }
}

TEST(Sha1Test, SplitsGiveTheSameDigest) {
  const std::vector<unsigned char> data = RandomBytes(1000, 1);
  const std::string whole = Digest(data, true);
  const std::vector<std::vector<size_t>> splits = {{1}, {3, 61}, {64}, {65, 127}, {128}, {500}, {999, 1}};
  for (const auto& pieces : splits) {
    EXPECT_EQ(Digest(data, true, pieces), whole);
    EXPECT_EQ(Digest(data, false, pieces), whole);
  }
}

TEST(Sha1Test, CallerBytesRewrittenOnlyInWholeBlocksHashedInPlace) {
  const std::vector<unsigned char> original = RandomBytes(256, 2);
  for (bool preserve : {true, false}) {
    // 64 bytes on a fresh context pass through the context's buffer: untouched.
    std::vector<unsigned char> data = original;
    Sha1Context context;
    Sha1Init(context);
    Sha1Update(context, data.data(), 64, preserve);
    EXPECT_EQ(data, original);

    // 128 bytes: the second block is hashed where it lies.
    data = original;
    Sha1Init(context);
    Sha1Update(context, data.data(), 128, preserve);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 64, original.begin()));
    if (preserve) {
      EXPECT_EQ(data, original);
    } else {
      EXPECT_EQ(LittleEndianWords(data.data() + 64), LastScheduleWords(original.data() + 64));
      EXPECT_TRUE(std::equal(data.begin() + 128, data.end(), original.begin() + 128));
    }
  }
}

TEST(Sha1Test, BytesWaitingInTheBufferShiftWhichBlocksAreRewritten) {
  const std::vector<unsigned char> original = RandomBytes(200, 3);
  struct Case {
    uint32_t waiting, length;  // bytes already fed, then one call of length bytes
    int rewrittenFrom;         // offset of the first rewritten block in the call's data, or -1
  } cases[] = {{10, 117, -1}, {10, 118, 54}, {63, 65, 1}, {63, 64, -1}, {1, 200, 63}};
  for (const Case& c : cases) {
    std::vector<unsigned char> prefix(c.waiting, 'x');
    std::vector<unsigned char> data = original;
    Sha1Context context;
    Sha1Init(context);
    Sha1Update(context, prefix.data(), c.waiting, false);
    Sha1Update(context, data.data(), c.length, false);
    std::vector<bool> rewritten(original.size(), false);
    for (int block = c.rewrittenFrom; block >= 0 && uint32_t(block) + 64 <= c.length; block += 64) {
      EXPECT_EQ(LittleEndianWords(data.data() + block), LastScheduleWords(original.data() + block))
          << c.waiting << "+" << c.length << " at " << block;
      std::fill(rewritten.begin() + block, rewritten.begin() + block + 64, true);
    }
    for (size_t i = 0; i < original.size(); i++)
      if (!rewritten[i]) ASSERT_EQ(data[i], original[i]) << c.waiting << "+" << c.length << " byte " << i;
    // The digest is still that of the bytes as fed.
    uint32_t digest[5];
    Sha1Final(context, digest, false);
    std::vector<unsigned char> fed = prefix;
    fed.insert(fed.end(), original.begin(), original.begin() + c.length);
    EXPECT_EQ(Hex(digest), Digest(fed, true));
  }
}

// The size-optimised block function against the unrolled one: the state and the schedule
// words left in the block, for random states and blocks.
TEST(Sha1Test, CompactBlockFunctionMatchesThePortableOne) {
  ExpectSameBlocksAsPortable(HashBlockCompact, 5);
}

}  // namespace
