// The filter machine: byte-code parsing, the interpreter and the run of one filter.
#include "unpack/filter_machine.h"

#include "crypt/crc32.h"
#include "platform/memory.h"
#include "unpack/standard_filters.h"

namespace {

// ExecuteCommands takes one unit for each command, jump and return. It checks the count only on a
// taken jump or a return, and returns false there once the count reaches zero.
constexpr int32_t kStepBudget = 25000000;
// 32-bit accesses at the top address reach this far past the memory.
constexpr uint32_t kMemorySlack = 4;

// A built-in filter is known by the byte length of its whole code and the CRC-32 over all of it,
// check byte included.
struct StandardEntry {
  uint32_t length;
  uint32_t crc;
  StandardFilter filter;
};
// FindStandardFilter searches this table by (length, crc), and StandardFilterSignature searches it
// by filter; an entry matches only when both numbers agree.
const StandardEntry kStandardFilters[] = {
    {53, 0xAD576887, StandardFilter::CallAddresses},
    {57, 0x3CD7E57E, StandardFilter::CallJumpAddresses},
    {120, 0x3769893F, StandardFilter::Ia64Branches},
    {29, 0x0E06077D, StandardFilter::ByteDelta},
    {149, 0x1C2C5DC8, StandardFilter::RgbPredictor},
    {216, 0xBC85E701, StandardFilter::AudioPredictor},
    {40, 0x46B9C560, StandardFilter::CaseMarkers},
};

// Operand count, byte-mode switch and jump mark of each opcode.
struct OpcodeInfo {
  // How many ReadOperand calls CompileFilter makes for the opcode: 0, 1 or 2.
  uint8_t operands;
  // Whether a one-bit byte-mode flag follows the opcode in the code; without it the command always
  // works on 32 bits.
  bool byteMode;
  // An immediate first operand of such an opcode is turned from RelativeTarget's code into an
  // absolute command index.
  bool jump;
};
// Parsed opcodes run from 0 to 7 in the 4-bit form and from 8 to 39 in the 6-bit form (a top value
// of 32..63 less 24), so the lookup in CompileFilter stays inside the table.
const OpcodeInfo kOpcodes[kOpCount] = {
    {2, true, false},  {2, true, false},  {2, true, false},  {2, true, false},   // 0-3
    {1, false, true},  {1, false, true},  {1, true, false},  {1, true, false},   // 4-7
    {1, false, true},  {2, true, false},  {2, true, false},  {2, true, false},   // 8-11
    {2, true, false},  {1, false, true},  {1, false, true},  {1, false, true},   // 12-15
    {1, false, true},  {1, false, true},  {1, false, true},  {1, false, false},  // 16-19
    {1, false, false}, {1, false, true},  {0, false, false}, {1, true, false},   // 20-23
    {2, true, false},  {2, true, false},  {2, true, false},  {1, true, false},   // 24-27
    {0, false, false}, {0, false, false}, {0, false, false}, {0, false, false},  // 28-31
    {2, false, false}, {2, false, false}, {2, true, false},  {2, true, false},   // 32-35
    {2, true, false},  {2, true, false},  {2, true, false},  {0, false, false},  // 36-39
    {0, false, false},                                                           // 40
};

// Decodes one operand from its leading tag bits. For example, w = 0xA000 has its top bit set, so
// it is register (0xA000 >> 12) & 7 = 2, and four bits are used.
void ReadOperand(BitReader& reader, bool byteMode, Operand* op) {
  uint32_t w = reader.PeekBits16();
  if (w & 0x8000) {
    op->kind = OperandKind::Register;
    op->reg = uint8_t((w >> 12) & 7);
    reader.SkipBits(4);
  } else if ((w & 0xC000) == 0) {
    // Tag 00: in byte mode the next 8 bits follow the 2 tag bits (10 in all); otherwise a tagged
    // variable-length number follows the tag.
    op->kind = OperandKind::Immediate;
    if (byteMode) {
      op->value = (w >> 6) & 0xFF;
      reader.SkipBits(10);
    } else {
      reader.SkipBits(2);
      op->value = ReadVarNumber(reader);
    }
  } else {
    // Tag 01 means memory. If the next bit is 0 the address is a register plus 0 (6 bits).
    // Otherwise, if the bit after it is 0, it is a register plus a variable base (7 bits and the
    // number). Otherwise it is only a base (4 bits and the number).
    op->kind = OperandKind::Memory;
    if ((w & 0x2000) == 0) {
      op->hasRegister = true;
      op->reg = uint8_t((w >> 10) & 7);
      op->base = 0;
      reader.SkipBits(6);
    } else if ((w & 0x1000) == 0) {
      op->hasRegister = true;
      op->reg = uint8_t((w >> 9) & 7);
      reader.SkipBits(7);
      op->base = ReadVarNumber(reader);
    } else {
      op->hasRegister = false;
      reader.SkipBits(4);
      op->base = ReadVarNumber(reader);
    }
  }
}

// Maps a jump code to an absolute index. Codes of 256 and up are absolute (v - 256). Lower codes
// are offsets from this command: 0..7 give 0..7, 8..15 give -8..-1, 16..135 give 8..127 and
// 136..255 give -128..-9. At index 10 with v = 250 the result is 10 - 14, which wraps to
// 0xFFFFFFFC; that is past any list, so the jump ends the run.
uint32_t RelativeTarget(uint32_t index, uint32_t v) {
  if (v >= 256) return v - 256;
  int32_t d;
  if (v >= 136)
    d = int32_t(v) - 264;
  else if (v >= 16)
    d = int32_t(v) - 8;
  else if (v >= 8)
    d = int32_t(v) - 16;
  else
    d = int32_t(v);
  return uint32_t(int32_t(index) + d);
}

// Where an operand lives for one command: a 32-bit word (register or the command's immediate)
// or a place in the machine memory.
struct Location {
  // Exactly one of the two is non-null: word for a register or immediate, mem for a byte in the
  // machine memory.
  uint32_t* word;
  uint8_t* mem;

