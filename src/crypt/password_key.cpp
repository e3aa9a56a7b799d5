// Password key derivation and its cache.
#include "crypt/password_key.h"

#include <cstring>

#include "core/error_state.h"
#include "crypt/sha1.h"
#include "platform/charset.h"

// Static storage starts zeroed, so replaceIndex is 0 and derivations fill entries 0 to 3 in turn
// before overwriting the oldest.
KeyCache keyCache;

namespace {

// 262144 rounds; each sixteenth of them, 16384 rounds, yields one IV byte.
constexpr uint32_t kHashRounds = 0x40000;

// The password as it takes part: at most kMaxPasswordLength bytes.
void ClipPassword(const char* password, char clipped[kMaxPasswordLength + 1]) {
  // Counts up to 127 bytes, stopping at the terminator: a 200-byte password gives its first 127,
  // and clipped, which needs 128 bytes, is always terminated.
  size_t n = 0;
  while (n < size_t(kMaxPasswordLength) && password[n] != 0) n++;
  std::memcpy(clipped, password, n);
  clipped[n] = 0;
}

// A hit needs the password, whether a salt was given, the salt bytes and the preserveInput flag
// all to agree, so one password used salted and unsalted takes two entries.
bool Matches(const KeyCacheEntry& entry, const char* password, const unsigned char* salt,
             bool preserveInput) {
  if (std::strcmp(entry.password, password) != 0) return false;
  if ((entry.saltPresent != 0) != (salt != nullptr)) return false;
  if (salt != nullptr && std::memcmp(entry.salt, salt, kSaltSize) != 0) return false;
  return (entry.preserveInput != 0) == preserveInput;
}

}  // namespace

void WipeSecret(void* data, size_t size) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (size-- > 0) *p++ = 0;
}

// Clears replaceIndex too, so the next derivation writes entry 0 again.
void WipeKeyCache() { WipeSecret(&keyCache, sizeof keyCache); }

void ComputePasswordKey(const char* password, const unsigned char* salt, bool preserveInput,
                        unsigned char key[16], unsigned char iv[16]) {
  char clipped[kMaxPasswordLength + 1];
  ClipPassword(password, clipped);
  // At most 127 units take part, whatever the conversion made of the bytes.
  WideChar wide[kMaxPasswordLength + 1] = {};
  AnsiToWide(clipped, wide, kMaxPasswordLength + 1);
  // AnsiToWide may fill all 128 units; forcing the last to 0 caps units at 127.
  wide[kMaxPasswordLength] = 0;
  int units = 0;
  while (wide[units] != 0) units++;

  // Room for a terminator written after the units; the salt goes over it.
  unsigned char buffer[2 * (kMaxPasswordLength + 1) + kSaltSize];
  WideToLeBytes(wide, buffer, units);
  // Each unit becomes two bytes: three units give 6 bytes, 14 with a salt.
  uint32_t length = 2 * units;
  if (salt != nullptr) {
    std::memcpy(buffer + length, salt, kSaltSize);
    length += kSaltSize;
  }

  Sha1Context context;
  Sha1Init(context);
  for (uint32_t i = 0; i < kHashRounds; i++) {
    // With preserveInput off, later rounds hash what earlier rounds left in the buffer.
    Sha1Update(context, buffer, length, preserveInput);
    // The round number as three little-endian bytes; every round number fits, since 262144 is
    // below 2^24.
    unsigned char counter[3] = {static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8),
                                static_cast<unsigned char>(i >> 16)};
    Sha1Update(context, counter, 3, preserveInput);
    // At i = 0, 16384, ..., 245760 a copy is finished so the running hash goes on; the low byte of
    // the copy's fifth word becomes iv[0] to iv[15].
    if (i % (kHashRounds / 16) == 0) {
      Sha1Context copy = context;
      uint32_t digest[5];
      Sha1Final(copy, digest, preserveInput);
      iv[i / (kHashRounds / 16)] = static_cast<unsigned char>(digest[4]);
      WipeSecret(digest, sizeof digest);
    }
  }
  uint32_t digest[5];
  Sha1Final(context, digest, preserveInput);
  // The key is the first four digest words, each low byte first: key[0] is the low byte of
  // digest[0], and digest[4] is left out.
  for (int k = 0; k < 4; k++)
    for (int j = 0; j < 4; j++) key[4 * k + j] = static_cast<unsigned char>(digest[k] >> (8 * j));
  WipeSecret(digest, sizeof digest);
  WipeSecret(buffer, sizeof buffer);
  WipeSecret(wide, sizeof wide);
  WipeSecret(clipped, sizeof clipped);
}

void DerivePasswordKey(const char* password, const unsigned char* salt, bool preserveInput,
                       unsigned char key[16], unsigned char iv[16]) {
  char clipped[kMaxPasswordLength + 1];
  ClipPassword(password, clipped);
  // Compared on the clipped password, so passwords equal in their first 127 bytes share an entry.
  for (const KeyCacheEntry& entry : keyCache.entries) {
    if (Matches(entry, clipped, salt, preserveInput)) {
      std::memcpy(key, entry.key, 16);
      std::memcpy(iv, entry.iv, 16);
      WipeSecret(clipped, sizeof clipped);
      return;
    }
  }
  ComputePasswordKey(clipped, salt, preserveInput, key, iv);
  RegisterFatalStep(FatalStep::WipeKeys, WipeKeyCache);
  KeyCacheEntry& entry = keyCache.entries[keyCache.replaceIndex];
  std::memcpy(entry.password, clipped, sizeof clipped);
  entry.saltPresent = salt != nullptr;
  if (salt != nullptr) std::memcpy(entry.salt, salt, kSaltSize);
  entry.preserveInput = preserveInput;
  std::memcpy(entry.key, key, 16);
  std::memcpy(entry.iv, iv, 16);
  // Round robin over 0, 1, 2, 3 and back to 0, so the fifth distinct derivation replaces the
  // first.
  keyCache.replaceIndex = (keyCache.replaceIndex + 1) % 4;
  WipeSecret(clipped, sizeof clipped);
}

void SetPasswordKey(AesDecryptor& decryptor, const char* password, const unsigned char* salt,
                    bool preserveInput) {
  if (password == nullptr || password[0] == 0) return;
  unsigned char key[16], iv[16];
  DerivePasswordKey(password, salt, preserveInput, key, iv);
  InitAesDecryptor(decryptor, key, iv);
  WipeSecret(key, sizeof key);
  WipeSecret(iv, sizeof iv);
}
