// Which instruction-set extensions the processor offers, asked once at run time, so that the
// checksum, the cipher and the LZ decoder pick their fast paths on machines that have them.
#pragma once

struct CpuFeatures {
  bool carrylessMultiply = false;  // PCLMULQDQ with SSE4.1
  bool aesInstructions = false;    // AES-NI with SSE2
  bool shaInstructions = false;    // SHA-NI with SSSE3 and SSE4.1
  bool bitManipulation = false;    // BMI1 and BMI2: shifts by a register count in one step
};

const CpuFeatures& DetectedCpuFeatures();
