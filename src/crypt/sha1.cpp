// SHA-1 with the in-place schedule of the key derivation (see sha1.h).
#include "crypt/sha1.h"

#include <cstring>

#include "crypt/cpu_features.h"
#include "crypt/sha1_instructions.h"
#include "crypt/word_bytes.h"

namespace {

// Work area of the block function in preserving mode; Sha1Final overwrites it so that no
// trace of the last input stays behind.
unsigned char scratchBlock[64];

inline uint32_t LoadBigEndian(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Adds a block's result to the state and leaves the schedule in the block. The rewritten block
// holds little-endian words whatever the host, so that keys do not depend on the machine that
// derives them.
inline void FinishBlock(uint32_t state[5], uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                        uint32_t e, const uint32_t w[16], unsigned char* block) {
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  for (int i = 0; i < 16; i++) StoreLittle32(block + 4 * i, w[i]);
}

// Sixteen schedule slots: slot t mod 16 holds W[t] once round t has started.
#define SHA1_W(t) (w[(t) & 15] = RotateLeft32(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
#define SHA1_R0(v, x, y, z, u, t) u += ((x & (y ^ z)) ^ z) + w[t] + 0x5A827999u + RotateLeft32(v, 5); x = RotateLeft32(x, 30);
#define SHA1_R1(v, x, y, z, u, t) u += ((x & (y ^ z)) ^ z) + SHA1_W(t) + 0x5A827999u + RotateLeft32(v, 5); x = RotateLeft32(x, 30);
#define SHA1_R2(v, x, y, z, u, t) u += (x ^ y ^ z) + SHA1_W(t) + 0x6ED9EBA1u + RotateLeft32(v, 5); x = RotateLeft32(x, 30);
#define SHA1_R3(v, x, y, z, u, t) u += (((x | y) & z) | (x & y)) + SHA1_W(t) + 0x8F1BBCDCu + RotateLeft32(v, 5); x = RotateLeft32(x, 30);
#define SHA1_R4(v, x, y, z, u, t) u += (x ^ y ^ z) + SHA1_W(t) + 0xCA62C1D6u + RotateLeft32(v, 5); x = RotateLeft32(x, 30);
// Five rounds with the roles of a to e rotating through the variables.
#define SHA1_FIVE(R, t) \
  R(a, b, c, d, e, (t)) R(e, a, b, c, d, (t) + 1) R(d, e, a, b, c, (t) + 2) \
  R(c, d, e, a, b, (t) + 3) R(b, c, d, e, a, (t) + 4)

}  // namespace

void HashBlockPortable(uint32_t state[5], unsigned char* block) {
  uint32_t w[16];
  for (int i = 0; i < 16; i++) w[i] = LoadBigEndian(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  SHA1_FIVE(SHA1_R0, 0) SHA1_FIVE(SHA1_R0, 5) SHA1_FIVE(SHA1_R0, 10)
  SHA1_R0(a, b, c, d, e, 15) SHA1_R1(e, a, b, c, d, 16) SHA1_R1(d, e, a, b, c, 17)
  SHA1_R1(c, d, e, a, b, 18) SHA1_R1(b, c, d, e, a, 19)
  // Five rounds per pass from round 20 on: half the code of full unrolling (the self-extractor
  // carries it) for a few percent of speed; processors with SHA instructions skip this.
  for (int t = 20; t < 40; t += 5) { SHA1_FIVE(SHA1_R2, t) }
  for (int t = 40; t < 60; t += 5) { SHA1_FIVE(SHA1_R3, t) }
  for (int t = 60; t < 80; t += 5) { SHA1_FIVE(SHA1_R4, t) }
  FinishBlock(state, a, b, c, d, e, w, block);
}

// One round a pass, the schedule in the same sixteen slots: a fifth of the code of the function
// above at about half its speed, for builds made for size (the self-extractor).
void HashBlockCompact(uint32_t state[5], unsigned char* block) {
  uint32_t w[16];
  for (int i = 0; i < 16; i++) w[i] = LoadBigEndian(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int t = 0; t < 80; t++) {
    uint32_t mixed;
    if (t >= 16) SHA1_W(t);
    if (t < 20)
      mixed = ((b & (c ^ d)) ^ d) + 0x5A827999u;
    else if (t < 40)
      mixed = (b ^ c ^ d) + 0x6ED9EBA1u;
    else if (t < 60)
      mixed = (((b | c) & d) | (b & c)) + 0x8F1BBCDCu;
    else
      mixed = (b ^ c ^ d) + 0xCA62C1D6u;
    uint32_t next = mixed + w[t & 15] + e + RotateLeft32(a, 5);
    e = d;
    d = c;
    c = RotateLeft32(b, 30);
    b = a;
    a = next;
  }
  FinishBlock(state, a, b, c, d, e, w, block);
}

#undef SHA1_W
#undef SHA1_R0
#undef SHA1_R1
#undef SHA1_R2
#undef SHA1_R3
#undef SHA1_R4
#undef SHA1_FIVE

namespace {

void HashBlock(uint32_t state[5], unsigned char* block, bool preserveInput) {
  if (preserveInput) {
    std::memcpy(scratchBlock, block, 64);
    block = scratchBlock;
  }
  if (DetectedCpuFeatures().shaInstructions) {
    HashBlockWithShaInstructions(state, block);
    return;
  }
  // The compiler tells a build made for size; there the short loop serves.
#ifdef __OPTIMIZE_SIZE__
  HashBlockCompact(state, block);
#else
  HashBlockPortable(state, block);
#endif
}

// Clears memory even when the compiler sees no later read.
void Wipe(void* p, size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n-- > 0) *v++ = 0;
}

}  // namespace

void Sha1Init(Sha1Context& context) {
  context.state[0] = 0x67452301u;
  context.state[1] = 0xEFCDAB89u;
  context.state[2] = 0x98BADCFEu;
  context.state[3] = 0x10325476u;
  context.state[4] = 0xC3D2E1F0u;
  context.count[0] = context.count[1] = 0;
}

void Sha1Update(Sha1Context& context, unsigned char* data, uint32_t length, bool preserveInput) {
  uint32_t waiting = (context.count[0] >> 3) & 63;
  uint32_t bits = length << 3;
  context.count[0] += bits;
  if (context.count[0] < bits) context.count[1]++;
  context.count[1] += length >> 29;

  uint32_t done = 0;
  if (waiting + length >= 64) {
    done = 64 - waiting;
    std::memcpy(context.buffer + waiting, data, done);
    HashBlock(context.state, context.buffer, preserveInput);
    // Whole blocks straight from the caller: these are rewritten when preserveInput is off.
    for (; done + 64 <= length; done += 64) HashBlock(context.state, data + done, preserveInput);
    waiting = 0;
  }
  if (length > done) std::memcpy(context.buffer + waiting, data + done, length - done);
}

void Sha1Final(Sha1Context& context, uint32_t digest[5], bool preserveInput) {
  unsigned char lengthBytes[8];
  for (int i = 0; i < 4; i++) {
    lengthBytes[i] = static_cast<unsigned char>(context.count[1] >> (24 - 8 * i));
    lengthBytes[4 + i] = static_cast<unsigned char>(context.count[0] >> (24 - 8 * i));
  }
  // Padding never reaches caller memory: every byte goes through the context's buffer.
  unsigned char pad = 0x80;
  Sha1Update(context, &pad, 1, preserveInput);
  pad = 0;
  while ((context.count[0] & 504) != 448) Sha1Update(context, &pad, 1, preserveInput);
  Sha1Update(context, lengthBytes, 8, preserveInput);
  for (int i = 0; i < 5; i++) digest[i] = context.state[i];

  Wipe(context.buffer, sizeof context.buffer);
  Wipe(context.state, sizeof context.state);
  Wipe(context.count, sizeof context.count);
  Wipe(lengthBytes, sizeof lengthBytes);
  Wipe(&pad, 1);
  if (preserveInput) HashBlock(context.state, context.buffer, true);
}
