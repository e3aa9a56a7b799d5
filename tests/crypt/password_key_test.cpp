// Password keys: the cache (reuse, separation, replacement), untouched decryptors, and which
// password lengths make preserveInput matter. Decryptors are checked by what they decrypt.
#include "crypt/password_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

const unsigned char kSalt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const unsigned char kOtherSalt[8] = {1, 2, 3, 4, 5, 6, 7, 9};

struct Derived {
  std::vector<unsigned char> key, iv;
  bool operator==(const Derived& o) const { return key == o.key && iv == o.iv; }
};

Derived Compute(const std::string& password, const unsigned char* salt, bool preserveInput) {
  unsigned char key[16], iv[16];
  ComputePasswordKey(password.c_str(), salt, preserveInput, key, iv);
  return {{key, key + 16}, {iv, iv + 16}};
}

// Version 36 and later keep the password buffer as it is; older ones overwrite it.
constexpr bool kPreserveInput = true;
constexpr bool kOverwriteInput = false;

// Whether the decryptor holds the key and, as its chain, the IV of k: it decrypts a sample as
// one set up from them does.
bool Holds(const AesDecryptor& decryptor, const Derived& k) {
  AesDecryptor actual = decryptor, expected;
  InitAesDecryptor(expected, k.key.data(), k.iv.data());
  unsigned char a[32], b[32];
  for (int i = 0; i < 32; i++) a[i] = b[i] = static_cast<unsigned char>(i * 37 + 11);
  DecryptCbc(actual, a, 32);
  DecryptCbc(expected, b, 32);
  return std::memcmp(a, b, 32) == 0;
}

class PasswordKeyTest : public ::testing::Test {
 protected:
  void SetUp() override { std::memset(&keyCache, 0, sizeof keyCache); }
};

TEST_F(PasswordKeyTest, SetsTheDecryptorFromTheDerivation) {
  AesDecryptor decryptor;
  SetPasswordKey(decryptor, "secret", kSalt, kPreserveInput);
  const Derived expected = Compute("secret", kSalt, kPreserveInput);
  EXPECT_TRUE(Holds(decryptor, expected));
  EXPECT_FALSE(Holds(decryptor, Compute("secret", kOtherSalt, kPreserveInput)));
  EXPECT_EQ(0, std::memcmp(decryptor.chainingVector, expected.iv.data(), 16));
  // A second request resets the chain to the IV.
  unsigned char block[16] = {};
  DecryptCbc(decryptor, block, 16);
  SetPasswordKey(decryptor, "secret", kSalt, kPreserveInput);
  EXPECT_EQ(0, std::memcmp(decryptor.chainingVector, expected.iv.data(), 16));
}

TEST_F(PasswordKeyTest, EmptyPasswordLeavesEverythingAlone) {
  AesDecryptor decryptor, before;
  std::memset(&decryptor, 0x5A, sizeof decryptor);
  before = decryptor;
  SetPasswordKey(decryptor, "", kSalt, kPreserveInput);
  SetPasswordKey(decryptor, nullptr, kSalt, kPreserveInput);
  EXPECT_EQ(0, std::memcmp(&decryptor, &before, sizeof decryptor));
  EXPECT_EQ(keyCache.replaceIndex, 0);
  EXPECT_EQ(keyCache.entries[0].password[0], 0);
}

TEST_F(PasswordKeyTest, CachedEntryIsReusedWithoutDeriving) {
  AesDecryptor decryptor;
  SetPasswordKey(decryptor, "secret", kSalt, kOverwriteInput);
  const KeyCacheEntry& entry = keyCache.entries[0];
  EXPECT_STREQ(entry.password, "secret");
  EXPECT_EQ(entry.saltPresent, 1);
  EXPECT_EQ(0, std::memcmp(entry.salt, kSalt, 8));
  EXPECT_EQ(entry.preserveInput, 0);
  EXPECT_EQ(keyCache.replaceIndex, 1);

  // Mark the cached key: a reuse hands out the mark, a new derivation would not.
  keyCache.entries[0].key[0] ^= 0xFF;
  SetPasswordKey(decryptor, "secret", kSalt, kOverwriteInput);
  const Derived marked = {{entry.key, entry.key + 16}, {entry.iv, entry.iv + 16}};
  EXPECT_TRUE(Holds(decryptor, marked));
  EXPECT_EQ(keyCache.replaceIndex, 1);
}

