// Processor feature detection. Only x86 processors get fast paths; elsewhere all is false.
#include "crypt/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

// Reads CPUID leaf 1 and leaf 7, subleaf 0. Each flag also requires the SIMD level its fast path
// is compiled for. If leaf 1 is unavailable, every flag stays false, and leaf 7 is asked only
// after leaf 1 succeeds.
CpuFeatures Detect() {
  CpuFeatures features;
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    const bool sse2 = (edx & (1u << 26)) != 0;
    const bool sse41 = (ecx & (1u << 19)) != 0;
    features.carrylessMultiply = sse41 && (ecx & (1u << 1)) != 0;
    features.aesInstructions = sse2 && (ecx & (1u << 25)) != 0;
    const bool ssse3 = (ecx & (1u << 9)) != 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
      features.shaInstructions = ssse3 && sse41 && (ebx & (1u << 29)) != 0;
      features.bitManipulation = (ebx & (1u << 3)) != 0 && (ebx & (1u << 8)) != 0;
    }
  }
#endif
  return features;
}

}  // namespace

const CpuFeatures& DetectedCpuFeatures() {
  // A function-local static: detected on the first call only, with the language making concurrent
  // first callers wait for that initialisation.
  static const CpuFeatures features = Detect();
  return features;
}
