// DecryptCbc against OpenSSL's AES-128-CBC on random keys, IVs, data and cuts.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <vector>

#include "crypt/aes.h"

namespace {

// Runs OpenSSL AES-128-CBC in one pass. The output vector has 16 spare bytes for the final call
// and is then trimmed to what the update and final calls wrote.
std::vector<unsigned char> OpenSslCbc(bool encrypt, const unsigned char* key, const unsigned char* iv,
                                      const std::vector<unsigned char>& in) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(context, EVP_aes_128_cbc(), nullptr, key, iv, encrypt ? 1 : 0);
  // With padding off, whole-block input gives output of the same length, matching DecryptCbc,
  // which strips no padding.
  EVP_CIPHER_CTX_set_padding(context, 0);
  std::vector<unsigned char> out(in.size() + 16);
  int n = 0, tail = 0;
  EVP_CipherUpdate(context, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CipherFinal_ex(context, out.data() + n, &tail);
  EVP_CIPHER_CTX_free(context);
  out.resize(n + tail);
  return out;
}

TEST(AesOpenSslTest, DecryptCbcAgreesWithOpenSsl) {
  std::mt19937 random(42);
  auto fill = [&](std::vector<unsigned char>& v) {
    for (auto& b : v) b = static_cast<unsigned char>(random());
  };
  for (int trial = 0; trial < 50; trial++) {
    // The plaintext is 16 to 3200 bytes, always a whole number of 16-byte blocks.
    std::vector<unsigned char> key(16), iv(16), plain(16 * (1 + random() % 200));
    fill(key);
    fill(iv);
    fill(plain);
    const std::vector<unsigned char> cipher = OpenSslCbc(true, key.data(), iv.data(), plain);
    // The round trip through OpenSSL checks the reference itself before DecryptCbc is compared
    // with it.
    ASSERT_EQ(OpenSslCbc(false, key.data(), iv.data(), cipher), plain);

    AesDecryptor decryptor;
    InitAesDecryptor(decryptor, key.data(), iv.data());
    std::vector<unsigned char> data = cipher;
    // Random cuts, each a whole number of blocks, as the packed stream reads them.
    for (size_t pos = 0; pos < data.size();) {
      // Each piece is 16 to 320 bytes, and the last piece is cut to what remains, which is still
      // whole blocks. The result must match a single pass, so the chaining vector has to carry
      // over between calls.
      size_t n = std::min(data.size() - pos, 16 * (1 + random() % 20));
      ASSERT_EQ(DecryptCbc(decryptor, data.data() + pos, static_cast<int32_t>(n)), int32_t(n));
      pos += n;
    }
    ASSERT_EQ(data, plain) << "trial " << trial;
  }
}

}  // namespace
