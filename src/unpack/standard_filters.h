// The standard filters as native code. Each works on the machine memory with the registers
// loaded for the run, and gives the same bytes the byte code it replaces would give.
#pragma once

#include <cstdint>

// memory: kFilterMemorySize + 4 bytes; registers: R0 to R7.
void RunCallAddresses(uint8_t* memory, const uint32_t* registers, bool jumpsToo);
void RunIa64Branches(uint8_t* memory, const uint32_t* registers);
void RunByteDelta(uint8_t* memory, const uint32_t* registers);
void RunRgbPredictor(uint8_t* memory, const uint32_t* registers);
void RunAudioPredictor(uint8_t* memory, const uint32_t* registers);
void RunCaseMarkers(uint8_t* memory, const uint32_t* registers);