TEST_F(PasswordKeyTest, SaltAndPreserveInputSeparateEntries) {
  AesDecryptor decryptor;
  struct Request {
    const unsigned char* salt;
    bool preserveInput;
  } requests[] = {{kSalt, kPreserveInput}, {kSalt, kOverwriteInput}, {nullptr, kPreserveInput},
                   {kOtherSalt, kPreserveInput}};
  for (const Request& r : requests) SetPasswordKey(decryptor, "secret", r.salt, r.preserveInput);
  EXPECT_EQ(keyCache.replaceIndex, 0);  // four derivations, wrapped around
  for (int i = 0; i < 4; i++) EXPECT_STREQ(keyCache.entries[i].password, "secret");
  // A short password gives the same key either way; the salt changes it.
  EXPECT_EQ(0, std::memcmp(keyCache.entries[0].key, keyCache.entries[1].key, 16));
  EXPECT_EQ(0, std::memcmp(keyCache.entries[0].iv, keyCache.entries[1].iv, 16));
  EXPECT_NE(0, std::memcmp(keyCache.entries[0].key, keyCache.entries[2].key, 16));
  EXPECT_NE(0, std::memcmp(keyCache.entries[0].key, keyCache.entries[3].key, 16));
}

TEST_F(PasswordKeyTest, FifthPasswordReplacesTheOldestEntry) {
  AesDecryptor decryptor;
  const char* passwords[] = {"one", "two", "three", "four", "five"};
  Derived first;
  for (const char* p : passwords) {
    SetPasswordKey(decryptor, p, nullptr, kPreserveInput);
    if (p == passwords[0]) first = Compute(p, nullptr, kPreserveInput);
  }
  EXPECT_STREQ(keyCache.entries[0].password, "five");
  EXPECT_EQ(keyCache.replaceIndex, 1);
  SetPasswordKey(decryptor, "one", nullptr, kPreserveInput);
  EXPECT_STREQ(keyCache.entries[1].password, "one");
  EXPECT_EQ(keyCache.replaceIndex, 2);
  EXPECT_TRUE(Holds(decryptor, first));
}

// Longer passwords, whose keys do depend on it, are checked against the reference derivation.
TEST_F(PasswordKeyTest, BuffersOfAtMostOneBlockDoNotDependOnPreserveInput) {
  EXPECT_EQ(Compute(std::string(32, 'p'), nullptr, kPreserveInput),
            Compute(std::string(32, 'p'), nullptr, kOverwriteInput));
  EXPECT_EQ(Compute(std::string(28, 'p'), kSalt, kPreserveInput),
            Compute(std::string(28, 'p'), kSalt, kOverwriteInput));
}

TEST_F(PasswordKeyTest, CacheHoldsAndComparesTheClippedPassword) {
  const std::string longer(130, 'q');
  AesDecryptor decryptor;
  SetPasswordKey(decryptor, longer.c_str(), kSalt, kPreserveInput);
  EXPECT_EQ(std::strlen(keyCache.entries[0].password), 127u);
  SetPasswordKey(decryptor, longer.substr(0, 127).c_str(), kSalt, kPreserveInput);
  EXPECT_EQ(keyCache.replaceIndex, 1);
}

TEST_F(PasswordKeyTest, WipedCacheForgetsEverythingAndStillServes) {
  AesDecryptor decryptor;
  SetPasswordKey(decryptor, "one", kSalt, kPreserveInput);
  SetPasswordKey(decryptor, "two", nullptr, kOverwriteInput);
  const Derived two = Compute("two", nullptr, kOverwriteInput);
  EXPECT_TRUE(Holds(decryptor, two));
  WipeKeyCache();
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(&keyCache);
  EXPECT_EQ(std::count(raw, raw + sizeof keyCache, 0), static_cast<long>(sizeof keyCache));
  // Derived anew into entry 0, with the same result.
  SetPasswordKey(decryptor, "two", nullptr, kOverwriteInput);
  EXPECT_STREQ(keyCache.entries[0].password, "two");
  EXPECT_TRUE(Holds(decryptor, two));
}

}  // namespace
