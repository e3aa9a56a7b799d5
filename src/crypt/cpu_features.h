// Which instruction-set extensions the processor offers, asked once at run time, so that the
// checksum and cipher pick their fast paths on machines that have them.
#pragma once

struct CpuFeatures {
  bool carrylessMultiply = false;  // PCLMULQDQ with SSE4.1
  bool aesInstructions = false;    // AES-NI with SSE2
  bool shaInstructions = false;    // SHA-NI with SSSE3 and SSE4.1
};

const CpuFeatures& DetectedCpuFeatures();
