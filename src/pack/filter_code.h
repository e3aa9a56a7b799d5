// Byte code for the filter machine: an assembler for filter programs, and the code the packer
// sends for the standard filters (recognised by the decoder by length and CRC).
#pragma once

#include <cstdint>
#include <vector>

#include "pack/bit_writer.h"
#include "unpack/filter_machine.h"

// An operand as the assembler takes it.
struct AsmOperand {
  OperandKind kind;
  uint8_t reg;
  bool hasRegister;
  uint32_t value;  // immediate value, memory displacement, or a label for jumps
  bool isLabel;

  static AsmOperand None() { return {OperandKind::None, 0, false, 0, false}; }
  static AsmOperand Reg(int r) { return {OperandKind::Register, uint8_t(r), false, 0, false}; }
  static AsmOperand Imm(uint32_t v) { return {OperandKind::Immediate, 0, false, v, false}; }
  static AsmOperand Mem(int r, uint32_t base = 0) {
    return {OperandKind::Memory, uint8_t(r), true, base, false};
  }
  static AsmOperand Abs(uint32_t address) {
    return {OperandKind::Memory, 0, false, address, false};
  }
  static AsmOperand Label(int label) {
    return {OperandKind::Immediate, 0, false, uint32_t(label), true};
  }
};

class FilterAssembler {
 public:
  // Emits one command; jumps name a label (see Bind).
  void Op(FilterOpcode opcode, bool byteMode = false, AsmOperand a = AsmOperand::None(),
          AsmOperand b = AsmOperand::None());
  int NewLabel();
  void Bind(int label);  // the label names the next command
  void SetConstantData(const std::vector<uint8_t>& data) { constants_ = data; }

  // The byte code, with its check byte; bits: how many bits of it the program uses.
  std::vector<uint8_t> Finish(size_t* bits = nullptr) const;

 private:
  struct Entry {
    FilterOpcode opcode;
    bool byteMode;
    AsmOperand a, b;
  };
  std::vector<Entry> commands_;
  std::vector<int> labels_;
  std::vector<uint8_t> constants_;
};

void WriteVarNumber(BitWriter& writer, uint32_t value);

// Sets the check byte (byte 0) and free bits at the end of the code (from bit `freeBit` on,
// counted from the top bit of byte 0 as the code is read; at least 32 of them) so that the
// code has the given CRC-32. False when those bits cannot reach it.
bool SetCodeCrc(std::vector<uint8_t>* code, size_t freeBit, uint32_t crc);

// Call (and jump) targets made relative again: the program standard filters 1 and 2 stand for.
std::vector<uint8_t> CallAddressesProgram(bool jumpsToo, size_t* bits = nullptr);
// Pixels predicted from their neighbours: the program standard filter 4 stands for.
std::vector<uint8_t> RgbPredictorProgram(size_t* bits = nullptr);
// Branch targets in 16-byte bundles made relative again: what standard filter 3 does (longer
// than its table length allows, so its code is sent as signature bytes).
std::vector<uint8_t> Ia64BranchesProgram(size_t* bits = nullptr);

// Sound predicted by an adaptive linear predictor: what standard filter 5 does (longer than its
// table length allows, so its code is sent as signature bytes).
std::vector<uint8_t> AudioPredictorProgram(size_t* bits = nullptr);
// What standard filters 6 and 7 do, as programs; both are longer than the table lengths allow,
// so the packer sends signature bytes for them.
std::vector<uint8_t> ByteDeltaProgram(size_t* bits = nullptr);
std::vector<uint8_t> CaseMarkersProgram(size_t* bits = nullptr);

// The byte code the packer sends for a standard filter.
std::vector<uint8_t> StandardFilterCode(StandardFilter filter);
