// AES key and IV from a password and an optional 8-byte salt by 0x40000 rounds of SHA-1,
// with a four-entry cache for the whole run. Shared by the decryptor and the archive writer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypt/aes.h"

constexpr int kMaxPasswordLength = 127;  // bytes, terminator excluded
constexpr int kSaltSize = 8;

// Version 36 and later derive keys with the caller's buffer preserved: the file header's unpack
// version for file data, the sub-block's for sub-block data, the main header's encryption
// version (none counts as 0) for encrypted headers.
inline bool KeyPreservesInput(uint32_t version) { return version >= 36; }

struct KeyCacheEntry {
  unsigned char key[16];
  unsigned char iv[16];
  char password[kMaxPasswordLength + 1];
  unsigned char saltPresent;
  unsigned char salt[kSaltSize];
  unsigned char preserveInput;
};

struct KeyCache {
  KeyCacheEntry entries[4];
  int replaceIndex;  // the entry the next derivation overwrites
};
extern KeyCache keyCache;

// Runs the derivation itself, bypassing the cache. salt may be null; at most
// kMaxPasswordLength bytes of the password take part.
void ComputePasswordKey(const char* password, const unsigned char* salt, bool preserveInput,
                        unsigned char key[16], unsigned char iv[16]);
// Takes key and IV from the cache, or computes and caches them.
void DerivePasswordKey(const char* password, const unsigned char* salt, bool preserveInput,
                       unsigned char key[16], unsigned char iv[16]);
// Clears memory that held a secret in a way the compiler may not drop as a dead store.
void WipeSecret(void* data, size_t size);
// Forgets every cached password and key; called when a run ends.
void WipeKeyCache();

// Initialises the decryptor with the password's key and IV. An empty password leaves the
// decryptor untouched.
void SetPasswordKey(AesDecryptor& decryptor, const char* password, const unsigned char* salt,
                    bool preserveInput);
