// The virtual machine that runs post-processing filters: 256 KB of memory, eight registers,
// three flags, byte code compiled into commands, and the standard filters run natively.
#pragma once

#include <cstdint>

#include "platform/dyn_array.h"
#include "unpack/bit_reader.h"

constexpr uint32_t kFilterMemorySize = 0x40000;
constexpr uint32_t kFilterMemoryMask = kFilterMemorySize - 1;
constexpr uint32_t kFilterGlobalAddress = 0x3C000;
constexpr uint32_t kFilterGlobalSize = 0x2000;
constexpr uint32_t kFilterFixedGlobalSize = 0x40;
// Global-area fields (offsets from kFilterGlobalAddress).
constexpr uint32_t kGlobalBlockLength = 0x1C;
constexpr uint32_t kGlobalBlockPosition = 0x20;
constexpr uint32_t kGlobalDeliveredLow = 0x24;
constexpr uint32_t kGlobalDeliveredHigh = 0x28;
constexpr uint32_t kGlobalUseCount = 0x2C;

constexpr uint32_t kFlagCarry = 1;
constexpr uint32_t kFlagZero = 2;
constexpr uint32_t kFlagSign = 0x80000000u;

enum FilterOpcode : uint8_t {
  kOpMove, kOpCompare, kOpAdd, kOpSub, kOpJumpZero, kOpJumpNotZero, kOpInc, kOpDec,
  kOpJump, kOpXor, kOpAnd, kOpOr, kOpTest, kOpJumpSign, kOpJumpNotSign, kOpJumpBelow,
  kOpJumpBelowEqual, kOpJumpAbove, kOpJumpAboveEqual, kOpPush, kOpPop, kOpCall, kOpReturn,
  kOpNot, kOpShl, kOpShr, kOpSar, kOpNeg, kOpPushAll, kOpPopAll, kOpPushFlags, kOpPopFlags,
  kOpMoveZx, kOpMoveSx, kOpExchange, kOpMul, kOpDiv, kOpAddCarry, kOpSubBorrow, kOpNop,
  kOpStandard,
  kOpCount
};

// The standard filters, numbered as their command-40 operand names them.
enum class StandardFilter : uint32_t {
  None = 0,
  CallAddresses = 1,
  CallJumpAddresses = 2,
  Ia64Branches = 3,
  RgbPredictor = 4,
  AudioPredictor = 5,
  ByteDelta = 6,
  CaseMarkers = 7,
};

enum class OperandKind : uint8_t { Register = 0, Immediate = 1, Memory = 2, None = 3 };

struct Operand {
  OperandKind kind = OperandKind::None;
  bool hasRegister = false;  // memory operands: the address adds a register
  uint8_t reg = 0;
  uint32_t value = 0;  // immediate value (commands may write to it)
  uint32_t base = 0;   // memory displacement
};

struct FilterCommand {
  uint8_t opcode = kOpReturn;
  bool byteMode = false;
  Operand op1;
  Operand op2;
};

struct FilterProgram {
  DynArray<FilterCommand> Commands;
  DynArray<uint8_t> ConstantBytes;
};

// What RunFilter needs of a queued filter.
struct FilterRun {
  uint32_t StartRegisters[7] = {};
  const uint8_t* GlobalData = nullptr;  // at least the 64 fixed bytes
  uint32_t GlobalSize = 0;
  const uint8_t* ConstantData = nullptr;
  uint32_t ConstantSize = 0;
  FilterCommand* Commands = nullptr;  // the definition's shared list
  int CommandCount = 0;
};

class FilterMachine {
 public:
  FilterMachine() = default;
  ~FilterMachine();
  FilterMachine(const FilterMachine&) = delete;
  FilterMachine& operator=(const FilterMachine&) = delete;

  // Allocates the memory on first use (failure is fatal).
  void Prepare();
  bool Ready() const { return memory_ != nullptr; }

  // Parses n bytes of byte code into program (emptied first).
  void CompileFilter(const uint8_t* code, uint32_t n, FilterProgram* program);
  void LoadMemory(uint32_t position, const uint8_t* data, uint32_t size);
  // Runs a filter over the block at address 0; the output lies in the machine memory.
  void RunFilter(const FilterRun& run, const uint8_t** output, uint32_t* outputLength);
  bool ExecuteCommands(FilterCommand* commands, int count);

  // Tests switch recognition off to compare the byte code with the native filters.
  void SetRecognizeStandard(bool on) { recognizeStandard_ = on; }

  uint32_t Registers[8] = {};
  uint32_t StatusBits = 0;
  uint8_t* Memory() { return memory_; }

 private:
  void RunStandard(StandardFilter filter);

  BitReader reader_;
  uint8_t* memory_ = nullptr;
  bool recognizeStandard_ = true;
};

// The standard filter with this byte-code length and CRC, or None.
StandardFilter FindStandardFilter(uint32_t length, uint32_t crc);
// The byte-code length and CRC of a standard filter; false for None.
bool StandardFilterSignature(StandardFilter filter, uint32_t* length, uint32_t* crc);

inline uint32_t ReadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline void WriteLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