  // In byte mode this is the low byte of the word or one memory byte. Otherwise it is the word, or
  // 4 little-endian bytes that may run into kMemorySlack at the top address.
  uint32_t Get(bool byteMode) const {
    if (word != nullptr) return byteMode ? (*word & 0xFF) : *word;
    return byteMode ? mem[0] : ReadLe32(mem);
  }
  uint32_t Get32() const { return word != nullptr ? *word : ReadLe32(mem); }
  uint32_t GetByte() const { return word != nullptr ? (*word & 0xFF) : mem[0]; }
  // A byte-mode write to a word keeps the upper 24 bits. For example, 0x12345678 set to 0x1FF
  // becomes 0x123456FF.
  void Set(bool byteMode, uint32_t v) const {
    if (word != nullptr) {
      *word = byteMode ? ((*word & ~0xFFu) | (v & 0xFF)) : v;
    } else if (byteMode) {
      mem[0] = uint8_t(v);
    } else {
      WriteLe32(mem, v);
    }
  }
};

// Flags for logic results: zero alone for 0, otherwise just the bit of r that kFlagSign marks;
// carry is always cleared.
inline uint32_t ZeroSign(uint32_t r) { return r == 0 ? kFlagZero : (r & kFlagSign); }

}  // namespace

// Gives None unless both the length and the CRC match an entry.
StandardFilter FindStandardFilter(uint32_t length, uint32_t crc) {
  for (const StandardEntry& e : kStandardFilters)
    if (e.length == length && e.crc == crc) return e.filter;
  return StandardFilter::None;
}

// Leaves *length and *crc untouched when the filter has no entry.
bool StandardFilterSignature(StandardFilter filter, uint32_t* length, uint32_t* crc) {
  for (const StandardEntry& e : kStandardFilters) {
    if (e.filter == filter) {
      *length = e.length;
      *crc = e.crc;
      return true;
    }
  }
  return false;
}

FilterMachine::~FilterMachine() { MemFree(memory_); }

// Allocates and zeroes the memory only once. Later calls keep the existing memory with whatever
// earlier runs left in it.
void FilterMachine::Prepare() {
  if (memory_ != nullptr) return;
  memory_ = static_cast<uint8_t*>(MemAlloc(kFilterMemorySize + kMemorySlack));
  if (memory_ == nullptr) ReportOutOfMemory();
  // A program may read memory no run has written; keep what it finds defined.
  MemFill(memory_, 0, kFilterMemorySize + kMemorySlack);
}

