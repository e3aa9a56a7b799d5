// AES-128-CBC decryption throughput of DecryptCbc against OpenSSL's EVP on the same data, and
// the time of one password key derivation. Run with OPENSSL_ia32cap="~0x200000200000000" to
// compare against OpenSSL's table-driven code instead of its AES instructions.
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypt/aes.h"
#include "bench_timing.h"
#include "crypt/password_key.h"

int main() {
  const size_t size = 32u << 20;
  const int repetitions = 7;
  std::mt19937_64 random(2024);
  std::vector<unsigned char> cipher(size), ours(size), theirs(size);
  for (auto& b : cipher) b = static_cast<unsigned char>(random());
  unsigned char key[16], iv[16];
  for (auto& b : key) b = static_cast<unsigned char>(random());
  for (auto& b : iv) b = static_cast<unsigned char>(random());

  BuildAesTables();
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  double oursSeconds = 1e30, opensslSeconds = 1e30;
  for (int r = 0; r < repetitions; r++) {
    std::memcpy(ours.data(), cipher.data(), size);
    oursSeconds = std::min(oursSeconds, Seconds([&] {
      AesDecryptor decryptor;
      InitAesDecryptor(decryptor, key, iv);
      DecryptCbc(decryptor, ours.data(), static_cast<int32_t>(size));
    }));
    opensslSeconds = std::min(opensslSeconds, Seconds([&] {
      int n = 0;
      EVP_DecryptInit_ex(context, EVP_aes_128_cbc(), nullptr, key, iv);
      EVP_CIPHER_CTX_set_padding(context, 0);
      EVP_DecryptUpdate(context, theirs.data(), &n, cipher.data(), static_cast<int>(size));
    }));
  }
  EVP_CIPHER_CTX_free(context);
  const bool same = ours == theirs;

  const double mib = static_cast<double>(size) / (1 << 20);
  std::printf("AES-128-CBC decryption, %.0f MiB, best of %d\n", mib, repetitions);
  std::printf("ours     %9.1f MiB/s\n", mib / oursSeconds);
  std::printf("openssl  %9.1f MiB/s\n", mib / opensslSeconds);
  std::printf("ratio ours/openssl %.2fx%s\n", opensslSeconds / oursSeconds, same ? "" : "  (MISMATCH)");

  // Key derivation bypasses the cache: short and longest password, with salt, both modes.
  const unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const char* shortPassword = "password";
  const std::string longPassword(127, 'x');
  for (const char* password : {shortPassword, longPassword.c_str()}) {
    for (bool preserveInput : {true, false}) {
      unsigned char derivedKey[16], derivedIv[16];
      double seconds = 1e30;
      for (int r = 0; r < 3; r++)
        seconds = std::min(seconds, Seconds([&] {
          ComputePasswordKey(password, salt, preserveInput, derivedKey, derivedIv);
        }));
      // OpenSSL's SHA-1 over as many bytes as the derivation hashes: the password in UTF-16,
      // the salt and a 3-byte counter per round.
      const size_t hashed = (1u << 18) * (2 * std::strlen(password) + sizeof salt + 3);
      std::vector<unsigned char> bytes(hashed, 0x5A);
      unsigned char sha[SHA_DIGEST_LENGTH];
      double opensslSha = 1e30;
      for (int r = 0; r < 3; r++)
        opensslSha = std::min(opensslSha, Seconds([&] { SHA1(bytes.data(), hashed, sha); }));
      std::printf("key derivation, %3zu-byte password with salt, preserveInput %d: %7.1f ms,"
                  " openssl SHA-1 of the same %zu bytes %6.1f ms: %.2fx its time\n",
                  std::strlen(password), preserveInput ? 1 : 0, seconds * 1000, hashed,
                  opensslSha * 1000, seconds / opensslSha);
    }
  }
  return same ? 0 : 1;
}
