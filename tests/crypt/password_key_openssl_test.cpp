// The key derivation against a reference built on OpenSSL's SHA-1, with the in-place rewriting
// of whole blocks (preserveInput off) modelled here from the textbook message schedule.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "crypt/password_key.h"
#include "support/sha1_schedule.h"

namespace {

// Leaves W[64] to W[79] of the block in its sixteen words, little-endian.
void RewriteBlock(unsigned char* block) {
  const std::vector<uint32_t> w = LastScheduleWords(block);
  for (int k = 0; k < 16; k++)
    for (int j = 0; j < 4; j++) block[4 * k + j] = static_cast<unsigned char>(w[k] >> (8 * j));
}

void ReferenceKey(const std::u16string& password, const unsigned char* salt, bool preserveInput,
                  unsigned char key[16], unsigned char iv[16]) {
  std::vector<unsigned char> buffer;
  for (char16_t unit : password) {
    buffer.push_back(static_cast<unsigned char>(unit & 0xFF));
    buffer.push_back(static_cast<unsigned char>(unit >> 8));
  }
  if (salt) buffer.insert(buffer.end(), salt, salt + 8);
  const size_t length = buffer.size();

  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha1(), nullptr);
  unsigned char digest[20];
  uint64_t fed = 0;
  for (uint32_t i = 0; i < 0x40000; i++) {
    EVP_DigestUpdate(context, buffer.data(), length);
    if (!preserveInput) {
      const size_t waiting = fed % 64;
      if (waiting + length >= 64)
        for (size_t at = 64 - waiting; at + 64 <= length; at += 64) RewriteBlock(buffer.data() + at);
    }
    fed += length;
    const unsigned char counter[3] = {static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8),
                                      static_cast<unsigned char>(i >> 16)};
    EVP_DigestUpdate(context, counter, 3);
    fed += 3;
    if (i % 0x4000 == 0) {
      EVP_MD_CTX_copy_ex(copy, context);
      EVP_DigestFinal_ex(copy, digest, nullptr);
      iv[i / 0x4000] = digest[19];  // low byte of the fifth word
    }
  }
  EVP_DigestFinal_ex(context, digest, nullptr);
  for (int k = 0; k < 4; k++)
    for (int j = 0; j < 4; j++) key[4 * k + j] = digest[4 * k + 3 - j];
  EVP_MD_CTX_free(copy);
  EVP_MD_CTX_free(context);
}

TEST(PasswordKeyOpenSslTest, MatchesTheReferenceDerivation) {
  const unsigned char salt[8] = {0xF0, 0x0D, 0xBA, 0xBE, 0x00, 0x01, 0x80, 0xFF};
  const std::string sixty(60, 'k');
  const std::string longest =
      "0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQR"
      "0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQ";  // 127 bytes
  struct Case {
    std::string password;     // as the ANSI code page (UTF-8 on this host) gives it
    std::u16string expected;  // the UTF-16 units that take part
    bool salted;
    bool modesDiffer;         // buffers of 128 bytes or more are rewritten with preserveInput off
  } cases[] = {
      {"a", u"a", false, false},
      {"secret", u"secret", true, false},
      {"p\xC3\xA4sswort\xE2\x82\xAC \xF0\x9F\x94\x91", u"p\u00E4sswort\u20AC \U0001F511", true, false},
      {sixty, std::u16string(sixty.begin(), sixty.end()), true, true},
      // Only the first 127 bytes take part.
      {longest + "tail", std::u16string(longest.begin(), longest.end()), true, true},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> keys[2];
    for (bool preserveInput : {true, false}) {
      unsigned char key[16], iv[16], expectedKey[16], expectedIv[16];
      ComputePasswordKey(c.password.c_str(), c.salted ? salt : nullptr, preserveInput, key, iv);
      ReferenceKey(c.expected, c.salted ? salt : nullptr, preserveInput, expectedKey, expectedIv);
      EXPECT_EQ(std::vector<unsigned char>(key, key + 16), std::vector<unsigned char>(expectedKey, expectedKey + 16))
          << c.expected.size() << " units, preserveInput " << preserveInput;
      EXPECT_EQ(std::vector<unsigned char>(iv, iv + 16), std::vector<unsigned char>(expectedIv, expectedIv + 16))
          << c.expected.size() << " units, preserveInput " << preserveInput;
      keys[preserveInput].assign(key, key + 16);
    }
    EXPECT_EQ(keys[0] != keys[1], c.modesDiffer) << c.expected.size() << " units";
  }
}

}  // namespace
