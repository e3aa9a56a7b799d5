// SHA-1 for the password key derivation. The digest comes out as five host-order words, and
// with preserveInput off, whole 64-byte blocks hashed straight from the caller's buffer are
// left holding the last sixteen message-schedule words: derived keys depend on both.
#pragma once

#include <cstdint>

struct Sha1Context {
  uint32_t state[5];         // H0 to H4
  uint32_t count[2];         // message length in bits, low word first
  unsigned char buffer[64];  // bytes not yet hashed
};

void Sha1Init(Sha1Context& context);
// The block function of every processor (the reference for the SHA instructions): hashes a
// 64-byte block into state and leaves it holding the last sixteen schedule words.
void HashBlockPortable(uint32_t state[5], unsigned char* block);
// The same in a fifth of the code and at about half the speed: the block function of builds
// made for size.
void HashBlockCompact(uint32_t state[5], unsigned char* block);
// data must be writable when preserveInput is off.
void Sha1Update(Sha1Context& context, unsigned char* data, uint32_t length, bool preserveInput);
// Spends the context: it must go through Sha1Init again before further use.
void Sha1Final(Sha1Context& context, uint32_t digest[5], bool preserveInput);