// Rebuilds the program from scratch; the reader's buffer holds the code while it is parsed.
void FilterMachine::CompileFilter(const uint8_t* code, uint32_t n, FilterProgram* program) {
  program->Commands.Clear();
  program->ConstantBytes.Clear();
  // Code longer than the buffer is cut here, and then fails the copied == n test below.
  uint32_t copied = n < uint32_t(BitReader::kBufferSize) ? n : uint32_t(BitReader::kBufferSize);
  if (copied > 0) MemCopy(reader_.Buffer, code, copied);
  // A command at the end may peek a few bytes past the code: they read as zeros.
  MemFill(reader_.Buffer + copied, 0, BitReader::kSpareBytes);
  reader_.Rewind();

  uint8_t check = 0;
  // The check byte code[0] must equal the XOR of every later byte; for example {0x05, 0x01, 0x04}
  // passes, since 1 ^ 4 = 5.
  for (uint32_t i = 1; i < copied; i++) check ^= code[i];
  // Empty, oversized or badly checked code compiles to nothing but the trailing return.
  if (n > 0 && copied == n && check == code[0]) {
    StandardFilter standard =
        recognizeStandard_ ? FindStandardFilter(n, Crc32Of(code, n)) : StandardFilter::None;
    if (standard != StandardFilter::None) {
      FilterCommand c;
      c.opcode = kOpStandard;
      c.op1.kind = OperandKind::Immediate;
      c.op1.value = uint32_t(standard);
      program->Commands.Append(c);
    } else {
      // Skips the check byte. A one-bit flag then says whether constant bytes follow: a count (the
      // number + 1) and then 8 bits each, stopping early at the end of the code.
      reader_.SkipBits(8);
      if (reader_.ReadBits(1)) {
        uint32_t count = ReadVarNumber(reader_) + 1;
        for (uint32_t i = 0; i < count && uint32_t(reader_.ReadPos) < n; i++)
          program->ConstantBytes.Append(uint8_t(reader_.ReadBits(8)));
      }
      // A last command may run past n; its bits then come from the zeroed spare bytes.
      while (uint32_t(reader_.ReadPos) < n) {
        FilterCommand c;
        uint32_t w = reader_.PeekBits16();
        if ((w & 0x8000) == 0) {
          c.opcode = uint8_t(w >> 12);
          reader_.SkipBits(4);
        } else {
          // Jump codes are fixed now, using the index this command will have, which is the list
          // size before Append.
          c.opcode = uint8_t((w >> 10) - 24);
          reader_.SkipBits(6);
        }
        const OpcodeInfo& info = kOpcodes[c.opcode];
        c.byteMode = info.byteMode ? reader_.ReadBits(1) != 0 : false;
        if (info.operands >= 1) ReadOperand(reader_, c.byteMode, &c.op1);
        if (info.operands >= 2) ReadOperand(reader_, c.byteMode, &c.op2);
        if (info.jump && c.op1.kind == OperandKind::Immediate)
          c.op1.value = RelativeTarget(uint32_t(program->Commands.Size()), c.op1.value);
        program->Commands.Append(c);
      }
    }
  }
  // This return is always appended, so no compiled list is empty. A run that reaches it pops a
  // return address, or ends when R[7] is at or above kFilterMemorySize.
  FilterCommand ret;
  ret.opcode = kOpReturn;
  program->Commands.Append(ret);
}

// Positions at or past the memory are ignored and the size is cut to the room left. For example,
// position = size - 10 with 100 bytes copies 10. MemMove allows data to overlap memory_, and a
// copy onto itself is skipped.
void FilterMachine::LoadMemory(uint32_t position, const uint8_t* data, uint32_t size) {
  if (position >= kFilterMemorySize) return;
  uint32_t room = kFilterMemorySize - position;
  if (size > room) size = room;
  if (memory_ + position != data && size > 0) MemMove(memory_ + position, data, size);
}

