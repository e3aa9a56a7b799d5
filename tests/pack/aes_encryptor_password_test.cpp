// The writer encrypts with the key and IV the reader derives for the same password and salt.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "crypt/password_key.h"
#include "pack/aes_encryptor.h"

namespace {

// The two cases are an explicit salt with preserveInput true, and no salt with it false. Each keys
// the writer and the reader from the same inputs.
TEST(AesEncryptorPasswordTest, ReaderDecryptsWhatTheWriterEncrypted) {
  const unsigned char salt[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  std::mt19937 random(11);
  std::vector<unsigned char> plain(4096);
  for (auto& b : plain) b = static_cast<unsigned char>(random());
  struct Case {
    const unsigned char* salt;
    bool preserveInput;
  } cases[] = {{salt, true}, {nullptr, false}};
  for (const Case& c : cases) {
    AesEncryptor encryptor;
    SetPasswordKey(encryptor, "writer and reader", c.salt, c.preserveInput);
    std::vector<unsigned char> data = plain;
    ASSERT_EQ(EncryptCbc(encryptor, data.data(), int32_t(data.size())), int32_t(data.size()));

    AesDecryptor decryptor;
    SetPasswordKey(decryptor, "writer and reader", c.salt, c.preserveInput);
    // The decryptor keeps its chaining between calls: it first decrypts 1000 / 16 * 16 = 992
    // bytes, then the remaining 4096 - 992 = 3104 bytes from offset 992.
    ASSERT_EQ(DecryptCbc(decryptor, data.data(), 1000 / 16 * 16), 1000 / 16 * 16);
    ASSERT_EQ(DecryptCbc(decryptor, data.data() + 992, int32_t(data.size()) - 992), int32_t(data.size()) - 992);
    EXPECT_EQ(data, plain);

    // A password that differs in one letter yields other bytes.
    SetPasswordKey(encryptor, "writer and reader", c.salt, c.preserveInput);
    SetPasswordKey(decryptor, "writer and Reader", c.salt, c.preserveInput);
    data = plain;
    EncryptCbc(encryptor, data.data(), int32_t(data.size()));
    DecryptCbc(decryptor, data.data(), int32_t(data.size()));
    EXPECT_NE(data, plain);
  }
}

}  // namespace