// Returns true when the program ends: ip passes count, a return finds the stack empty, or a jump
// or return target is at or past count. Returns false when the step budget runs out.
bool FilterMachine::ExecuteCommands(FilterCommand* commands, int count) {
  uint32_t* const R = Registers;
  uint8_t* const mem = memory_;
  // Operands of no known kind read as zero; writes to them go to this word and are lost.
  uint32_t scratch = 0;
  int32_t budget = kStepBudget;
  const uint32_t n = uint32_t(count);
  uint32_t ip = 0;

  auto resolve = [&](Operand& op) -> Location {
    switch (op.kind) {
      case OperandKind::Register:
        return {&R[op.reg], nullptr};
      case OperandKind::Immediate:
        return {&op.value, nullptr};
      case OperandKind::Memory:
        // Register plus base, masked with kFilterMemoryMask, so every memory operand lands inside
        // the memory.
        return {nullptr, mem + (((op.hasRegister ? R[op.reg] : 0) + op.base) & kFilterMemoryMask)};
      default:
        scratch = 0;
        return {&scratch, nullptr};
    }
  };
  // Stack addresses wrap by the same mask.
  auto at = [&](uint32_t address) { return mem + (address & kFilterMemoryMask); };

  while (ip < n) {
    FilterCommand& c = commands[ip];
    const bool bm = c.byteMode;
    const Location a = resolve(c.op1);
    const Location b = resolve(c.op2);
    uint32_t target = 0;
    bool jump = false;
    switch (c.opcode) {
      case kOpMove:
        a.Set(bm, b.Get(bm));
        break;
      case kOpCompare: {
        uint32_t x = a.Get(bm);
        uint32_t r = x - b.Get(bm);
        // Compare computes the same flags as Sub but keeps the result out of the operand; carry
        // means the subtraction borrowed.
        StatusBits = r == 0 ? kFlagZero : ((r > x ? kFlagCarry : 0) | (r & kFlagSign));
        break;
      }
      // Byte-mode flags come from the 32-bit sum of the two low bytes. For 0xFF + 0x01, r = 0x100
      // sets neither zero nor carry, yet the stored byte is 0.
      case kOpAdd: {
        uint32_t x = a.Get(bm);
        uint32_t r = x + b.Get(bm);
        StatusBits = r == 0 ? kFlagZero : ((r < x ? kFlagCarry : 0) | (r & kFlagSign));
        a.Set(bm, r);
        break;
      }
      case kOpSub: {
        uint32_t x = a.Get(bm);
        uint32_t r = x - b.Get(bm);
        StatusBits = r == 0 ? kFlagZero : ((r > x ? kFlagCarry : 0) | (r & kFlagSign));
        a.Set(bm, r);
        break;
      }
      case kOpJumpZero:
        jump = (StatusBits & kFlagZero) != 0;
        break;
      case kOpJumpNotZero:
        jump = (StatusBits & kFlagZero) == 0;
        break;
      case kOpInc: {
        uint32_t r = a.Get(bm) + 1;
        a.Set(bm, r);
        StatusBits = ZeroSign(r);
        break;
      }
      case kOpDec: {
        uint32_t r = a.Get(bm) - 1;
        a.Set(bm, r);
        StatusBits = ZeroSign(r);
        break;
      }
      case kOpJump:
        jump = true;
        break;
      case kOpXor: {
        uint32_t r = a.Get(bm) ^ b.Get(bm);
        a.Set(bm, r);
        StatusBits = ZeroSign(r);
        break;
      }
      case kOpAnd: {
        uint32_t r = a.Get(bm) & b.Get(bm);
        a.Set(bm, r);
        StatusBits = ZeroSign(r);
        break;
      }
      case kOpOr: {
        uint32_t r = a.Get(bm) | b.Get(bm);
        a.Set(bm, r);
        StatusBits = ZeroSign(r);
        break;
      }
      case kOpTest:
        StatusBits = ZeroSign(a.Get(bm) & b.Get(bm));
        break;
      case kOpJumpSign:
        jump = (StatusBits & kFlagSign) != 0;
        break;
      case kOpJumpNotSign:
        jump = (StatusBits & kFlagSign) == 0;
        break;
      case kOpJumpBelow:
        jump = (StatusBits & kFlagCarry) != 0;
        break;
      case kOpJumpBelowEqual:
        jump = (StatusBits & (kFlagCarry | kFlagZero)) != 0;
        break;
      case kOpJumpAbove:
        jump = (StatusBits & (kFlagCarry | kFlagZero)) == 0;
        break;
      case kOpJumpAboveEqual:
        jump = (StatusBits & kFlagCarry) == 0;
        break;
      case kOpPush:
        // The stack grows down from kFilterMemorySize, which RunFilter sets in R[7].
        R[7] -= 4;
        WriteLe32(at(R[7]), a.Get32());
        break;
      case kOpPop:
        a.Set(false, ReadLe32(at(R[7])));
        R[7] += 4;
        break;
      case kOpCall:
        R[7] -= 4;
        WriteLe32(at(R[7]), ip + 1);
        jump = true;
        break;
      case kOpReturn:
        // An empty stack (R[7] at or above the memory size) ends the run normally.
        if (R[7] >= kFilterMemorySize) return true;
        target = ReadLe32(at(R[7]));
        R[7] += 4;
        if (target >= n) return true;
        if (--budget <= 0) return false;
        ip = target;
        continue;
      case kOpNot:
        a.Set(bm, ~a.Get(bm));
        break;
      case kOpShl: {
        uint32_t x = a.Get(bm);
        uint32_t y = b.Get(bm);
        uint32_t r = x << (y & 31);
        // Carry is bit 31 of x shifted by y - 1, the last bit shifted out. For x = 0x80000000 and
        // y = 1, r = 0, so zero and carry are both set.
        StatusBits = ZeroSign(r) | (((x << ((y - 1) & 31)) & 0x80000000u) ? kFlagCarry : 0);
        a.Set(bm, r);
        break;
      }
      case kOpShr: {
        uint32_t x = a.Get(bm);
        uint32_t y = b.Get(bm);
        uint32_t r = x >> (y & 31);
        // Carry is the kFlagCarry bit of x shifted by one less than the count.
        StatusBits = ZeroSign(r) | ((x >> ((y - 1) & 31)) & kFlagCarry);
        a.Set(bm, r);
        break;
      }
      case kOpSar: {
        uint32_t x = a.Get(bm);
        uint32_t y = b.Get(bm);
        // The signed cast makes the shift copy the sign bit.
        uint32_t r = uint32_t(int32_t(x) >> (y & 31));
        StatusBits = ZeroSign(r) | ((x >> ((y - 1) & 31)) & kFlagCarry);
        a.Set(bm, r);
        break;
      }
      case kOpNeg: {
        uint32_t r = 0u - a.Get(bm);
        // Any non-zero result sets carry.
        StatusBits = r == 0 ? kFlagZero : (kFlagCarry | (r & kFlagSign));
        a.Set(bm, r);
        break;
      }
      case kOpPushAll:
        // Stores R[0] at R[7] - 4 down to the old R[7] at R[7] - 32. From R[7] = 0x100, for
        // example, the words fill 0xFC..0xE0 and R[7] becomes 0xE0.
        for (uint32_t i = 0; i < 8; i++) WriteLe32(at(R[7] - 4 - 4 * i), R[i]);
        R[7] -= 32;
        break;
      case kOpPopAll: {
        uint32_t s = R[7];
        // Reads upward from the stack pointer in reverse register order. The word at s + 0, the
        // saved old R[7], goes back into R[7], which restores the pointer to where it was before
        // PushAll.
        for (uint32_t i = 0; i < 8; i++) R[7 - i] = ReadLe32(at(s + 4 * i));
        break;
      }
      case kOpPushFlags:
        R[7] -= 4;
        WriteLe32(at(R[7]), StatusBits);
        break;
      case kOpPopFlags:
        StatusBits = ReadLe32(at(R[7]));
        R[7] += 4;
        break;
      // The destination is always written in full 32 bits, whatever the byte-mode flag says.
      case kOpMoveZx:
        a.Set(false, b.GetByte());
        break;
      case kOpMoveSx:
        a.Set(false, uint32_t(int32_t(int8_t(b.GetByte()))));
        break;
      case kOpExchange: {
        uint32_t t = a.Get(bm);
        a.Set(bm, b.Get(bm));
        b.Set(bm, t);
        break;
      }
      case kOpMul:
        a.Set(bm, a.Get(bm) * b.Get(bm));
        break;
      case kOpDiv: {
        uint32_t y = b.Get(bm);
        // Division by zero leaves the destination unchanged; neither Mul nor Div touches the
        // flags.
        if (y != 0) a.Set(bm, a.Get(bm) / y);
        break;
      }
      // Carry out is r < x, or r == x with a carry in, because then b plus the carry wrapped a
      // full 2^32.
      case kOpAddCarry: {
        uint32_t x = a.Get(bm);
        uint32_t carry = StatusBits & kFlagCarry;
        uint32_t r = x + b.Get(bm) + carry;
        StatusBits = r == 0 ? kFlagZero
                            : (((r < x || (r == x && carry)) ? kFlagCarry : 0) | (r & kFlagSign));
        a.Set(bm, r);
        break;
      }
      case kOpSubBorrow: {
        uint32_t x = a.Get(bm);
        uint32_t carry = StatusBits & kFlagCarry;
        uint32_t r = x - b.Get(bm) - carry;
        StatusBits = r == 0 ? kFlagZero
                            : (((r > x || (r == x && carry)) ? kFlagCarry : 0) | (r & kFlagSign));
        a.Set(bm, r);
        break;
      }
      case kOpNop:
        break;
      // The filter number was stored in op1 by CompileFilter.
      case kOpStandard:
        RunStandard(StandardFilter(c.op1.value));
        break;
      default:
        break;
    }
    // Jump, Call and the conditional jumps take their target from the first operand. A target at
    // or past count ends the run as a success.
    if (jump) {
      target = a.Get32();
      if (target >= n) return true;
      if (--budget <= 0) return false;
      ip = target;
      continue;
    }
    // An ordinary step uses budget but is not checked, since ip reaching n ends a straight run.
    budget--;
    ip++;
  }
  return true;
}

// Values without a case do nothing; the two call-address filters share one routine, chosen by its
// last argument.
void FilterMachine::RunStandard(StandardFilter filter) {
  switch (filter) {
    case StandardFilter::CallAddresses:
      RunCallAddresses(memory_, Registers, false);
      break;
    case StandardFilter::CallJumpAddresses:
      RunCallAddresses(memory_, Registers, true);
      break;
    case StandardFilter::Ia64Branches:
      RunIa64Branches(memory_, Registers);
      break;
    case StandardFilter::ByteDelta:
      RunByteDelta(memory_, Registers);
      break;
    case StandardFilter::RgbPredictor:
      RunRgbPredictor(memory_, Registers);
      break;
    case StandardFilter::AudioPredictor:
      RunAudioPredictor(memory_, Registers);
      break;
    case StandardFilter::CaseMarkers:
      RunCaseMarkers(memory_, Registers);
      break;
    default:
      break;
  }
}

// R[0]..R[6] come from the run. The global data goes to kFilterGlobalAddress, cut to
// kFilterGlobalSize, and the constant bytes follow it in the room that is left.
void FilterMachine::RunFilter(const FilterRun& run, const uint8_t** output,
                              uint32_t* outputLength) {
  Prepare();
  for (int i = 0; i < 7; i++) Registers[i] = run.StartRegisters[i];
  uint32_t globalSize = run.GlobalSize < kFilterGlobalSize ? run.GlobalSize : kFilterGlobalSize;
  if (globalSize > 0) MemCopy(memory_ + kFilterGlobalAddress, run.GlobalData, globalSize);
  // For example, with GlobalSize = kFilterGlobalSize - 8 and 20 constant bytes, only 8 are copied.
  uint32_t constantSize = run.ConstantSize;
  if (constantSize > kFilterGlobalSize - globalSize) constantSize = kFilterGlobalSize - globalSize;
  if (constantSize > 0)
    MemCopy(memory_ + kFilterGlobalAddress + globalSize, run.ConstantData, constantSize);
  // The stack starts empty, so a return with nothing pushed ends the program.
  Registers[7] = kFilterMemorySize;
  StatusBits = 0;
  if (!ExecuteCommands(run.Commands, run.CommandCount)) {
    // A program that loops without end is disabled for the rest of the stream.
    run.Commands[0] = FilterCommand();
  }
  // The output block's position and length are read from the global area after the run, each
  // masked. The pointer aims into the machine memory, so later loads or runs overwrite what it
  // shows.
  uint32_t position = ReadLe32(memory_ + kFilterGlobalAddress + kGlobalBlockPosition) &
                      kFilterMemoryMask;
  uint32_t length = ReadLe32(memory_ + kFilterGlobalAddress + kGlobalBlockLength) &
                    kFilterMemoryMask;
  // A block that reaches or passes the end gives empty output. For example, position = size - 4
  // with length 4 comes to exactly the size, so both become 0.
  if (position + length >= kFilterMemorySize) position = length = 0;
  *output = memory_ + position;
  *outputLength = length;
}
